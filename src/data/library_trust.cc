#include "library_trust.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "payroll/host/library_call.h"

namespace payroll {
namespace {

// The name of user `uid` ("uid 1234" when it has none).
std::string UserName(uid_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  char buf[1024];
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

// `s` as one word of a shell command line: as it is when it holds only
// characters no shell treats specially, otherwise in single quotes.
std::string ShellWord(std::string_view s) {
  bool plain = !s.empty();
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("_./+-:@%,=").find(c) != std::string_view::npos;
    if (!ok) plain = false;
  }
  if (plain) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string Mode(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

// Empty when `st`, the entry at `path`, passes the rule for user `uid`;
// otherwise what is wrong and the fix.
std::string Judge(const struct stat& st, const std::string& path, uid_t uid) {
  const bool folder = S_ISDIR(st.st_mode);
  const std::string what = (folder ? "folder " : "file ") + path;
  if (st.st_uid != uid && st.st_uid != 0) {
    return what + " is owned by " + UserName(st.st_uid) + ", not by " +
           (uid == 0 ? "root" : UserName(uid) + " or root") + "; fix: have root run chown " + ShellWord(UserName(uid)) + " " +
           ShellWord(path) + ", or keep the policy libraries in a folder of your own";
  }
  if (folder && (st.st_mode & S_ISVTX) != 0) return "";
  const bool group = (st.st_mode & S_IWGRP) != 0;
  const bool others = (st.st_mode & S_IWOTH) != 0;
  if (!group && !others) return "";
  return what + " (mode " + Mode(st.st_mode) + ") is writable by " +
         (group && others ? "its group and others" : group ? "its group" : "others") +
         "; fix: chmod go-w " + ShellWord(path);
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void Untrusted(LibraryTrust* out, std::string why) {
  out->result = kCallUntrusted;
  out->why = "untrusted: " + std::move(why);
}

}  // namespace

LibraryTrust::~LibraryTrust() {
  if (fd >= 0) ::close(fd);
}

void CheckLibraryTrust(const std::string& path, LibraryTrust* out) {
  out->result = kCallNotFound;
  out->resolved.clear();
  out->why.clear();
  if (out->fd >= 0) ::close(out->fd);
  out->fd = -1;

  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (real == nullptr) return;
  const std::string resolved(real.get());
  const uid_t uid = ::geteuid();

  struct stat file {};
  if (::lstat(resolved.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return;
  if (std::string why = Judge(file, resolved, uid); !why.empty()) {
    Untrusted(out, std::move(why));
    return;
  }
  // Every folder above it, up to "/". The resolved path holds no link:
  // one found now was put there after the name was resolved.
  for (size_t end = resolved.rfind('/'); end != std::string::npos;
       end = end == 0 ? std::string::npos : resolved.rfind('/', end - 1)) {
    const std::string folder = end == 0 ? "/" : resolved.substr(0, end);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
      Untrusted(out, folder + " changed while it was checked; fix: find out who changes it");
      return;
    }
    if (std::string why = Judge(st, folder, uid); !why.empty()) {
      Untrusted(out, std::move(why));
      return;
    }
  }

  // The file itself once more, as opened: the same entry, still passing.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !SameEntry(opened, file)) {
    ::close(fd);
    Untrusted(out, "file " + resolved + " changed while it was checked; fix: find out who changes it");
    return;
  }
  if (std::string why = Judge(opened, resolved, uid); !why.empty()) {
    ::close(fd);
    Untrusted(out, std::move(why));
    return;
  }
  out->result = kCallOk;
  out->resolved = resolved;
  out->fd = fd;
}

}  // namespace payroll

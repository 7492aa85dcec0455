#include "owner_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

FilePtr OpenOwnerFile(const std::string& path, bool* created) {
  if (created != nullptr) *created = false;
  // Created with 0600 and then set to it: the umask can only take bits away
  // from the first, and a umask such as 0277 would leave the owner unable
  // to write.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool made = fd >= 0;
  if (made && ::fchmod(fd, 0600) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = saved;
    return nullptr;
  }
  if (!made && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    const int saved = errno;
    ::close(fd);
    if (made) ::unlink(path.c_str());
    errno = saved;
    return nullptr;
  }
  if (created != nullptr) *created = made;
  return FilePtr(f);
}

}  // namespace host

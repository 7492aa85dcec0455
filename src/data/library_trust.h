// Whether a policy library file may be loaded: the check the loader makes
// before it maps a file.
//
// A policy library is code that runs as the user of the command and decides
// what people are paid. So, as ssh treats authorized_keys and sudo its
// files, a library is trusted only when no one but that user and root can
// change it: the file and every folder from it up to "/" must be owned by
// the user (the effective uid) or by root, and writable neither by their
// group nor by others. A folder with the sticky bit (as /tmp has it) is the
// one exception to the write rule: others may create entries there but can
// neither rename nor remove those they do not own. An ACL that lets someone
// else write shows in the group bits (its mask), so it is refused as a
// group-writable entry is.
//
// The name is resolved first (realpath: symbolic links followed, "." and
// ".." taken out), and the resolved path is the one checked and loaded. Once
// the check holds, only the user and root can change what that path names,
// so loading it by name loads the file checked. The check opens the file
// (O_NOFOLLOW) and checks the open file again, so an entry replaced while the
// check ran is refused rather than trusted.
#ifndef PAYROLL_DATA_LIBRARY_TRUST_H_
#define PAYROLL_DATA_LIBRARY_TRUST_H_

#include <string>

namespace payroll {

// The outcome of CheckLibraryTrust.
struct LibraryTrust {
  // kCallOk when trusted; kCallNotFound when there is no regular file of
  // that name (or a folder of its path cannot be searched);
  // kCallUntrusted otherwise.
  int result = 0;
  // The resolved path, absolute; set when result is kCallOk.
  std::string resolved;
  // When result is kCallUntrusted: the entry, what is wrong with it and how
  // to put it right, in one line ("folder /srv/pol (mode 0777) is writable
  // by its group and others; fix: chmod go-w /srv/pol").
  std::string why;
  // When result is kCallOk: the file, open read-only (O_CLOEXEC), so that
  // its headers can be read from what was checked; -1 otherwise. Closed by
  // the destructor.
  int fd = -1;

  LibraryTrust() = default;
  LibraryTrust(const LibraryTrust&) = delete;
  LibraryTrust& operator=(const LibraryTrust&) = delete;
  ~LibraryTrust();
};

// Resolves `path` (relative to the current folder when it is not absolute)
// and checks the file and every folder up to "/" by the rule above. Reads
// the file system only; changes nothing. Thread-safe.
void CheckLibraryTrust(const std::string& path, LibraryTrust* out);

}  // namespace payroll

#endif  // PAYROLL_DATA_LIBRARY_TRUST_H_

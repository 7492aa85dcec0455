// Output files that hold payroll data (a run's messages, a report page, an
// export) are their owner's: a file the command creates is readable and
// writable by its owner only (mode 0600), whatever the umask. A file that
// already exists is truncated and keeps its mode, owner and group, so that
// one shared on purpose stays shared.
#ifndef HOST_OWNER_FILE_H_
#define HOST_OWNER_FILE_H_

#include <cstdio>
#include <memory>
#include <string>

namespace host {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for writing from its start ("w"), as said above. Null, with
// errno set, when it cannot be opened or created. `created`, when not null,
// tells whether this call created the file (so that a caller that fails
// half way can remove only what it made).
FilePtr OpenOwnerFile(const std::string& path, bool* created = nullptr);

}  // namespace host

#endif  // HOST_OWNER_FILE_H_

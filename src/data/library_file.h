// Checks on a policy library file before the loader maps it.
//
// The loader maps a shared object's segments as the file's headers
// describe them; a segment that reaches past the end of the file (a copy
// cut short, a file still being written) is mapped all the same, and the
// first touch of a page past the end kills the process with SIGBUS. So the
// headers are read and checked against the file's size first.
#ifndef PAYROLL_DATA_LIBRARY_FILE_H_
#define PAYROLL_DATA_LIBRARY_FILE_H_

#include <string>

namespace payroll {

// True when the regular file at `path` is an ELF shared object of this
// process's class and byte order whose program headers, section headers
// and every segment's file bytes lie inside the file. Reads the file's
// headers; changes nothing. False when the file cannot be read or any of
// that does not hold.
bool IsCompleteSharedObject(const std::string& path);

// The same check on the regular file open at `fd` (read with pread: the
// descriptor's offset is left as it was).
bool IsCompleteSharedObject(int fd);

}  // namespace payroll

#endif  // PAYROLL_DATA_LIBRARY_FILE_H_

// The policy library call: loads a policy library (payroll/policy.h) by file
// name and calls its entry "1". For the module, which calls the payroll
// type's library, and for hosts and tests that call one themselves; a policy
// library never calls it.
//
// The entry runs on the calling thread, inside the call, and sees the same
// globals, lists and tables as its caller. The library is closed again
// (dlclose) before CallLibrary returns, whatever the result: nothing it
// defines may be used after the call.
#ifndef PAYROLL_HOST_LIBRARY_CALL_H_
#define PAYROLL_HOST_LIBRARY_CALL_H_

#include <string>
#include <string>
#include <string_view>

#include "payroll/export.h"
#include "payroll/policy.h"

namespace payroll {

// Results of CallLibrary.
inline constexpr int kCallOk = 0;
inline constexpr int kCallNotFound = 2;      // no file of that name
inline constexpr int kCallNotLoadable = 3;   // not a complete shared object, or refused by the loader
inline constexpr int kCallNoEntry = 4;       // the library has no entry "1"
inline constexpr int kCallNameRefused = 5;   // not a plain file name, or too long to hold
inline constexpr int kCallEntryFailed = 6;   // the entry threw instead of returning
inline constexpr int kCallAbiMismatch = 7;   // built for another version, or declares none
inline constexpr int kCallUntrusted = 8;     // a user other than this one and root can change it

// Checks the library file as CallLibrary does before it loads anything: the
// file and every folder from it up to "/" (after resolving the name with
// realpath) must be owned by the user running the process (its effective
// uid) or by root, and writable neither by their group nor by others; a
// folder with the sticky bit may be writable by others. Loads nothing and
// changes nothing. kCallOk when the file passes, kCallNotFound when there
// is no regular file of that name, kCallNameRefused for an empty name or
// one holding a NUL byte, kCallUntrusted otherwise; then `why` (when not
// null) holds the entry, what is wrong with it and the fix, as one line
// beginning "untrusted: ", and is empty for every other result.
PAYROLL_DATA_API int CheckLibraryFile(std::string_view file_name, std::string* why);

// Loads the library file and calls its entry "1"; 0 when the library was
// loaded and its entry ran, otherwise one of the error numbers above. A
// name without a folder is taken from the current folder, never from the
// loader's search path. The file is checked first as CheckLibraryFile
// says, and one that does not pass is never opened by the loader, so none
// of its code runs (kCallUntrusted, with `why` as there); the file loaded
// is the resolved one checked. A library whose payroll_policy_abi_version
// is missing or differs from kPolicyAbiVersion is closed again without its
// entry being called. Before the loader sees the file, its ELF headers are
// checked against its size: a file whose segments reach past its end is not
// loaded (kCallNotLoadable). An empty name, or one holding a NUL byte, is
// kCallNameRefused. `why`, when not null, is set for kCallUntrusted and
// emptied otherwise.
PAYROLL_DATA_API int CallLibrary(std::string_view file_name, std::string* why = nullptr);

// What CallLibrary would find, without calling the entry: every step up to
// the call (the name, the trust check, the file's completeness, dlopen, the
// entry, the declared version) taken by the same code. Loading runs the
// library's own initializers, as the run's call does; its entry is never
// called. The library is closed again before ProbeLibrary returns.
struct LibraryProbe {
  int result = kCallOk;     // kCallOk when CallLibrary would call the entry
  bool found = false;       // a regular file of that name
  bool trusted = false;     // passed CheckLibraryFile
  bool loaded = false;      // dlopen took it
  bool has_entry = false;   // it has the entry "1"
  bool declares_abi = false;
  int abi_version = 0;      // what it declares, when it does
  std::string resolved;     // the file the loader would open, when trusted
  std::string why;          // for kCallUntrusted, as CheckLibraryFile gives it
};
PAYROLL_DATA_API LibraryProbe ProbeLibrary(std::string_view file_name);

}  // namespace payroll

#endif  // PAYROLL_HOST_LIBRARY_CALL_H_

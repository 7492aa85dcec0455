// Policy libraries: the payroll types' liquidation code, loaded at run time.
//
// A policy library is a shared object named <folder><name>.dll that links
// against the data module, so that it sees the same globals, lists and
// tables as the run. Its entry "1" is one exported C function without
// arguments, declared with PAYROLL_POLICY_ENTRY:
//
//   PAYROLL_POLICY_ENTRY() { ... liquidate from glo and the tables ... }
//
// The entry must not throw; it reports nothing back but through the tables
// and the globals.
#ifndef PAYROLL_POLICY_H_
#define PAYROLL_POLICY_H_

#include <string_view>

#include "payroll/export.h"

// The symbol of entry "1".
#define PAYROLL_POLICY_ENTRY_SYMBOL "payroll_policy_entry_1"
#define PAYROLL_POLICY_ENTRY() extern "C" PAYROLL_EXPORT void payroll_policy_entry_1(void)

namespace payroll {

inline constexpr std::string_view kPolicyEntrySymbol = PAYROLL_POLICY_ENTRY_SYMBOL;

// Results of CallLibrary.
inline constexpr int kCallOk = 0;
inline constexpr int kCallNotFound = 2;      // no file of that name
inline constexpr int kCallNotLoadable = 3;   // the file is not a loadable library
inline constexpr int kCallNoEntry = 4;       // the library has no entry "1"
inline constexpr int kCallNameRefused = 5;   // the name is not a plain file name
inline constexpr int kCallEntryFailed = 6;   // the entry threw instead of returning

// Loads the library file and calls its entry "1"; 0 when the library was
// loaded and its entry ran, otherwise one of the error numbers above.
PAYROLL_DATA_API int CallLibrary(std::string_view file_name);

}  // namespace payroll

#endif  // PAYROLL_POLICY_H_

// Policy libraries: the payroll types' liquidation code, loaded at run time.
//
// A policy library is a shared object named <folder><name>.dll that links
// against the data module, so that it sees the same globals, lists and
// tables as the run. Its entry "1" is one exported C function without
// arguments, declared with PAYROLL_POLICY_ENTRY, once, at namespace scope,
// in one source file of the library:
//
//   PAYROLL_POLICY_ENTRY() { ... liquidate from glo and the tables ... }
//
// The macro also defines the exported constant payroll_policy_abi_version,
// the version of this boundary the library was built for. The loader reads
// it before it calls anything and refuses a library that declares another
// version, or none.
//
// The entry must not throw; it reports nothing back but through the tables
// and the globals. The run's loader is payroll::CallLibrary
// (payroll/host/library_call.h), with its result numbers.
//
// A library includes the headers of this folder (payroll/*.h), which are
// the ones installed with the data module; payroll/host/ is the host's and
// is not installed.
#ifndef PAYROLL_POLICY_H_
#define PAYROLL_POLICY_H_

#include <string_view>

#include "payroll/export.h"

// Version of the boundary between the run and its policy libraries: the
// entry's symbol and signature, the layouts of the globals (payroll/globals.h),
// the records (payroll/records.h) and the concept table entry
// (payroll/concept_entry.h), and the data module routines a library calls.
// Raised whenever one of them changes in a way that an already built library
// would misread.
#define PAYROLL_POLICY_ABI_VERSION 1

// The symbol of entry "1", and of the library's declared version (an
// exported `const int`).
#define PAYROLL_POLICY_ENTRY_SYMBOL "payroll_policy_entry_1"
#define PAYROLL_POLICY_ABI_SYMBOL "payroll_policy_abi_version"
#define PAYROLL_POLICY_ENTRY()                                                                \
  extern "C" PAYROLL_EXPORT const int payroll_policy_abi_version = PAYROLL_POLICY_ABI_VERSION; \
  extern "C" PAYROLL_EXPORT void payroll_policy_entry_1(void)

namespace payroll {

inline constexpr std::string_view kPolicyEntrySymbol = PAYROLL_POLICY_ENTRY_SYMBOL;
inline constexpr int kPolicyAbiVersion = PAYROLL_POLICY_ABI_VERSION;

}  // namespace payroll

#endif  // PAYROLL_POLICY_H_

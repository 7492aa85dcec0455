// Policy libraries for the boundary version check, one source built three
// ways: declared through PAYROLL_POLICY_ENTRY (ABI_DECLARED), declaring
// another version (ABI_OTHER), declaring none (ABI_NONE). Each entry leaves
// its mark in GLO:VARIABLEALFA, so a test sees whether it ran.
#include "payroll/export.h"
#include "payroll/globals.h"
#include "payroll/policy.h"

#if defined(ABI_OTHER)
extern "C" PAYROLL_EXPORT const int payroll_policy_abi_version = PAYROLL_POLICY_ABI_VERSION + 1;
extern "C" PAYROLL_EXPORT void payroll_policy_entry_1(void) {
#elif defined(ABI_NONE)
extern "C" PAYROLL_EXPORT void payroll_policy_entry_1(void) {
#else
PAYROLL_POLICY_ENTRY() {
#endif
  payroll::glo.variablealfa = "entered";
}

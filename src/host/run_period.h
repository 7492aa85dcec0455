// What drx74 run sets up before it calls DRX74 and drx74 check before it
// reads what a run would read: the same code for both, so that the check
// reads the run the command would make.
#ifndef DRX74_HOST_RUN_PERIOD_H_
#define DRX74_HOST_RUN_PERIOD_H_

#include <string>

#include "dispatch.h"
#include "payroll/host/run_codes.h"

namespace host {

// The policy folder when --policy-dir is not given, ending with '/': the
// "policies/" folder beside the executable, or the installed one.
std::string DefaultPolicyDir();

// Fills the CPR record with the period's calendar row (CPR opened and
// closed again; the record keeps the row). False with a reason and its code
// (kNoCalendarRow, kCalendarDates, kUsage for a read error).
bool LoadPeriod(const PeriodKey& p, std::string* why, payroll::RunCode* code_out);

// Sets the run's globals as DRX74 expects them (payroll/host/drx74.h):
// type, class, year, month, period, dispatch, concept text, user, policy
// folder (ending with '/'), the database's concatenation operator, and the
// counters GLO:NUMERO, GLO:TREG, GLO:HORAS and GLO:VALORES at 0.
void DescribeRun(const PeriodKey& period, const std::string& envio, const std::string& run_concept,
                 const std::string& user, const std::string& policy_dir);

}  // namespace host

#endif  // DRX74_HOST_RUN_PERIOD_H_

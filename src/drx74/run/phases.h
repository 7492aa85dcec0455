// The routines of a run. Each takes the run state and works on it, the
// current records and the globals; none returns a result.
#ifndef DRX74_RUN_PHASES_H_
#define DRX74_RUN_PHASES_H_

#include "run/run_state.h"

namespace drx74 {

// run/
void OpenTableSet(RunState& st);
void CloseTableSet(RunState& st);
void LoadRunConfiguration(RunState& st);
// The single exit path: never returns to the step that invoked it. Control
// goes back to the entry, which closes the table set, empties GLO:TAB_C and
// closes the binding scope.
[[noreturn]] void EndRun(RunState& st);

// generation/
void SalaryPass(RunState& st);
void WriteNovelty(RunState& st);

// liquidation/
void LiquidationPass(RunState& st);
void EmployeeNet(RunState& st);

// concepts/
void BuildConceptTable(RunState& st);
void WalkConceptChain(RunState& st);
void AddConceptEntry(RunState& st);

}  // namespace drx74

#endif  // DRX74_RUN_PHASES_H_

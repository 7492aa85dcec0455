// The table set: the 32 tables every run opens through their relation
// managers, in a fixed order, and the eight records bound by name.

#include <array>

#include "payroll/binding.h"
#include "payroll/table.h"
#include "payroll/tables.h"
#include "run/phases.h"

namespace drx74 {
namespace {

inline constexpr size_t kTableSetSize = 32;
// The first eight tables of the set (VSY to TEV) have their records bound.
inline constexpr size_t kBoundTables = 8;

// The table set in its order: opened and closed in this order.
std::array<payroll::TableBase*, kTableSetSize> TableSet(payroll::ThreadTables& t) {
  return {&t.VSY, &t.CPT, &t.CVR, &t.EMP, &t.HSL, &t.CTI, &t.TIM, &t.TEV,
          &t.MSP, &t.CMP, &t.LIB, &t.ACU, &t.AHE, &t.APE, &t.APT, &t.ASE,
          &t.CHE, &t.CTB, &t.DNH, &t.EBE, &t.EMR, &t.INE, &t.MGL, &t.MLQ,
          &t.NTU, &t.OGR, &t.OSA, &t.PRF, &t.REE, &t.TAG, &t.CAD, &t.VAC};
}

}  // namespace

// The outcome of each open is not examined; a table that failed to open
// shows up at the first operation the run makes on it.
void OpenTableSet(RunState& st) {
  const auto set = TableSet(st.t);
  for (payroll::TableBase* table : set) payroll::IgnoreResult(table->RelateOpen(0));
  for (size_t i = 0; i < kBoundTables; ++i) payroll::BindRecord(*set[i]);
}

void CloseTableSet(RunState& st) {
  for (payroll::TableBase* table : TableSet(st.t)) table->RelateClose(0);
}

}  // namespace drx74

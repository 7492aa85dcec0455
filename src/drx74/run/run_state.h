// The run state: the working data of one call of DRX74, shared by every
// routine of the run. Routines take it by reference; what one sets is what
// the next reads. Field names are the run's own names in lower case:
// LOC:CONT_EMP is st.loc.cont_emp, TLC:DIAS st.tlc.dias, WRK:VALOR
// st.wrk.valor.
#ifndef DRX74_RUN_RUN_STATE_H_
#define DRX74_RUN_RUN_STATE_H_

#include <cstdint>

#include "payroll/decimal.h"
#include "payroll/host/run_codes.h"
#include "payroll/table.h"
#include "payroll/tables.h"
#include "payroll/text.h"

namespace drx74 {

using payroll::Decimal;
using payroll::FixedText;
using payroll::Text;

// Capacity of each SQL statement buffer.
inline constexpr size_t kSqlCapacity = 10039;

// Procedure variables (LOC).
struct Loc {
  Text<4> concepto;          // run concept: first 4 characters of GLO:STRING
  Text<4> cpt_nov;           // concept of the next novelty row
  int32_t consecutivo = 0;   // sequence number of the next novelty row
  int32_t tot_emp = 0;       // records of the whole EMP table (progress divisor)
  int32_t cont_emp = 0;      // employees counted in the current pass
  Text<60> dll_politica;     // policy library file name
  Text<kSqlCapacity> sql_vsy;
  Text<kSqlCapacity> sql_prf;
  Text<kSqlCapacity> sql_nvn;
};

// Configuration group (TLC), in record order.
struct Tlc {
  uint8_t n_var_sys = 0;
  FixedText<1> grb_hrs;      // "S": hours are recorded
  int32_t dias = 0;          // days of the payroll period
  FixedText<4> neto;         // not blank: a net-pay run
  FixedText<4> agr_liq;      // aggregator concept
  Decimal factor;            // run concept's factor, percent, 2 places
  FixedText<4> redondeo;     // rounding unit of novelty values
  FixedText<1> ctl_ing;      // "S": prorate employees hired inside the period
};

// Work area (WRK).
struct Wrk {
  double parametriza = 0.0;
  int32_t cont_cad = 0;
  int32_t tot_cad = 0;
  FixedText<32> origen;
  int32_t prioridad = 0;
  double proporcion = 0.0;
  double salario_dia = 0.0;
  int32_t res_hsl = 0;
  double horas = 0.0;
  double valor = 0.0;
  int32_t res_call = 0;
  double neto = 0.0;
};

struct RunState {
  Loc loc;
  Tlc tlc;
  Wrk wrk;
  payroll::ThreadTables& t;  // the calling thread's tables and current records
  // The NVN rows the net pass's purges deleted, counted as the database
  // answers; told to the host once the pass is over.
  payroll::DeletedRows purged;
  // How the run ended, told to the host as DRX74 returns: set before every
  // EndRun; kNone when something else broke the run off.
  payroll::RunCode end = payroll::RunCode::kNone;
  // BuildConceptTable found the payroll type's NOM row.
  bool payroll_type_found = false;

  explicit RunState(payroll::ThreadTables& tables) : t(tables) {}
};

inline bool IsNetPayRun(const RunState& st) { return !payroll::IsBlank(st.tlc.neto); }

}  // namespace drx74

#endif  // DRX74_RUN_RUN_STATE_H_

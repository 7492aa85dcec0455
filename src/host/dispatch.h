// Dispatch totals rows (TEV) and the novelties of a dispatch, as the host
// reads and replaces them around a run.
#ifndef DRX74_HOST_DISPATCH_H_
#define DRX74_HOST_DISPATCH_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payroll/records.h"

namespace host {

// The period a run or a report is about.
struct PeriodKey {
  std::string tipo_nom;
  std::string clase_nom;
  std::string ano;
  std::string mes;
  std::string periodo;
};

// "type T class C period YYYY-MM PP". Inline: the run summary, in the
// command's library without the database reads, shows it too.
inline std::string DescribePeriod(const PeriodKey& p) {
  return "type " + p.tipo_nom + " class " + p.clase_nom + " period " + p.ano + "-" + p.mes +
         " " + p.periodo;
}

// The totals rows of the period, by dispatch; only those of `envio` when it
// is given. Leaves TEV closed. False when the rows cannot be read, with the
// store's reason in `why` when it is given (closing TEV clears the error
// indicator).
[[nodiscard]] bool ReadDispatches(const PeriodKey& period, const std::optional<std::string>& envio,
                                  std::vector<payroll::TevRecord>* out, std::string* why = nullptr);

// When the totals row was written, as the commands show it: its date and
// time ("2024-03-31 14:05:00"), the date alone when it holds no time, ""
// when it holds neither.
std::string WrittenWhen(const payroll::TevRecord& tev);

// The name of the lock that runs of the period take in turn on a server
// database (see payroll::BeginRunTransaction).
std::string RunLockName(const PeriodKey& period);

// Deletes the dispatch's novelties (NVN) and its totals rows (TEV). Meant
// for the inside of a transaction of the caller.
[[nodiscard]] bool DeleteDispatch(const PeriodKey& period, const std::string& envio);

// The novelties (NVN) the dispatch holds now: their number and the sum of
// their values. Leaves NVN closed. False when they cannot be read, with the
// store's reason in `why` when it is given (as for ReadDispatches).
[[nodiscard]] bool ReadDispatchContents(const PeriodKey& period, const std::string& envio,
                                        int64_t* rows, double* value, std::string* why = nullptr);

// The employees of the period's payroll type and class, counted from the
// key EMP:EMPLLAVE2 alone (cheap: no row is read). The passes go through
// those of them with a blank status, so the count can be above what a pass
// meets. Leaves TEV closed. False when they cannot be counted.
[[nodiscard]] bool CountRunEmployees(const PeriodKey& period, int64_t* count);

// "a = 'v' AND b = 'w' ..." for the period's columns, literals made by
// FNSQLFMT.
std::string PeriodCondition(const PeriodKey& period);

}  // namespace host

#endif  // DRX74_HOST_DISPATCH_H_

// Dispatch totals rows (TEV) and the novelties of a dispatch, as the host
// reads and replaces them around a run.
#ifndef DRX74_HOST_DISPATCH_H_
#define DRX74_HOST_DISPATCH_H_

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

// The totals rows of the period, by dispatch; only those of `envio` when it
// is given. Leaves TEV closed. False with the error indicator set when the
// rows cannot be read.
[[nodiscard]] bool ReadDispatches(const PeriodKey& period, const std::optional<std::string>& envio,
                                  std::vector<payroll::TevRecord>* out);

// Deletes the dispatch's novelties (NVN) and its totals rows (TEV). Meant
// for the inside of a transaction of the caller.
[[nodiscard]] bool DeleteDispatch(const PeriodKey& period, const std::string& envio);

// "a = 'v' AND b = 'w' ..." for the period's columns, literals made by
// FNSQLFMT.
std::string PeriodCondition(const PeriodKey& period);

}  // namespace host

#endif  // DRX74_HOST_DISPATCH_H_

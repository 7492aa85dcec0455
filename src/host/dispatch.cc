/*
 * Builds SQL text from a PeriodKey and runs it to read, count or delete what is stored for a
 * payroll period. The reading functions share one path: open a table object from
 * payroll::Tables(), install a query, fetch into its record, close it. Those objects are shared
 * rather than local, so a read replaces the record the table held. Failure reasons are copied out
 * before the close.
 */
#include "dispatch.h"

#include <string>

#include "commands.h"
#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/host/calc.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"

namespace host {

std::string PeriodCondition(const PeriodKey& period) {
  using payroll::FNSQLFMT;
  // Only ANDed terms with no trailing text, so callers can append further AND terms or an ORDER
  // BY.
  return "TIPO_NOM = " + FNSQLFMT(period.tipo_nom) + " AND CLASE_NOM = " +
         FNSQLFMT(period.clase_nom) + " AND ANO = " + FNSQLFMT(period.ano) +
         " AND MES = " + FNSQLFMT(period.mes) + " AND PERIODO = " + FNSQLFMT(period.periodo);
}

bool ReadDispatches(const PeriodKey& period, const std::optional<std::string>& envio,
                    std::vector<payroll::TevRecord>* out, std::string* why) {
  out->clear();
  auto& tev = payroll::Tables().TEV;
  if (!tev.RelateOpen(0)) {
    if (why) *why = StoreReason();
    return false;
  }
  std::string sql = "SELECT * FROM TEV WHERE " + PeriodCondition(period);
  // An envio that is present but empty still filters; only an absent one selects every dispatch.
  if (envio) sql += " AND ENVIO = " + payroll::FNSQLFMT(*envio);
  sql += " ORDER BY ENVIO";
  bool ok = tev.InstallSql(sql);
  if (ok) {
    // Any code but kNoError ends the loop, and only kNoRecord means the rows ran out. After
    // another code the rows already read stay in *out although the result is false.
    int code;
    while ((code = tev.AccessNext()) == payroll::kNoError) out->push_back(tev.rec);
    ok = code == payroll::kNoRecord;
  }
  if (!ok && why) *why = StoreReason();
  tev.RelateClose(0);
  return ok;
}

std::string WrittenWhen(const payroll::TevRecord& tev) {
  std::string when = payroll::FormatDate(tev.fecha);
  if (tev.hora.value != 0) when += ' ' + payroll::FormatTime(tev.hora);
  return when;
}

std::string RunLockName(const PeriodKey& period) {
  // Each part is preceded by its length, so that no two periods share a name.
  std::string name = "drx74 run";
  // Type 01, class 01, 2026, 03, period 1 gives "drx74 run 2:01 2:01 4:2026 2:03 1:1".
  for (const std::string* part : {&period.tipo_nom, &period.clase_nom, &period.ano, &period.mes,
                                  &period.periodo}) {
    name += ' ' + std::to_string(part->size()) + ':' + *part;
  }
  return name;
}

bool DeleteDispatch(const PeriodKey& period, const std::string& envio) {
  const std::string where =
      " WHERE " + PeriodCondition(period) + " AND ENVIO = " + payroll::FNSQLFMT(envio);
  // If the first delete fails, the second is not tried. If the second fails, the novelties are
  // already deleted, and only a rollback by the caller restores them.
  return payroll::ExecuteSql("DELETE FROM NVN" + where) &&
         payroll::ExecuteSql("DELETE FROM TEV" + where);
}

namespace {

// Runs an aggregate query on NVN whose columns are named after NVN's
// CONSECUTIVO and VALOR fields, and reads its one row. On failure the
// store's reason goes to `why` when it is given, before closing NVN clears
// it.
bool ReadAggregate(const std::string& sql, double* first, double* second, std::string* why) {
  auto& nvn = payroll::Tables().NVN;
  if (!nvn.RelateOpen(0)) {
    if (why) *why = StoreReason();
    return false;
  }
  bool ok = nvn.InstallSql(sql);
  if (ok) {
    // Both outputs are copied from the record even when the fetch fails, so an earlier row must
    // not linger in it.
    nvn.Clear();
    ok = nvn.AccessNext() == payroll::kNoError;
    *first = nvn.rec.consecutivo;
    *second = nvn.rec.valor;
  }
  if (!ok && why) *why = StoreReason();
  nvn.RelateClose(0);
  return ok;
}

}  // namespace

bool ReadDispatchContents(const PeriodKey& period, const std::string& envio, int64_t* rows,
                          double* value, std::string* why) {
  // ReadAggregate leaves its outputs alone when the open or the query fails; *rows then becomes 0
  // while *value keeps the caller's number.
  double count = 0;
  // SUM over no rows is NULL, so COALESCE makes an empty dispatch read as 0 rows with value 0.
  const bool ok = ReadAggregate(
      "SELECT COUNT(*) AS CONSECUTIVO, COALESCE(SUM(VALOR), 0) AS VALOR FROM NVN WHERE " +
          PeriodCondition(period) + " AND ENVIO = " + payroll::FNSQLFMT(envio),
      &count, value, why);
  *rows = static_cast<int64_t>(count);
  return ok;
}

bool CountRunEmployees(const PeriodKey& period, int64_t* count) {
  using payroll::FNSQLFMT;
  // Read through TEV, whose NUMERO field takes the count.
  auto& tev = payroll::Tables().TEV;
  if (!tev.RelateOpen(0)) return false;
  // Only type and class filter here; the year, month and period of the key play no part.
  bool ok = tev.InstallSql("SELECT COUNT(*) AS NUMERO FROM EMP WHERE TIPO_NOM = " +
                           FNSQLFMT(period.tipo_nom) + " AND CLASE_NOM = " +
                           FNSQLFMT(period.clase_nom));
  if (ok) {
    tev.Clear();
    ok = tev.AccessNext() == payroll::kNoError;
    *count = static_cast<int64_t>(tev.rec.numero);
  }
  tev.RelateClose(0);
  return ok;
}

}  // namespace host

// drx74 remove: removes one dispatch, its novelties and its totals row, in
// one transaction, after showing what it removes and, on a terminal, asking.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "dispatch.h"
#include "output_format.h"
#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"
#include "period_options.h"

namespace host {

namespace {

// The novelties (NVN) of the dispatch: how many, and their values' sum.
struct NoveltyCount {
  int64_t rows = 0;
  double value = 0.0;
};

// Asks on standard error, reads the answer from standard input: true for
// "y" or "yes" in any case.
bool Confirm(const std::string& question) {
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  char buf[64];
  // End of input counts as no; the newline ends the line the question left open.
  if (std::fgets(buf, sizeof buf, stdin) == nullptr) {
    std::fputc('\n', stderr);
    return false;
  }
  std::string answer;
  // Stops at the line end, so "Y" and Enter gives "y". An empty line, or a blank before the word,
  // is a no.
  for (const char* c = buf; *c != '\0' && *c != '\n' && *c != '\r'; ++c) {
    answer += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return answer == "y" || answer == "yes";
}

}  // namespace

// Reads and shows the dispatch, asks, deletes in a transaction, then reads again to confirm. Each
// return after the open closes the database first.
int RemoveCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("remove"), &error);
  if (!options) return UsageError("remove", error);
  if (options->help()) return PrintHelp("remove");
  PeriodKey period;
  std::optional<std::string> given;
  if (!ReadPeriodOptions("remove", *options, &period, &given)) return kExitUsage;
  const std::string envio = *given;  // required by the table
  const std::string what = "dispatch " + envio + " of " + DescribePeriod(period);
  const bool yes = options->Has("yes");
  // Confirm asks on standard error and reads standard input, so both must be terminals; standard
  // output may be redirected.
  const bool terminal = isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;

  if (!OpenPayrollDatabase("remove", options->Get("db"))) return kExitUsage;
  std::vector<payroll::TevRecord> totals;
  NoveltyCount novelties;
  std::string why;
  // The second read runs only if the first succeeded, so `why` belongs to the read that failed.
  if (!ReadDispatches(period, envio, &totals, &why) ||
      !ReadDispatchContents(period, envio, &novelties.rows, &novelties.value, &why)) {
    Complain("remove", "cannot read " + what + ": " + why);
    payroll::CloseDatabase();
    return kExitUsage;
  }
  // Either part alone is enough to go on, so novelties without a totals row, or a totals row
  // without novelties, can still be removed.
  if (totals.empty() && novelties.rows == 0) {
    Complain("remove", "no " + what + " ('drx74 list' shows the dispatches)");
    payroll::CloseDatabase();
    return kExitUsage;
  }

  std::printf("To remove: %s\n", what.c_str());
  for (const payroll::TevRecord& t : totals) {
    const std::string when = WrittenWhen(t);
    std::printf("  totals row  %.0f rows, value %s, by %s on %s\n", t.numero,
                t.valores.ToString(2).c_str(), FieldText(t.usuario).c_str(),
                when.empty() ? "an unknown date" : when.c_str());
  }
  if (totals.empty()) std::printf("  totals row  none\n");
  std::printf("  novelties   %lld rows, value %s\n", static_cast<long long>(novelties.rows),
              Money(novelties.value).c_str());
  // The question goes to another stream; without this flush it could appear before the summary it
  // asks about.
  std::fflush(stdout);

  if (!yes) {
    // Without a terminal the lack of an answer is never taken as consent: only --yes lets a script
    // remove.
    if (!terminal) {
      Complain("remove", "nothing removed: not asked on a terminal; give --yes to remove " + what);
      payroll::CloseDatabase();
      return kExitUsage;
    }
    if (!Confirm("Remove " + what + "?")) {
      std::printf("Nothing removed.\n");
      payroll::CloseDatabase();
      // Declining has its own status, apart from kExitUsage and from the kExitLost of a failed
      // removal.
      return kExitNoTotals;
    }
  }

  // If the transaction does not begin, nothing is deleted, since DeleteDispatch outside one could
  // not be rolled back.
  if (!payroll::BeginTransaction() || !DeleteDispatch(period, envio)) {
    // Copied before the rollback and the close, which may replace the store's error.
    const std::string why = StoreReason();
    payroll::RollbackTransaction();
    payroll::CloseDatabase();
    Complain("remove",
             "the database refused to remove " + what + ": " + why + "; nothing removed");
    return kExitLost;
  }
  if (!payroll::CommitTransaction()) {
    const std::string why = StoreReason();
    payroll::RollbackTransaction();
    payroll::CloseDatabase();
    Complain("remove", "the database refused to commit the removal of " + what + ": " + why +
                           "; nothing removed");
    return kExitLost;
  }
  // What is reported is what the database holds now.
  std::vector<payroll::TevRecord> left;
  NoveltyCount left_novelties;
  // Runs after the commit and before the close. A failed read here also ends in kExitLost, because
  // the removal could not be confirmed.
  const bool reread =
      ReadDispatches(period, envio, &left) &&
      ReadDispatchContents(period, envio, &left_novelties.rows, &left_novelties.value);
  payroll::CloseDatabase();
  if (!reread || !left.empty() || left_novelties.rows != 0) {
    Complain("remove", reread ? what + " is still in the database after the removal"
                              : "cannot read " + what + " back after the removal");
    return kExitLost;
  }
  // These counts were read before the deletion; the second read has shown that nothing is left.
  // One totals row prints as "1 totals row", none as "0 totals rows".
  std::printf("Removed %s: %zu totals row%s, %lld novelties\n", what.c_str(), totals.size(),
              totals.size() == 1 ? "" : "s", static_cast<long long>(novelties.rows));
  return kExitOk;
}

}  // namespace host

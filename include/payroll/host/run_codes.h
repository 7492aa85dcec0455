// The codes that say how a run ended or why it would not write, one table
// for every reader: the module tells the host why a run ended without its
// totals row (HostRuntime::RunEnded) and what a fatal-error prompt is about
// (HostRuntime::Fatal); the command prints the same code and words in its
// run summary and refusals; drx74 check names its findings by them.
//
// A code's name ("days-below-one") is stable: programs may match it. Its
// words and what to do are for people and may be reworded.
//
// Thread-safe: the table is constant.
//
// Host side: for hosts and the module; not installed with the policy
// author's headers.
#ifndef PAYROLL_HOST_RUN_CODES_H_
#define PAYROLL_HOST_RUN_CODES_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "payroll/export.h"

namespace payroll {

// How much a finding of drx74 check weighs.
enum class Level : uint8_t {
  kError,    // a run would write no dispatch, or stop at a fatal-error prompt
  kWarning,  // an employee would be reported or left out, a setting looks wrong
  kNote,     // what the run will do, for the record
};

enum class RunCode : uint8_t {
  kNone,  // nothing to say: the run has not ended (or goes on)
  kWritten,  // the run appended its dispatch totals row

  // The run ends without its totals row.
  kConceptNotFound,   // the run concept has no CPT row ("Concepto No Ubicado")
  kDaysBelowOne,      // the Dias setting is below 1 (silent)
  kNoAggregator,      // a net-pay run without Cpt_Agr_Liq (silent)
  kNoNovelties,       // no novelty written ("Envio NN No generado - Revise")
  kTotalsNotAmounts,  // the totals are no amounts the row holds (fatal prompt)
  kTotalsNotWritten,  // the totals row's append failed
  kRunBrokenOff,      // an internal failure broke the run off

  // What a fatal-error prompt is about; the run ends there when the user
  // ends the program.
  kConfigurationRefused,  // the statement reading VSY or PRF was refused
  kPolicyNotFound,        // no policy library file of that name
  kPolicyNotLoadable,     // not a complete shared object, or refused by the loader
  kPolicyNoEntry,         // the library has no entry "1"
  kPolicyAbiMismatch,     // built for another version of the boundary
  kPolicyNameRefused,     // the name is not a plain file name, or too long
  kPolicyEntryFailed,     // the entry threw
  kPolicyUntrusted,       // a user other than this one and root can change it or its folder
  kPurgeRefused,          // an employee's purge statement was refused or not made
  kNoveltyNotWritten,     // a novelty could not be appended
  kPrompt,                // a fatal-error prompt of no other kind

  // The command refuses the run before calling the module.
  kNoCalendarRow,      // no CPR row for the period
  kCalendarDates,      // the CPR row has no dates, or starts after its end
  kDispatchExists,     // the dispatch was run before and --replace not given
  kSchemaIncomplete,   // the database lacks tables or columns a run reads
  kUsage,              // the arguments, or the database cannot be opened
  // The database lost or refused the run: nothing written.
  kDatabaseLocked,     // another run kept the database locked
  kRightsMissing,      // the server role lacks rights that a run needs
  kTransactionFailed,  // the run's transaction failed (refused write, lost connection)
  kCommitRefused,      // the database refused the commit
  kOutputFailed,       // standard output or the messages file could not be written

  // Findings of drx74 check that no run ends on.
  kNoSalary,          // an employee gets "Empleado CODE sin salario definido"
  kNoPayrollType,     // NOM has no row for the type and class
  kEmptyAggregator,   // the aggregator has no chain rows in CAD: every net is 0
  kMemberNotFound,    // a chain member has no CPT row: skipped
  kNoSystemRow,       // VSY has no row
  kEmployeesSkipped,  // employees left out without a message (status, hire date)
  kNetByPolicy,       // a net-pay run's net depends on the policy's results
};

struct RunCodeInfo {
  RunCode code;
  std::string_view name;    // "days-below-one"
  Level level;              // as drx74 check reports it
  std::string_view words;   // what happened, one sentence without its full stop
  std::string_view to_do;   // what to do about it; empty when nothing is to be done
};

// The entry of `code`; every RunCode has one.
PAYROLL_DATA_API const RunCodeInfo& DescribeRunCode(RunCode code);
// The whole table, in RunCode order.
PAYROLL_DATA_API std::span<const RunCodeInfo> RunCodeTable();
// The code named `name`, or kNone.
PAYROLL_DATA_API RunCode RunCodeNamed(std::string_view name);
// The code of a CallLibrary result (payroll/host/library_call.h): kNone for
// kCallOk, kPolicyNotFound ... kPolicyUntrusted, kPrompt for a number the
// table does not know.
PAYROLL_DATA_API RunCode PolicyCallCode(int result);

}  // namespace payroll

#endif  // PAYROLL_HOST_RUN_CODES_H_

/*
 * Holds the fixed catalogue of what a run can report: for each code a short name, a level, a text
 * and a hint on what to do, which is empty where nothing needs doing. The table is indexed
 * directly by the numeric value of RunCode, and compile-time checks hold its length and order to
 * the enum. Lookups go from code to row, from name to code, and from the result of a policy
 * library call to a code, whose row then supplies the words. All data is constant, so the
 * functions share no changing state and need no order of calls.
 */
#include "payroll/host/run_codes.h"

#include <array>

#include "payroll/host/library_call.h"

namespace payroll {
namespace {

using L = Level;
using C = RunCode;

// In RunCode order; the static_assert below and DescribeRunCode's check keep
// it so.
constexpr RunCodeInfo kTable[] = {
    {C::kNone, "none", L::kNote, "nothing to report", ""},
    {C::kWritten, "written", L::kNote, "the run appended its dispatch totals row", ""},

    {C::kConceptNotFound, "concept-not-found", L::kError,
     "the run concept has no row in the concepts (CPT)",
     "give --concept a code that CPT holds, or add the concept"},
    {C::kDaysBelowOne, "days-below-one", L::kError,
     "the concept's Dias setting is below 1: the period has no days",
     "set Dias (CVR, scope type and class, group Nm) to the period's days"},
    {C::kNoAggregator, "no-aggregator", L::kError,
     "a net-pay run (Neto set) has no aggregator concept (Cpt_Agr_Liq blank)",
     "set Cpt_Agr_Liq (CVR, scope Ag, group Ag), or clear Neto for a salary-only run"},
    {C::kNoNovelties, "no-novelties", L::kError,
     "no novelty was written: no employee got a salary novelty or a positive net",
     "drx74 check names the employees without a salary; a net of 0 or less gives no novelty"},
    {C::kTotalsNotAmounts, "totals-not-amounts", L::kError,
     "the dispatch's totals are no amounts the totals row (TEV) holds",
     "look for salaries or results far out of range"},
    {C::kTotalsNotWritten, "totals-not-written", L::kError,
     "the dispatch totals row (TEV) could not be appended", "see the database's error"},
    {C::kRunBrokenOff, "run-broken-off", L::kError,
     "the run was broken off by an internal failure", "report it with the run's messages"},

    {C::kConfigurationRefused, "configuration-refused", L::kError,
     "the database refused the statement that reads the system variables (VSY) or the "
     "profile (PRF)",
     "see the database's error; check that VSY and PRF exist"},
    {C::kPolicyNotFound, "policy-not-found", L::kError,
     "the payroll type's policy library is not in the policy folder",
     "put the library in the policy folder (--policy-dir), or set NOM's POLITICA to its name"},
    {C::kPolicyNotLoadable, "policy-not-loadable", L::kError,
     "the policy library is not a complete shared library, or the loader refused it",
     "rebuild or reinstall the policy library"},
    {C::kPolicyNoEntry, "policy-no-entry", L::kError,
     "the policy library has no entry \"1\"", "rebuild the policy library with its entry"},
    {C::kPolicyAbiMismatch, "policy-abi-mismatch", L::kError,
     "the policy library was built for another version of the policy boundary, or declares none",
     "rebuild the policy library against this version's headers"},
    {C::kPolicyNameRefused, "policy-name-refused", L::kError,
     "the policy name is not a plain file name, or the library's file name is too long",
     "set NOM's POLITICA to a plain name, or give a shorter --policy-dir"},
    {C::kPolicyEntryFailed, "policy-entry-failed", L::kError,
     "the policy library's entry failed instead of returning",
     "see the policy library's own messages"},
    {C::kPolicyUntrusted, "policy-untrusted", L::kError,
     "the policy library, or a folder on its way, can be changed by a user other than its owner "
     "and root",
     "let only the owner (this user or root) write to the library and its folders"},
    {C::kPurgeRefused, "purge-refused", L::kError,
     "an employee's purge of his novelties could not be made",
     "see the prompt's text and the database's error"},
    {C::kNoveltyNotWritten, "novelty-not-written", L::kError,
     "a novelty could not be appended: its value or hours are no amount, or the database "
     "refused it",
     "see the prompt's text: it names the employee"},
    {C::kPrompt, "fatal-prompt", L::kError, "the run showed a fatal-error prompt",
     "see the prompt's text"},

    {C::kNoCalendarRow, "no-calendar-row", L::kError,
     "the calendar (CPR) has no row for the period", "add the period's calendar row"},
    {C::kCalendarDates, "calendar-dates", L::kError,
     "the period's calendar row (CPR) has no start or end date, or starts after its end",
     "correct the calendar row's dates"},
    {C::kDispatchExists, "dispatch-exists", L::kError,
     "the dispatch was already run for the period", "give --replace to run it again"},
    {C::kSchemaIncomplete, "schema-incomplete", L::kError,
     "the database lacks tables or columns that a run reads", "run drx74 init on it"},
    {C::kUsage, "usage", L::kError,
     "the command's arguments or its database could not be used", "see the command's help"},
    {C::kDatabaseLocked, "database-locked", L::kError,
     "another run kept the database locked", "wait for it, or give a longer --wait"},
    {C::kRightsMissing, "rights-missing", L::kError,
     "the server role lacks rights that a run needs: nothing was written",
     "have the tables' owner give them with drx74 grant --run"},
    {C::kTransactionFailed, "transaction-failed", L::kError,
     "the run's transaction failed: nothing was written", "see the database's error"},
    {C::kCommitRefused, "commit-refused", L::kError,
     "the database refused the commit: nothing was written", "see the database's error"},
    {C::kOutputFailed, "output-failed", L::kError,
     "standard output or the messages file could not be written", "check the disk"},

    {C::kNoSalary, "no-salary", L::kWarning,
     "the employee would get \"sin salario definido\" and no novelty",
     "add the employee's salary history (HSL), or the payroll type's day base (TNM)"},
    {C::kNoPayrollType, "no-payroll-type", L::kWarning,
     "the payroll types (NOM) have no row for the type and class",
     "add the payroll type's row with its policy name"},
    {C::kEmptyAggregator, "empty-aggregator", L::kWarning,
     "the aggregator concept has no chain rows (CAD): every net is 0",
     "add the aggregator's members to CAD"},
    {C::kMemberNotFound, "member-not-found", L::kWarning,
     "a member of the aggregator's chain has no row in the concepts (CPT): it is skipped",
     "add the concept, or remove the chain row"},
    {C::kNoSystemRow, "no-system-row", L::kWarning,
     "the system variables (VSY) have no row: salary novelties of a net-pay run get a blank "
     "concept",
     "add the row of VSY"},
    {C::kEmployeesSkipped, "employees-skipped", L::kNote,
     "employees of the type and class that the run leaves out without a message", ""},
    {C::kNetByPolicy, "net-by-policy", L::kNote,
     "a net-pay run writes the employees whose net, from the policy's results, is positive",
     ""},
};

// Ties the number of rows to the last code: the table has 37 rows, so kNetByPolicy must be 36.
// When a code is added after kNetByPolicy, this line has to name the new last one, since it is the
// only place that says where the enum ends.
static_assert(std::size(kTable) == static_cast<size_t>(RunCode::kNetByPolicy) + 1);

// The length check alone would pass with two rows swapped. If the rows of kConceptNotFound (2) and
// kDaysBelowOne (3) changed places, the loop would find code 3 at index 2 and return false, and
// the build would stop at the assertion below.
constexpr bool InOrder() {
  for (size_t i = 0; i < std::size(kTable); ++i) {
    if (static_cast<size_t>(kTable[i].code) != i) return false;
  }
  return true;
}
// A row out of place would otherwise give a code another code's name and text without any error at
// run time, because DescribeRunCode does not compare the row's code with the one asked for.
static_assert(InOrder(), "kTable is indexed by RunCode");

}  // namespace

// Returns a reference into the constant table, so it stays valid for the whole run of the program
// and the caller owns nothing.
const RunCodeInfo& DescribeRunCode(RunCode code) {
  const auto i = static_cast<size_t>(code);
  // A value past the last row, such as 37 cast to RunCode, gets row 0 instead of reading beyond
  // the array. The caller then sees "none" at note level, the same as for kNone, so an unknown
  // code cannot be told from it by the row alone.
  return i < std::size(kTable) ? kTable[i] : kTable[0];
}

// A view of the table itself, not a copy: the rows come in RunCode order, with kNone first, and
// the view may be kept as long as wished.
std::span<const RunCodeInfo> RunCodeTable() { return kTable; }

// Searches row by row for the exact, case-sensitive name: "usage" gives kUsage, while "Usage"
// matches no row. Names should stay unique, because the first match wins.
RunCode RunCodeNamed(std::string_view name) {
  for (const RunCodeInfo& info : kTable) {
    if (info.name == name) return info.code;
  }
  // An unknown name gives the same answer as the name "none", so a caller that must tell them
  // apart has to compare the text itself.
  return RunCode::kNone;
}

// Translates the kCall results of library_call.h into the codes of the table above.
// kCallAbiMismatch, for one, becomes kPolicyAbiMismatch, for which DescribeRunCode gives row 13,
// "policy-abi-mismatch", with its advice to rebuild the library.
RunCode PolicyCallCode(int result) {
  switch (result) {
    // Success maps to kNone, so a caller can take any other code as a failed call.
    case kCallOk:
      return RunCode::kNone;
    case kCallNotFound:
      return RunCode::kPolicyNotFound;
    case kCallNotLoadable:
      return RunCode::kPolicyNotLoadable;
    case kCallNoEntry:
      return RunCode::kPolicyNoEntry;
    case kCallNameRefused:
      return RunCode::kPolicyNameRefused;
    case kCallEntryFailed:
      return RunCode::kPolicyEntryFailed;
    case kCallAbiMismatch:
      return RunCode::kPolicyAbiMismatch;
    case kCallUntrusted:
      return RunCode::kPolicyUntrusted;
    // Any result without a case of its own is reported as the general fatal-prompt error, never as
    // success. A new kCall result therefore needs its own case here to get a more exact text.
    default:
      return RunCode::kPrompt;
  }
}

}  // namespace payroll

// The run's log: what one drx74 run did, kept in the database. One RUN row
// per run (its period, dispatch, concept, user, host, start and end, outcome,
// exit status, the reason when it wrote nothing, the summary's figures) and
// one RMS row per message it gave, in order (payroll/records.h).
//
// The log collects what the runtime sees while the run goes on. Messages
// wait in a spool file of the process's own (created with tmpfile: no
// name, readable only by its owner, gone with the process), so that a run
// of many messages keeps its memory flat; they are written at the end with
// the bulk path (payroll/host/bulk_append.h), in batches.
//
// A run that commits writes its log with WriteInRun, in its transaction
// before the commit, so that the two commit together. A run that commits
// nothing writes it after its rollback with WriteAlone, in a transaction of
// its own; when the database refuses that, WriteAlone says so on standard
// error and the command's exit status stays the run's.
//
// Not thread-safe: one log per run, on the thread of the run.
#ifndef DRX74_HOST_RUN_LOG_H_
#define DRX74_HOST_RUN_LOG_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "dispatch.h"
#include "payroll/host/run_codes.h"
#include "payroll/host/runtime.h"
#include "payroll/records.h"
#include "run_summary.h"

namespace host {

class RunLog {
 public:
  // The run being started: its period and dispatch, the --concept text, the
  // user, whether it is a dry run and whether it replaces a dispatch. The
  // start time is now (payroll::Today, payroll::TimeOfDay); the host name
  // is the machine's.
  RunLog(const PeriodKey& period, const std::string& envio, const std::string& concept_text,
         const std::string& user, bool dry_run);
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  void set_replacing(bool replacing) { run_.reemplaza = replacing ? "S" : ""; }

  // One message of the run, with the employee it is about ("" for none).
  void Message(payroll::MessageKind kind, std::string_view employee, std::string_view text,
               std::string_view caption);
  // A fatal-error prompt and the answer it got.
  void Prompt(std::string_view text, payroll::FatalChoice answer);

  // How the run ended: the exit status (its outcome as the summary names
  // it, OutcomeName; "dry-run" for a dry run that would have committed)
  // and, when it wrote nothing, the reason's code (its stable name is kept:
  // "dispatch-exists") and what the command said. Takes the end time.
  void End(int exit_status, payroll::RunCode code, std::string_view said);
  // The summary's figures: what the runtime counted and, when the run wrote
  // (or, dry, would have written) its totals row, that row's.
  void SetFigures(const RunCounts& counts, const payroll::TevRecord* totals, double seconds);

  // Writes the RUN row and the messages in the open transaction. False
  // with the reason in `why` when the database refuses them (the
  // transaction may then hold part of the log: the caller rolls it back).
  [[nodiscard]] bool WriteInRun(std::string* why);
  // Writes the log in a transaction of its own (outside any other),
  // waiting up to `wait_ms` for the write lock. When that fails it says on
  // standard error why the log was not kept. At most once per log.
  void WriteAlone(int wait_ms);

  // The RUN row's ID once written; 0 before.
  int64_t id() const { return id_; }
  const payroll::RunRecord& record() const { return run_; }

 private:
  bool Spool(const payroll::RmsRecord& row);
  bool WriteRows(std::string* why);

  payroll::RunRecord run_;
  std::FILE* spool_ = nullptr;  // the messages, RmsRecord after RmsRecord
  bool spool_failed_ = false;
  int32_t messages_ = 0;
  int64_t id_ = 0;
  bool written_ = false;
};

}  // namespace host

#endif  // DRX74_HOST_RUN_LOG_H_

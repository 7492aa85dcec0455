/*
 * Collects a run's header fields in `run_` and its messages in a temporary file, then copies both
 * into the RUN and RMS tables. Message and Prompt number their rows from one shared counter and
 * hand them to Spool. WriteRows stores the header first, because each message row carries the
 * header's row ID. It copies `run_` as it stands, so End, SetFigures and set_replacing must come
 * before WriteInRun or WriteAlone to have their values stored.
 */
#include "run_log.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "commands.h"
#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/host/bulk_append.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"
#include "payroll/text.h"

namespace host {

namespace {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps the last zero in place, so a name cut to fit is
  // still terminated.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
  return name;
}

int32_t Clamped(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

}  // namespace

RunLog::RunLog(const PeriodKey& period, const std::string& envio, const std::string& concept_text,
               const std::string& user, bool dry_run) {
  run_.tipo_nom = period.tipo_nom;
  run_.clase_nom = period.clase_nom;
  run_.ano = period.ano;
  run_.mes = period.mes;
  run_.periodo = period.periodo;
  run_.envio = envio;
  run_.concepto = concept_text;
  run_.usuario = user;
  run_.equipo = HostName();
  run_.prueba = dry_run ? "S" : "";
  run_.f_inicio = payroll::Today();
  run_.h_inicio = payroll::TimeOfDay();
}

RunLog::~RunLog() {
  if (spool_ != nullptr) std::fclose(spool_);
}

bool RunLog::Spool(const payroll::RmsRecord& row) {
  // A failure is final: later rows are dropped, while those already spooled can still be written
  // at the end.
  if (spool_failed_) return false;
  if (spool_ == nullptr) spool_ = std::tmpfile();
  if (spool_ == nullptr || std::fwrite(&row, sizeof row, 1, spool_) != 1) {
    spool_failed_ = true;
    return false;
  }
  return true;
}

void RunLog::Message(payroll::MessageKind kind, std::string_view employee, std::string_view text,
                     std::string_view caption) {
  payroll::RmsRecord row;
  // The number advances even when Spool then drops the row, so `orden` counts messages given, not
  // messages kept.
  row.orden = ++messages_;
  row.tipo = MessageKindKey(kind);
  row.empleado = employee;
  row.texto = text;
  row.titulo = caption;
  (void)Spool(row);
}

void RunLog::Prompt(std::string_view text, payroll::FatalChoice answer) {
  payroll::RmsRecord row;
  row.orden = ++messages_;
  row.tipo = "fatal";
  row.texto = text;
  row.respuesta = answer == payroll::FatalChoice::kEndProgram ? "end" : "continue";
  (void)Spool(row);
}

void RunLog::End(int exit_status, payroll::RunCode code, std::string_view said) {
  const bool dry_run = !run_.prueba.view().empty();
  // Only a successful dry run becomes "dry-run"; one that fails keeps the outcome name of its exit
  // status.
  run_.resultado = dry_run && exit_status == kExitOk ? std::string_view("dry-run") : OutcomeName(exit_status);
  run_.salida = exit_status;
  run_.motivo = code == payroll::RunCode::kNone ? std::string_view() : payroll::DescribeRunCode(code).name;
  run_.detalle = said;
  run_.f_fin = payroll::Today();
  run_.h_fin = payroll::TimeOfDay();
}

void RunLog::SetFigures(const RunCounts& counts, const payroll::TevRecord* totals, double seconds) {
  run_.empleados = Clamped(counts.salary_employees);
  run_.empleados_neto = Clamped(counts.net_employees);
  int64_t messages = 0;
  for (int64_t n : counts.messages) messages += n;
  run_.mensajes = Clamped(messages);
  run_.fatales = Clamped(counts.fatal_prompts);
  run_.segundos = seconds;
  // With null `totals` these four fields, the purge count included, keep the values they had.
  if (totals != nullptr) {
    run_.numero = totals->numero;
    run_.valores = totals->valores;
    run_.horas = totals->horas;
    run_.purgadas = static_cast<double>(counts.purged);
  }
}

bool RunLog::WriteRows(std::string* why) {
  auto& runs = payroll::Tables().RUN;
  auto& rms = payroll::Tables().RMS;
  const auto failed = [why] {
    *why = StoreReason();
    return false;
  };
  if (!runs.Open() || !rms.Open()) return failed();
  runs.rec = run_;
  if (!runs.Add()) return failed();
  const int64_t id = runs.row_id();
  if (spool_ != nullptr) {
    // C requires a flush or reposition between writing and reading one stream; the seek also
    // returns to the first message.
    if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) {
      *why = "the run's messages could not be read back from their spool file";
      return false;
    }
    payroll::BulkAppend load(rms);
    // The spool holds raw RmsRecord bytes, read back by the same process straight into the table's
    // record. The run ID is filled in here because it did not exist when the message was spooled.
    while (std::fread(&rms.rec, sizeof rms.rec, 1, spool_) == 1) {
      rms.rec.run_id = Clamped(id);
      if (!load.Add()) return failed();
    }
    // A short read ends the loop both at end of file and on an error; only this check tells them
    // apart.
    if (std::ferror(spool_) != 0) {
      *why = "the run's messages could not be read back from their spool file";
      return false;
    }
    if (!load.Finish()) return failed();
  }
  id_ = id;
  return true;
}

bool RunLog::WriteInRun(std::string* why) {
  const bool ok = WriteRows(why);
  payroll::Tables().RMS.Close();
  payroll::Tables().RUN.Close();
  if (!ok) {
    id_ = 0;
    return false;
  }
  // Set only on success, so after a failure and the caller's rollback WriteAlone can still try.
  written_ = true;
  if (spool_failed_) Complain("run", "the run's log lacks messages: they could not be kept until its end");
  return true;
}

void RunLog::WriteAlone(int wait_ms) {
  if (written_) return;
  // Set before the attempt, so a failed one is not repeated.
  written_ = true;
  std::string why;
  if (!payroll::BeginRunTransaction({}, wait_ms)) {
    why = StoreReason();
  } else if (!WriteRows(&why)) {
    payroll::Tables().RMS.Close();
    payroll::Tables().RUN.Close();
    payroll::RollbackTransaction();
    id_ = 0;
  } else {
    payroll::Tables().RMS.Close();
    payroll::Tables().RUN.Close();
    if (!payroll::CommitTransaction()) {
      why = payroll::FileError().empty() ? StoreReason() : payroll::FileError();
      // WriteRows had already set the ID, but without the commit no such row exists.
      id_ = 0;
    }
  }
  if (!why.empty()) Complain("run", "the run's log was not kept: the database refused it (" + why + ")");
  if (spool_failed_) Complain("run", "the run's log lacks messages: they could not be kept until its end");
}

}  // namespace host

// The DRX74 procedure: generates the payroll novelties of the run that the
// host has described in the global run context (payroll/globals.h).
//
// Before the call, on the thread that then calls DRX74, the host:
// - connects the thread to the payroll database (payroll/host/database.h);
// - sets GLO:TIPO_NOM, GLO:CLASE_NOM, GLO:ANO, GLO:MES, GLO:PRD, GLO:ENVIO,
//   GLO:STRING (its first 4 characters are the run concept), GLO:USUARIO,
//   GLO:PATHDLL (the policy folder, ending with '/'; a library file name
//   of more than 60 characters in all is refused) and GLO:DRIVERPEGAR (the
//   database's ConcatOperator());
// - sets GLO:HORAS and GLO:VALORES to 0 unless the totals row is to carry
//   what they hold: the run adds to them and never resets them;
// - fills the CPR record with the period's calendar row (a Fetch on
//   key::kCprLlave); the run reads the period's dates from the record and
//   never reads CPR itself;
// - opens NOM and TNM (RelateOpen(0)) and keeps them open until DRX74
//   returns. Neither is in the run's table set. The run fetches the payroll
//   type from NOM: with NOM closed a net-pay run calls the library
//   "<GLO:PATHDLL>.dll", which fails. The salary lookup fetches each
//   employee's payroll-type parameters (hours per day, day base) from TNM:
//   with TNM closed every employee has a day base of 0, so no salary
//   novelty is written and each employee gets "Empleado <code> sin salario
//   definido";
// - installs its runtime (payroll/host/runtime.h): the run's messages, its
//   fatal-error prompts and its progress go to it.
//
// DRX74 returns when the run has ended, whichever way; a fatal-error prompt
// answered with "end the program" does not return (HostRuntime::EndProgram).
// Afterwards the results are in NVN, MLQ and TEV and in GLO:NUMERO (rows
// written, those a net pass purged included), GLO:HORAS and GLO:VALORES.
// The run wrote its totals row when TEV holds one for the run's type, class,
// year, month, period and dispatch. The run's writes are committed when
// NVN's streamed mode ends inside the call or, when the host opened a
// transaction around the call (payroll/host/database.h), with that transaction.
//
// One run at a time per process: the globals and lists are process-wide.
//
// Host side: for the host that calls DRX74; not installed.
#ifndef PAYROLL_HOST_DRX74_H_
#define PAYROLL_HOST_DRX74_H_

#include "payroll/export.h"

extern "C" PAYROLL_EXPORT void DRX74(void);

#endif  // PAYROLL_HOST_DRX74_H_

// The DRX74 procedure: generates the payroll novelties of the run that the
// host has described in the global run context (payroll/globals.h), with the
// run's period in the CPR record of the calling thread.
//
// Before the call the host sets GLO:TIPO_NOM, GLO:CLASE_NOM, GLO:ANO,
// GLO:MES, GLO:PRD, GLO:ENVIO, GLO:STRING, GLO:USUARIO, GLO:PATHDLL and
// GLO:DRIVERPEGAR, connects the thread to the database, opens NOM, fills the
// CPR record and installs its runtime (payroll/runtime.h). Afterwards the
// results are in NVN, MLQ and TEV and in GLO:NUMERO, GLO:HORAS, GLO:VALORES.
#ifndef PAYROLL_DRX74_H_
#define PAYROLL_DRX74_H_

#include "payroll/export.h"

extern "C" PAYROLL_EXPORT void DRX74(void);

#endif  // PAYROLL_DRX74_H_

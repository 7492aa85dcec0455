// Records of the payroll tables: one struct per table, fields in record
// order, with the type description the store and the binding scope use.
//
// Each table is listed once as an X-macro of its fields:
//   X(COLUMN, member, KIND, width)
// KIND is TEXT (Text<width>), REAL (double), LONG (int32_t), DATE, TIME or
// DECIMAL (Decimal with `width` places). The SQL column is COLUMN and the
// bound name is "<prefix>:COLUMN".
#ifndef PAYROLL_RECORDS_H_
#define PAYROLL_RECORDS_H_

#include <cstdint>

#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/export.h"
#include "payroll/field.h"
#include "payroll/text.h"

namespace payroll {

// System variables, one row.
#define PAYROLL_VSY_FIELDS(X)        \
  X(CPT_SALARIO, cpt_salario, TEXT, 10) \
  X(POL_PERIOD, pol_period, TEXT, 10)

// Profile, one row.
#define PAYROLL_PRF_FIELDS(X) \
  X(NOMBRE, nombre, TEXT, 60)  \
  X(NIT, nit, TEXT, 20)

// Payroll concepts.
#define PAYROLL_CPT_FIELDS(X)            \
  X(CODIGO, codigo, TEXT, 4)             \
  X(DESCRIPCION, descripcion, TEXT, 60)  \
  X(TIPONM, tiponm, TEXT, 1)             \
  X(PRIORIDAD, prioridad, LONG, 0)       \
  X(MARCA_1, marca_1, TEXT, 1)           \
  X(MOD_PREST, mod_prest, TEXT, 1)       \
  X(MARCA_2, marca_2, TEXT, 1)           \
  X(TIEMPO, tiempo, REAL, 0)             \
  X(VALOR, valor, REAL, 0)               \
  X(FACTOR, factor, REAL, 0)             \
  X(POL_PERIOD, pol_period, TEXT, 5)     \
  X(POL_RESTRIC, pol_restric, TEXT, 5)   \
  X(AGRUP_TRAB, agrup_trab, TEXT, 20)    \
  X(DATONM, datonm, TEXT, 20)            \
  X(ASOCIACION, asociacion, TEXT, 4)     \
  X(TABLA, tabla, TEXT, 2)

// Configuration variables of the calculation library.
#define PAYROLL_CVR_FIELDS(X)   \
  X(NOMBRE, nombre, TEXT, 30)   \
  X(AMBITO, ambito, TEXT, 20)   \
  X(GRUPO, grupo, TEXT, 10)     \
  X(CONCEPTO, concepto, TEXT, 4) \
  X(VALOR, valor, TEXT, 100)

// Employees.
#define PAYROLL_EMP_FIELDS(X)          \
  X(CODIGO, codigo, TEXT, 20)          \
  X(NOMBRE_1, nombre_1, TEXT, 60)      \
  X(NOMBRE_2, nombre_2, TEXT, 60)      \
  X(F_INGRESO, f_ingreso, DATE, 0)     \
  X(TIPO_NOM, tipo_nom, TEXT, 4)       \
  X(CLASE_NOM, clase_nom, TEXT, 4)     \
  X(REF_1, ref_1, TEXT, 20)            \
  X(ESTADO, estado, TEXT, 2)           \
  X(REF_2, ref_2, TEXT, 20)

// Salary history.
#define PAYROLL_HSL_FIELDS(X)        \
  X(EMPLEADO, empleado, TEXT, 20)    \
  X(F_VIGENCIA, f_vigencia, DATE, 0) \
  X(SALARIO, salario, REAL, 0)

// Payroll-type parameters.
#define PAYROLL_TNM_FIELDS(X)        \
  X(TIPO_NOM, tipo_nom, TEXT, 4)     \
  X(CLASE_NOM, clase_nom, TEXT, 4)   \
  X(HORAS_DIA, horas_dia, REAL, 0)   \
  X(DIAS_BASE, dias_base, REAL, 0)

// Payroll period calendar.
#define PAYROLL_CPR_FIELDS(X)              \
  X(TIPO_NOM, tipo_nom, TEXT, 4)           \
  X(CLASE_NOM, clase_nom, TEXT, 4)         \
  X(ANO, ano, TEXT, 4)                     \
  X(MES, mes, TEXT, 2)                     \
  X(PERIODO, periodo, TEXT, 2)             \
  X(F_INICIAL, f_inicial, DATE, 0)         \
  X(F_FINAL, f_final, DATE, 0)             \
  X(MES_CONTABLE, mes_contable, TEXT, 2)   \
  X(F_CIERRE, f_cierre, DATE, 0)

// Payroll types.
#define PAYROLL_NOM_FIELDS(X)             \
  X(TIPO_NOM, tipo_nom, TEXT, 4)          \
  X(CLASE_NOM, clase_nom, TEXT, 4)        \
  X(DESCRIPCION, descripcion, TEXT, 60)   \
  X(PARAMETRIZA, parametriza, TEXT, 1)    \
  X(SUMA_AJUSTE, suma_ajuste, TEXT, 1)    \
  X(POLITICA, politica, TEXT, 80)

// Payroll novelties.
#define PAYROLL_NVN_FIELDS(X)            \
  X(TIPO_NOM, tipo_nom, TEXT, 4)         \
  X(CLASE_NOM, clase_nom, TEXT, 4)       \
  X(CONSECUTIVO, consecutivo, REAL, 0)   \
  X(ENVIO, envio, TEXT, 2)               \
  X(ANO, ano, TEXT, 4)                   \
  X(MES, mes, TEXT, 2)                   \
  X(PERIODO, periodo, TEXT, 2)           \
  X(EMPLEADO, empleado, TEXT, 20)        \
  X(CONCEPTO, concepto, TEXT, 4)         \
  X(HORAS, horas, REAL, 0)               \
  X(VALOR, valor, REAL, 0)               \
  X(FECHA, fecha, DATE, 0)               \
  X(REF_1, ref_1, TEXT, 20)              \
  X(F_GRABA, f_graba, DATE, 0)           \
  X(REF_2, ref_2, TEXT, 20)

// Aggregation chains.
#define PAYROLL_CAD_FIELDS(X)          \
  X(AGRUPADOR, agrupador, TEXT, 4)     \
  X(CONCEPTO, concepto, TEXT, 4)       \
  X(PORCENTAJE, porcentaje, REAL, 0)

// Liquidation results.
#define PAYROLL_MLQ_FIELDS(X)        \
  X(TIPO_NOM, tipo_nom, TEXT, 4)     \
  X(CLASE_NOM, clase_nom, TEXT, 4)   \
  X(ANO, ano, TEXT, 4)               \
  X(MES, mes, TEXT, 2)               \
  X(PERIODO, periodo, TEXT, 2)       \
  X(EMPLEADO, empleado, TEXT, 20)    \
  X(CONCEPTO, concepto, TEXT, 4)     \
  X(VALOR, valor, REAL, 0)

// Dispatch totals.
#define PAYROLL_TEV_FIELDS(X)        \
  X(TIPO_NOM, tipo_nom, TEXT, 4)     \
  X(CLASE_NOM, clase_nom, TEXT, 4)   \
  X(ANO, ano, TEXT, 4)               \
  X(MES, mes, TEXT, 2)               \
  X(PERIODO, periodo, TEXT, 2)       \
  X(ENVIO, envio, TEXT, 2)           \
  X(HORAS, horas, REAL, 0)           \
  X(VALORES, valores, DECIMAL, 2)    \
  X(NUMERO, numero, REAL, 0)         \
  X(USUARIO, usuario, TEXT, 30)      \
  X(FECHA, fecha, DATE, 0)           \
  X(HORA, hora, TIME, 0)             \
  X(ESTADO, estado, TEXT, 1)

// The run's log, kept by the host: one row per run of the drx74 command,
// committed with the run or, when the run commits nothing, on its own.
// Outcomes: committed, dry-run, ended-without-totals, ended-at-prompt,
// refused (before the run began), lost (the database refused or lost it).
#define PAYROLL_RUN_FIELDS(X)             \
  X(TIPO_NOM, tipo_nom, TEXT, 4)          \
  X(CLASE_NOM, clase_nom, TEXT, 4)        \
  X(ANO, ano, TEXT, 4)                    \
  X(MES, mes, TEXT, 2)                    \
  X(PERIODO, periodo, TEXT, 2)            \
  X(ENVIO, envio, TEXT, 2)                \
  X(CONCEPTO, concepto, TEXT, 60)         \
  X(USUARIO, usuario, TEXT, 30)           \
  X(EQUIPO, equipo, TEXT, 64)             \
  X(PRUEBA, prueba, TEXT, 1)              \
  X(REEMPLAZA, reemplaza, TEXT, 1)        \
  X(F_INICIO, f_inicio, DATE, 0)          \
  X(H_INICIO, h_inicio, TIME, 0)          \
  X(F_FIN, f_fin, DATE, 0)                \
  X(H_FIN, h_fin, TIME, 0)                \
  X(SEGUNDOS, segundos, REAL, 0)          \
  X(RESULTADO, resultado, TEXT, 24)       \
  X(SALIDA, salida, LONG, 0)              \
  X(MOTIVO, motivo, TEXT, 40)             \
  X(DETALLE, detalle, TEXT, 250)          \
  X(EMPLEADOS, empleados, LONG, 0)        \
  X(EMPLEADOS_NETO, empleados_neto, LONG, 0) \
  X(NUMERO, numero, REAL, 0)              \
  X(VALORES, valores, DECIMAL, 2)         \
  X(HORAS, horas, REAL, 0)                \
  X(PURGADAS, purgadas, REAL, 0)          \
  X(MENSAJES, mensajes, LONG, 0)          \
  X(FATALES, fatales, LONG, 0)

// The messages of a logged run, in the order it gave them: RUN_ID is the
// run's RUN row, TIPO the kind ("no_salary", "fatal" for a fatal-error
// prompt, whose RESPUESTA is the answer given: "end" or "continue").
#define PAYROLL_RMS_FIELDS(X)        \
  X(RUN_ID, run_id, LONG, 0)         \
  X(ORDEN, orden, LONG, 0)           \
  X(TIPO, tipo, TEXT, 20)            \
  X(EMPLEADO, empleado, TEXT, 20)    \
  X(TEXTO, texto, TEXT, 250)         \
  X(TITULO, titulo, TEXT, 60)        \
  X(RESPUESTA, respuesta, TEXT, 8)

// The tables of the table set that the run opens but never reads or writes.
#define PAYROLL_GENERIC_FIELDS(X) \
  X(CODIGO, codigo, TEXT, 20)     \
  X(DESCRIPCION, descripcion, TEXT, 60)

// Every table: X(PREFIX, RecordType, FIELDS-macro). The run's log (RUN,
// RMS) comes last: schema version 3 added it, the others are version 2's.
#define PAYROLL_TABLES(X)                          \
  X(VSY, VsyRecord, PAYROLL_VSY_FIELDS)            \
  X(CPT, CptRecord, PAYROLL_CPT_FIELDS)            \
  X(CVR, CvrRecord, PAYROLL_CVR_FIELDS)            \
  X(EMP, EmpRecord, PAYROLL_EMP_FIELDS)            \
  X(HSL, HslRecord, PAYROLL_HSL_FIELDS)            \
  X(CTI, CtiRecord, PAYROLL_GENERIC_FIELDS)        \
  X(TIM, TimRecord, PAYROLL_GENERIC_FIELDS)        \
  X(TEV, TevRecord, PAYROLL_TEV_FIELDS)            \
  X(MSP, MspRecord, PAYROLL_GENERIC_FIELDS)        \
  X(CMP, CmpRecord, PAYROLL_GENERIC_FIELDS)        \
  X(LIB, LibRecord, PAYROLL_GENERIC_FIELDS)        \
  X(ACU, AcuRecord, PAYROLL_GENERIC_FIELDS)        \
  X(AHE, AheRecord, PAYROLL_GENERIC_FIELDS)        \
  X(APE, ApeRecord, PAYROLL_GENERIC_FIELDS)        \
  X(APT, AptRecord, PAYROLL_GENERIC_FIELDS)        \
  X(ASE, AseRecord, PAYROLL_GENERIC_FIELDS)        \
  X(CHE, CheRecord, PAYROLL_GENERIC_FIELDS)        \
  X(CTB, CtbRecord, PAYROLL_GENERIC_FIELDS)        \
  X(DNH, DnhRecord, PAYROLL_GENERIC_FIELDS)        \
  X(EBE, EbeRecord, PAYROLL_GENERIC_FIELDS)        \
  X(EMR, EmrRecord, PAYROLL_GENERIC_FIELDS)        \
  X(INE, IneRecord, PAYROLL_GENERIC_FIELDS)        \
  X(MGL, MglRecord, PAYROLL_GENERIC_FIELDS)        \
  X(MLQ, MlqRecord, PAYROLL_MLQ_FIELDS)            \
  X(NTU, NtuRecord, PAYROLL_GENERIC_FIELDS)        \
  X(OGR, OgrRecord, PAYROLL_GENERIC_FIELDS)        \
  X(OSA, OsaRecord, PAYROLL_GENERIC_FIELDS)        \
  X(PRF, PrfRecord, PAYROLL_PRF_FIELDS)            \
  X(REE, ReeRecord, PAYROLL_GENERIC_FIELDS)        \
  X(TAG, TagRecord, PAYROLL_GENERIC_FIELDS)        \
  X(CAD, CadRecord, PAYROLL_CAD_FIELDS)            \
  X(VAC, VacRecord, PAYROLL_GENERIC_FIELDS)        \
  X(NVN, NvnRecord, PAYROLL_NVN_FIELDS)            \
  X(NOM, NomRecord, PAYROLL_NOM_FIELDS)            \
  X(TNM, TnmRecord, PAYROLL_TNM_FIELDS)            \
  X(CPR, CprRecord, PAYROLL_CPR_FIELDS)            \
  X(RUN, RunRecord, PAYROLL_RUN_FIELDS)            \
  X(RMS, RmsRecord, PAYROLL_RMS_FIELDS)

#define PAYROLL_KIND_TYPE_TEXT(w) ::payroll::Text<w>
#define PAYROLL_KIND_TYPE_REAL(w) double
#define PAYROLL_KIND_TYPE_LONG(w) int32_t
#define PAYROLL_KIND_TYPE_DATE(w) ::payroll::Date
#define PAYROLL_KIND_TYPE_TIME(w) ::payroll::Time
#define PAYROLL_KIND_TYPE_DECIMAL(w) ::payroll::Decimal

#define PAYROLL_RECORD_MEMBER(col, member, kind, w) PAYROLL_KIND_TYPE_##kind(w) member{};
#define PAYROLL_RECORD_STRUCT(prefix, Type, FIELDS) \
  struct Type {                                     \
    FIELDS(PAYROLL_RECORD_MEMBER)                   \
    PAYROLL_DATA_API static const TableDesc& desc(); \
  };
PAYROLL_TABLES(PAYROLL_RECORD_STRUCT)
#undef PAYROLL_RECORD_STRUCT
#undef PAYROLL_RECORD_MEMBER

// Keys. Texts compare byte by byte (character-code order); equal keys of a
// non-unique key follow one another in insertion order.
namespace key {
PAYROLL_DATA_API extern const KeyDesc kCptLlave;   // CPT:CPTLLAVE  CODIGO, unique
PAYROLL_DATA_API extern const KeyDesc kCvrLlave;   // NOMBRE, AMBITO, GRUPO, CONCEPTO, unique
PAYROLL_DATA_API extern const KeyDesc kEmpCodigo;  // CODIGO, unique
PAYROLL_DATA_API extern const KeyDesc kEmpLlave2;  // EMP:EMPLLAVE2 TIPO_NOM, CLASE_NOM, CODIGO
PAYROLL_DATA_API extern const KeyDesc kHslLlave;   // EMPLEADO, F_VIGENCIA
PAYROLL_DATA_API extern const KeyDesc kTnmLlave;   // TIPO_NOM, CLASE_NOM, unique
PAYROLL_DATA_API extern const KeyDesc kCprLlave;   // TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, unique
PAYROLL_DATA_API extern const KeyDesc kNomLlave;   // NOM:NOMLLAVE TIPO_NOM, CLASE_NOM, unique
// Serves the equality terms of the novelty purge (type, class, employee).
PAYROLL_DATA_API extern const KeyDesc kNvnLlave;   // TIPO_NOM, CLASE_NOM, EMPLEADO, ANO, MES, PERIODO
PAYROLL_DATA_API extern const KeyDesc kCadLlave;   // CAD:CADLLAVE AGRUPADOR, CONCEPTO
PAYROLL_DATA_API extern const KeyDesc kMlqLlave;   // MLQ:MLQLLAVE the seven texts
// One totals row per dispatch: two runs of one dispatch cannot both commit.
PAYROLL_DATA_API extern const KeyDesc kTevLlave;   // TEV:TEVLLAVE TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, unique
PAYROLL_DATA_API extern const KeyDesc kRunLlave;   // RUN:RUNLLAVE TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO
PAYROLL_DATA_API extern const KeyDesc kRmsLlave;   // RMS:RMSLLAVE RUN_ID, ORDEN, unique
}  // namespace key

}  // namespace payroll

#endif  // PAYROLL_RECORDS_H_

// The global run context (GLO), process-wide: one instance shared by every
// thread. The host describes a run in it before calling the run's entry and
// reads the results afterwards; the run and the libraries it calls read and
// write it without locks. Member names are the globals' names in lower case:
// GLO:TIPO_NOM is glo.tipo_nom.
#ifndef PAYROLL_GLOBALS_H_
#define PAYROLL_GLOBALS_H_

#include <cstdint>
#include <string>

#include "payroll/dates.h"
#include "payroll/export.h"
#include "payroll/lists.h"
#include "payroll/text.h"

namespace payroll {

struct Globals {
  // Set by the host before the run (width-less texts: ordinary strings).
  std::string tipo_nom;     // payroll type
  std::string clase_nom;    // payroll class
  std::string ano;          // year
  std::string mes;          // month
  std::string prd;          // period within the month
  std::string envio;        // dispatch number
  std::string string;       // its first 4 characters are the run concept
  std::string usuario;      // user name
  std::string pathdll;      // folder of the policy libraries, ending with its separator
  std::string driverpegar;  // the SQL dialect's concatenation operator

  // Written by the run from the period record.
  Date f_inicial;
  Date f_final;
  Date f_cierre;
  Text<2> mes_contable;

  // Counters and totals of the novelties written.
  int32_t numero = 0;
  double horas = 0.0;
  double valores = 0.0;

  // Progress shown by the host window.
  int32_t treg = 0;     // employee passes, percent
  int32_t regcpt = 0;   // concept-chain walk, percent
  Text<160> nmbemp;     // progress text

  // Inputs of the policy library.
  int32_t n_cpt = 0;
  uint8_t wsumaju = 0;
  Text<20> e_d;
  Text<50> variablealfa;
  Text<1> tipprc;
  Text<1> tipnmn;

  // In-memory lists.
  ConceptTable tab_c;
  PolicyList tab_d;
  PolicyList tab_n;
};

PAYROLL_DATA_API extern Globals glo;

}  // namespace payroll

#endif  // PAYROLL_GLOBALS_H_

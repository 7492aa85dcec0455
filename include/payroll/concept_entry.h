// An entry of the concept table GLO:TAB_C, as policy libraries read it.
//
// The byte layout is a contract with the policy libraries: fields follow one
// another without gaps; a text of N characters takes N + 1 bytes (it is
// NUL-terminated), a fixed text N bytes, an integer 4 bytes, a real 8 bytes
// (both in the machine's byte order). The two reserved stretches are not set
// by the run.
#ifndef PAYROLL_CONCEPT_ENTRY_H_
#define PAYROLL_CONCEPT_ENTRY_H_

#include <cstddef>
#include <cstdint>

#include "payroll/text.h"

namespace payroll {

#pragma pack(push, 1)
struct TbcEntry {
  FixedText<1> tiponm;     // TBC:TIPONM, the sort key
  int32_t prioridad;       // TBC:PRIORIDAD
  FixedText<4> codigo;     // TBC:CODIGO
  Text<30> descripcion;    // TBC:DESCRIPCION
  Text<1> marca_1;         // TBC:MARCA_1
  Text<1> mod_prest;       // TBC:MOD_PREST
  Text<1> marca_2;         // TBC:MARCA_2
  double tiempo;           // TBC:TIEMPO
  double valor;            // TBC:VALOR
  double factor;           // TBC:FACTOR, a percentage
  Text<5> pol_period;      // TBC:POL_PERIOD
  char reserved_1[12];
  Text<5> pol_restric;     // TBC:POL_RESTRIC
  char reserved_2[21];
  Text<20> agrup_trab;     // TBC:AGRUP_TRAB
  Text<20> datonm;         // TBC:DATONM
  Text<4> asociacion;      // TBC:ASOCIACION
  Text<10> tabla;          // TBC:TABLA
};
#pragma pack(pop)

static_assert(offsetof(TbcEntry, tiponm) == 0);
static_assert(offsetof(TbcEntry, prioridad) == 1);
static_assert(offsetof(TbcEntry, codigo) == 5);
static_assert(offsetof(TbcEntry, descripcion) == 9);
static_assert(offsetof(TbcEntry, marca_1) == 40);
static_assert(offsetof(TbcEntry, mod_prest) == 42);
static_assert(offsetof(TbcEntry, marca_2) == 44);
static_assert(offsetof(TbcEntry, tiempo) == 46);
static_assert(offsetof(TbcEntry, valor) == 54);
static_assert(offsetof(TbcEntry, factor) == 62);
static_assert(offsetof(TbcEntry, pol_period) == 70);
static_assert(offsetof(TbcEntry, reserved_1) == 76);
static_assert(offsetof(TbcEntry, pol_restric) == 88);
static_assert(offsetof(TbcEntry, reserved_2) == 94);
static_assert(offsetof(TbcEntry, agrup_trab) == 115);
static_assert(offsetof(TbcEntry, datonm) == 136);
static_assert(offsetof(TbcEntry, asociacion) == 157);
static_assert(offsetof(TbcEntry, tabla) == 162);
static_assert(sizeof(TbcEntry) == 173);
static_assert(alignof(TbcEntry) == 1);

}  // namespace payroll

#endif  // PAYROLL_CONCEPT_ENTRY_H_

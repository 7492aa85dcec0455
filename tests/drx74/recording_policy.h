// A policy library for the tests: records what the run handed it at its
// call and, when told, leaves liquidation results and list entries behind.
//
// The test opens the library itself first (so that it stays loaded across
// the run's own open and close) and reaches its state through the exported
// getter RECORDING_POLICY_STATE_SYMBOL.
#ifndef TESTS_DRX74_RECORDING_POLICY_H_
#define TESTS_DRX74_RECORDING_POLICY_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "payroll/export.h"

namespace recording_policy {

// One MLQ row the policy appends at its call.
struct MlqRow {
  std::string tipo_nom;
  std::string clase_nom;
  std::string ano;
  std::string mes;
  std::string periodo;
  std::string empleado;
  std::string concepto;
  double valor = 0.0;
};

// What the library saw at its last call.
struct Seen {
  std::string nmbemp;  // GLO:NMBEMP
  std::string e_d;
  std::string variablealfa;
  std::string tipprc;
  std::string tipnmn;
  int32_t regcpt = -1;
  int32_t treg = -1;
  int32_t n_cpt = -1;
  int wsumaju = -1;
  size_t tab_d_size = 0;
  size_t tab_n_size = 0;
  // GLO:TAB_C, each entry as its raw bytes, in list order.
  std::vector<std::string> tab_c;
  // For each name asked about: whether BindLookup found it.
  std::map<std::string, bool> bound;
  // Rows of MLQ the library failed to append.
  int failed_appends = 0;
};

struct State {
  // Set by the test before the run.
  std::vector<MlqRow> mlq_rows;
  std::vector<std::string> names_to_look_up;
  bool fill_lists = false;  // leave entries in GLO:TAB_D and GLO:TAB_N

  // Written by the library.
  int calls = 0;
  Seen seen;

  void Reset() { *this = State(); }
};

}  // namespace recording_policy

#define RECORDING_POLICY_STATE_SYMBOL "recording_policy_state"
extern "C" PAYROLL_EXPORT recording_policy::State* recording_policy_state(void);

#endif  // TESTS_DRX74_RECORDING_POLICY_H_

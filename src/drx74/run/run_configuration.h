// What the configuration phase reads, for the run and for drx74 check: one
// routine judges the configuration, so that the two cannot disagree.
#ifndef DRX74_RUN_RUN_CONFIGURATION_H_
#define DRX74_RUN_RUN_CONFIGURATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "payroll/host/calc.h"
#include "payroll/host/run_codes.h"
#include "run/run_state.h"

namespace drx74 {

// One run setting as the configuration asked for it (O_VARCPT's arguments)
// and what it found.
struct SettingRead {
  std::string_view name;  // "Dias"
  std::string scope;      // "0101", "No", "Ag"
  std::string_view group;
  std::string concept_code;
  int flag = 0;
  std::string value;
  payroll::VariableFound found = payroll::VariableFound::kNone;
};

// What the phase read besides TLC and the CPT record.
struct ConfigurationTrace {
  bool vsy_refused = false;  // the statement on VSY was refused (fatal-error prompt)
  bool vsy_row = false;      // a row of VSY came back
  bool prf_refused = false;
  bool prf_row = false;
  bool concept_found = false;
  std::vector<SettingRead> settings;  // in the order they were asked
};

// The configuration phase without its end: the first rows of VSY and PRF,
// the run concept, TLC, the period globals (from the CPR record) and, for a
// net-pay run, the aggregator, as the run reads them, showing what the run
// shows (the fatal-error prompt of a refused statement, "Concepto No
// Ubicado"). Returns RunCode::kNone when the run may go on, otherwise why
// it ends there (kConceptNotFound, kDaysBelowOne, kNoAggregator); stops at
// that point as the run does. `trace`, when not null, receives what was
// read. Writes no table.
payroll::RunCode ReadRunConfiguration(RunState& st, ConfigurationTrace* trace);

}  // namespace drx74

#endif  // DRX74_RUN_RUN_CONFIGURATION_H_

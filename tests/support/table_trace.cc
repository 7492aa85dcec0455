/*
 * Collects table events through a registered callback that appends to events_, and the two filters
 * copy the matching entries out in recorded order, repeats included.
 */
#include "support/table_trace.h"

#include "data/table_trace.h"
#include "payroll/tables.h"

namespace payroll::test {

TableTraceRecorder::TableTraceRecorder() {
  // The callback holds `this`, so the destructor must unregister it; the views are copied into
  // owned strings.
  SetTableTrace([this](std::string_view table, std::string_view operation) {
    events_.push_back({std::string(table), std::string(operation)});
  });
}

TableTraceRecorder::~TableTraceRecorder() { SetTableTrace({}); }

std::vector<std::string> TableTraceRecorder::TablesOf(std::string_view operation) const {
  std::vector<std::string> tables;
  for (const TableEvent& e : events_) {
    if (e.operation == operation) tables.push_back(e.table);
  }
  return tables;
}

std::vector<std::string> TableTraceRecorder::OperationsOn(std::string_view table) const {
  std::vector<std::string> operations;
  for (const TableEvent& e : events_) {
    if (e.table == table) operations.push_back(e.operation);
  }
  return operations;
}

}  // namespace payroll::test

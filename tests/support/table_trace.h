// Records the table operations of the calling thread (payroll::SetTableTrace)
// while it lives.
#ifndef TESTS_SUPPORT_TABLE_TRACE_H_
#define TESTS_SUPPORT_TABLE_TRACE_H_

#include <string>
#include <string_view>
#include <vector>

namespace payroll::test {

struct TableEvent {
  std::string table;      // "EMP"
  std::string operation;  // as the data module names it ("open", "close", ...)
};

class TableTraceRecorder {
 public:
  TableTraceRecorder();   // installs itself as the thread's table trace
  ~TableTraceRecorder();  // removes it
  TableTraceRecorder(const TableTraceRecorder&) = delete;
  TableTraceRecorder& operator=(const TableTraceRecorder&) = delete;

  const std::vector<TableEvent>& events() const { return events_; }
  // The tables of the events whose operation is `operation`, in order.
  std::vector<std::string> TablesOf(std::string_view operation) const;
  // The operations recorded on one table, in order.
  std::vector<std::string> OperationsOn(std::string_view table) const;
  void Clear() { events_.clear(); }

 private:
  std::vector<TableEvent> events_;
};

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_TABLE_TRACE_H_

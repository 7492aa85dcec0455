// The table trace: a hook on the calling thread's table operations, for
// diagnostics and tests.
#ifndef PAYROLL_DATA_TABLE_TRACE_H_
#define PAYROLL_DATA_TABLE_TRACE_H_

#include <functional>
#include <string_view>

#include "payroll/export.h"

namespace payroll {

// Observes table operations of this thread (open, close, stream and the
// like; not the per-row reads and writes), called at each with the
// table's prefix and the operation's name. An empty function removes the
// observer.
using TableTrace = std::function<void(std::string_view table, std::string_view operation)>;
PAYROLL_DATA_API void SetTableTrace(TableTrace trace);

}  // namespace payroll

#endif  // PAYROLL_DATA_TABLE_TRACE_H_

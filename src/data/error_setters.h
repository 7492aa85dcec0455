// Setting the error indicator (payroll/error.h): the data module and its
// store back ends, after each table operation. Also used by the platform's
// own libraries (the calculation library clears it after a lookup that
// succeeded); not for policy libraries or hosts, which only read it.
#ifndef PAYROLL_DATA_ERROR_SETTERS_H_
#define PAYROLL_DATA_ERROR_SETTERS_H_

#include <string_view>

#include "payroll/error.h"
#include "payroll/export.h"

namespace payroll {

// The calling thread's indicator holds `code`, its text (ErrorText) and
// `driver_text` as FileError().
PAYROLL_DATA_API void SetError(int code, std::string_view driver_text = {});
// Code 0, both texts empty.
PAYROLL_DATA_API void ClearError();

// The plain part of the calling thread's indicator: its code, and whether
// its driver's text is not empty. It lives as long as the thread. The table
// operations find it once per thread (their thread's session holds it) and
// clear a code without a call.
struct ThreadErrorState {
  int code = kNoError;
  bool has_driver_text = false;
};
ThreadErrorState* ThisThreadErrorState();

// ClearError, for `e`, the calling thread's state.
inline void ClearErrorOf(ThreadErrorState* e) {
  e->code = kNoError;
  if (e->has_driver_text) ClearError();
}

}  // namespace payroll

#endif  // PAYROLL_DATA_ERROR_SETTERS_H_

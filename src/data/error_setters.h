// Setting the error indicator (payroll/error.h): the data module and its
// store back ends, after each table operation. Also used by the platform's
// own libraries (the calculation library clears it after a lookup that
// succeeded); not for policy libraries or hosts, which only read it.
#ifndef PAYROLL_DATA_ERROR_SETTERS_H_
#define PAYROLL_DATA_ERROR_SETTERS_H_

#include <string_view>

#include "payroll/export.h"

namespace payroll {

// The calling thread's indicator holds `code`, its text (ErrorText) and
// `driver_text` as FileError().
PAYROLL_DATA_API void SetError(int code, std::string_view driver_text = {});
// Code 0, both texts empty.
PAYROLL_DATA_API void ClearError();

}  // namespace payroll

#endif  // PAYROLL_DATA_ERROR_SETTERS_H_

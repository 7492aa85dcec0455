// The error indicator: set by every table operation on the calling thread,
// and read here. Only the data module sets it.
#ifndef PAYROLL_ERROR_H_
#define PAYROLL_ERROR_H_

#include <string>
#include <string_view>

#include "payroll/export.h"

namespace payroll {

// Error codes of the record store.
inline constexpr int kNoError = 0;
inline constexpr int kFileLocked = 32;      // "File Is Locked": another connection kept the lock past the wait
inline constexpr int kNoRecord = 33;        // "Record Not Available": end of a scan, no current row
inline constexpr int kRecordNotFound = 35;  // "Record Not Found": fetch by key missed
inline constexpr int kFileNotOpen = 37;     // "File Not Open"
inline constexpr int kAccessDenied = 5;     // "Access Denied": a write on a read-only table
inline constexpr int kDuplicateKey = 40;    // "Creates Duplicate Key"
inline constexpr int kDriverError = 90;     // "File System Error": see FileError()

// Code of the last operation on this thread; 0 when it succeeded.
PAYROLL_DATA_API int ErrorCode();
// Text of that code ("Record Not Found"); empty when it succeeded.
PAYROLL_DATA_API const std::string& Error();
// The database driver's own text of the last failure; empty otherwise.
PAYROLL_DATA_API const std::string& FileError();

// The text of a code ("Record Not Found" for kRecordNotFound): "" for
// kNoError, "Unknown Error" for a code not listed above.
PAYROLL_DATA_API std::string_view ErrorText(int code);

}  // namespace payroll

#endif  // PAYROLL_ERROR_H_

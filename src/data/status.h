// The outcome of a record store operation: success, or the error code and
// the driver's text that the thread's error indicator (payroll/error.h) is
// to show. The store never sets the indicator itself; its caller (the table,
// the host's database calls, the schema flow) decides what a failure means
// and puts it on the indicator, once (Report). [[nodiscard]]: a status that
// is dropped is a failure nobody saw.
#ifndef PAYROLL_DATA_STATUS_H_
#define PAYROLL_DATA_STATUS_H_

#include <string>
#include <string_view>
#include <utility>

#include "payroll/error.h"
#include "payroll/export.h"

namespace payroll {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  // A code alone (a scan's end, say) builds no text to move in.
  explicit Status(int code) : code_(code) {}
  explicit Status(int code, std::string driver_text) : code_(code), text_(std::move(driver_text)) {}

  bool ok() const { return code_ == kNoError; }
  int code() const { return code_; }
  // The driver's text ("" when the code says it all).
  const std::string& driver_text() const { return text_; }
  // The driver's text, or the code's own text when there is none.
  std::string cause() const { return text_.empty() ? std::string(ErrorText(code_)) : text_; }

 private:
  int code_ = kNoError;
  std::string text_;
};

// Puts the status on the calling thread's error indicator (cleared for a
// success); returns status.ok().
PAYROLL_DATA_API bool Report(const Status& status);

}  // namespace payroll

#endif  // PAYROLL_DATA_STATUS_H_

#include "payroll/error.h"

#include <array>
#include <string>

#include "error_setters.h"
#include "status.h"

namespace payroll {
namespace {

// The thread's last code, and whether its driver's text is not empty:
// plain values in one place, so that setting and clearing a code (every
// table operation does) finds the thread's storage once and passes no
// guard of the thread's text.
thread_local ThreadErrorState error_state;

// The thread's driver's text; empty unless has_driver_text.
std::string& DriverText() {
  thread_local std::string text;
  return text;
}

// ErrorText(code) as a string made once per code, so that setting a code
// copies no text. Never destroyed: a thread may read its last error while
// the program's statics go away.
const std::string& TextOf(int code) {
  static const auto* const texts = [] {
    auto* t = new std::array<std::string, 9>;
    const int codes[] = {kNoError, kAccessDenied, kFileLocked, kNoRecord, kRecordNotFound,
                         kFileNotOpen, kDuplicateKey, kDriverError, -1};
    for (size_t i = 0; i < t->size(); ++i) (*t)[i] = std::string(ErrorText(codes[i]));
    return t;
  }();
  switch (code) {
    case kNoError: return (*texts)[0];
    case kAccessDenied: return (*texts)[1];
    case kFileLocked: return (*texts)[2];
    case kNoRecord: return (*texts)[3];
    case kRecordNotFound: return (*texts)[4];
    case kFileNotOpen: return (*texts)[5];
    case kDuplicateKey: return (*texts)[6];
    case kDriverError: return (*texts)[7];
    default: return (*texts)[8];
  }
}

}  // namespace

ThreadErrorState* ThisThreadErrorState() { return &error_state; }

int ErrorCode() { return error_state.code; }
const std::string& Error() { return TextOf(error_state.code); }
const std::string& FileError() { return DriverText(); }

std::string_view ErrorText(int code) {
  switch (code) {
    case kNoError: return "";
    case kAccessDenied: return "Access Denied";
    case kFileLocked: return "File Is Locked";
    case kNoRecord: return "Record Not Available";
    case kRecordNotFound: return "Record Not Found";
    case kFileNotOpen: return "File Not Open";
    case kDuplicateKey: return "Creates Duplicate Key";
    case kDriverError: return "File System Error";
    default: return "Unknown Error";
  }
}

void SetError(int code, std::string_view driver_text) {
  ThreadErrorState& e = error_state;
  e.code = code;
  if (driver_text.empty() && !e.has_driver_text) return;
  DriverText() = driver_text;
  e.has_driver_text = !driver_text.empty();
}

void ClearError() {
  ThreadErrorState& e = error_state;
  e.code = kNoError;
  if (!e.has_driver_text) return;
  DriverText().clear();
  e.has_driver_text = false;
}

bool Report(const Status& status) {
  if (status.ok()) {
    ClearError();
    return true;
  }
  SetError(status.code(), status.driver_text());
  return false;
}

}  // namespace payroll

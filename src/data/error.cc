#include "payroll/error.h"

#include <string>

#include "error_setters.h"
#include "status.h"

namespace payroll {
namespace {

struct ErrorState {
  int code = kNoError;
  std::string text;  // always ErrorText(code)
  std::string driver_text;
};

ErrorState& State() {
  thread_local ErrorState state;
  return state;
}

}  // namespace

int ErrorCode() { return State().code; }
const std::string& Error() { return State().text; }
const std::string& FileError() { return State().driver_text; }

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
  ErrorState& s = State();
  // The same code again (every scan's end sets kNoRecord) keeps its text.
  if (s.code != code) {
    s.code = code;
    s.text = ErrorText(code);
  }
  s.driver_text = driver_text;
}

void ClearError() {
  ErrorState& s = State();
  s.code = kNoError;
  s.text.clear();
  s.driver_text.clear();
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

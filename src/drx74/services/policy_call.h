// The run's view of the policy library call.
#ifndef DRX74_SERVICES_POLICY_CALL_H_
#define DRX74_SERVICES_POLICY_CALL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace drx74 {

// The policy library's file name: the folder and the policy name, each
// without its trailing blanks, followed by ".dll". No separator is added:
// the folder ends with its own. Never cut: CallPolicy refuses a name longer
// than the field that holds it.
std::string PolicyFileName(std::string_view folder, std::string_view policy);

// True when `policy` names a file inside the policy folder: it holds no '/',
// no '\\' and no "..".
bool IsPlainFileName(std::string_view policy);

// Calls entry "1" of the library `file_name` (trailing blanks removed) and
// returns payroll::CallLibrary's result. A `policy` that is not a plain file
// name, or a `file_name` longer than `width` bytes (the field that holds the
// name: a cut name could name another file, outside the folder), gives
// payroll::kCallNameRefused and nothing is loaded. A library refused as
// untrusted (payroll::kCallUntrusted) leaves in `why` the entry at fault,
// the reason and the fix; `why` is emptied for every other result.
int CallPolicy(std::string_view policy, std::string_view file_name, size_t width,
               std::string* why);

}  // namespace drx74

#endif  // DRX74_SERVICES_POLICY_CALL_H_

#include "services/policy_call.h"

#include "payroll/policy.h"
#include "payroll/text.h"

namespace drx74 {

std::string PolicyFileName(std::string_view folder, std::string_view policy) {
  std::string name(payroll::TrimRight(folder));
  name += payroll::TrimRight(policy);
  name += ".dll";
  return name;
}

bool IsPlainFileName(std::string_view policy) {
  return policy.find_first_of("/\\") == std::string_view::npos &&
         policy.find("..") == std::string_view::npos;
}

int CallPolicy(std::string_view policy, std::string_view file_name) {
  // Libraries load from the policy folder only: a name that could reach
  // outside it is refused before anything is opened.
  if (!IsPlainFileName(policy)) return payroll::kCallNameRefused;
  return payroll::CallLibrary(payroll::TrimRight(file_name));
}

}  // namespace drx74

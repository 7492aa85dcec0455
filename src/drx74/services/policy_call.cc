#include "services/policy_call.h"

#include "payroll/host/library_call.h"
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

int CallPolicy(std::string_view policy, std::string_view file_name, size_t width,
               std::string* why) {
  why->clear();
  // Libraries load from the policy folder only: a name that could reach
  // outside it, or that its field could hold only cut, is refused before
  // anything is opened.
  const std::string_view name = payroll::TrimRight(file_name);
  if (!IsPlainFileName(policy) || name.size() > width) return payroll::kCallNameRefused;
  return payroll::CallLibrary(name, why);
}

}  // namespace drx74

/*
 * Resolves field names to the memory of open records through a per-thread stack of scopes.
 * BindRecord fills the innermost scope, and BindLookup searches from there outwards.
 */
#include "payroll/binding.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace payroll {
namespace {

struct Scope {
  uint8_t flag;
  std::unordered_map<std::string, BoundField> names;
};

std::vector<Scope>& Scopes() {
  thread_local std::vector<Scope> scopes;
  return scopes;
}

}  // namespace

void BindOpen(uint8_t flag) { Scopes().push_back(Scope{flag, {}}); }

void BindRecord(TableBase& table) {
  auto& scopes = Scopes();
  if (scopes.empty()) return;
  const TableDesc& d = table.desc();
  char* rec = static_cast<char*>(table.record());
  for (int i = 0; i < d.field_count; ++i) {
    const FieldDesc& f = d.fields[i];
    // The binding points into the record itself, so a lookup sees its current contents. A repeated
    // name in one scope takes the later record's field.
    scopes.back().names[f.name] = BoundField{&f, rec + f.offset};
  }
}

std::optional<BoundField> BindLookup(std::string_view name) {
  auto& scopes = Scopes();
  const std::string key(name);
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    auto found = it->names.find(key);
    if (found != it->names.end()) return found->second;
    // Tested after the search, so an isolated scope's own names are still found.
    if (it->flag == kBindIsolated) break;
  }
  return std::nullopt;
}

void BindClose() {
  auto& scopes = Scopes();
  if (!scopes.empty()) scopes.pop_back();
}

}  // namespace payroll

// In-memory sorted lists of the global context (GLO:TAB_C, GLO:TAB_D,
// GLO:TAB_N). Add inserts an entry at its place in ascending key order; an
// entry whose key equals existing ones goes after them.
#ifndef PAYROLL_LISTS_H_
#define PAYROLL_LISTS_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "payroll/concept_entry.h"

namespace payroll {

template <typename Entry, typename KeyOf>
class SortedList {
 public:
  void Free() { entries_.clear(); }
  void Add(const Entry& entry) {
    const auto key = KeyOf{}(entry);
    auto at = std::upper_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& k, const Entry& e) { return k < KeyOf{}(e); });
    entries_.insert(at, entry);
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& operator[](size_t i) const { return entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// The concept table, by TBC:TIPONM in character-code order.
struct TbcKey {
  unsigned char operator()(const TbcEntry& e) const {
    return static_cast<unsigned char>(e.tiponm.data_[0]);
  }
};
using ConceptTable = SortedList<TbcEntry, TbcKey>;

// An entry of the policy libraries' own lists: a key and its data.
struct PolicyListEntry {
  std::string key;
  std::string data;
};
struct PolicyListKey {
  const std::string& operator()(const PolicyListEntry& e) const { return e.key; }
};
using PolicyList = SortedList<PolicyListEntry, PolicyListKey>;

}  // namespace payroll

#endif  // PAYROLL_LISTS_H_

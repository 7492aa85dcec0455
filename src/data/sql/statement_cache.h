// The statements a connection keeps for installed SQL (Store::Query), by
// their text: at most a fixed number, the least recently used dropped first.
// Each driver keeps its own engine's entry (a prepared statement and what
// it knows of its columns). One connection's, on its thread.
#ifndef PAYROLL_DATA_SQL_STATEMENT_CACHE_H_
#define PAYROLL_DATA_SQL_STATEMENT_CACHE_H_

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace payroll {

template <typename Entry>
class StatementCache {
 public:
  explicit StatementCache(size_t capacity) : capacity_(capacity) {}

  // The entry of `text`, now the most recently used; nullptr when there is
  // none.
  Entry* Find(const std::string& text) {
    auto found = entries_.find(text);
    if (found == entries_.end()) return nullptr;
    lru_.splice(lru_.begin(), lru_, found->second.second);
    return &found->second.first;
  }

  // The entry of `text` as it is, without using it; nullptr when none.
  Entry* Peek(const std::string& text) {
    auto found = entries_.find(text);
    return found == entries_.end() ? nullptr : &found->second.first;
  }

  // Keeps `entry` under `text`, in place of one kept there, as the most
  // recently used; then drops the least recently used entries past the
  // capacity, each handed to `drop` (which must not use the cache) before
  // it goes. The entry kept stays valid until it is dropped or erased.
  template <typename Drop>
  Entry& Put(const std::string& text, Entry entry, Drop&& drop) {
    Erase(text);
    lru_.push_front(text);
    auto [it, inserted] = entries_.emplace(text, std::make_pair(std::move(entry), lru_.begin()));
    (void)inserted;
    while (entries_.size() > capacity_) {
      auto old = entries_.find(lru_.back());
      drop(old->second.first);
      entries_.erase(old);
      lru_.pop_back();
    }
    return it->second.first;
  }

  void Erase(const std::string& text) {
    auto found = entries_.find(text);
    if (found == entries_.end()) return;
    lru_.erase(found->second.second);
    entries_.erase(found);
  }

  void Clear() {
    entries_.clear();
    lru_.clear();
  }

 private:
  size_t capacity_;
  std::list<std::string> lru_;  // texts, the most recently used first
  std::unordered_map<std::string, std::pair<Entry, std::list<std::string>::iterator>> entries_;
};

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_STATEMENT_CACHE_H_

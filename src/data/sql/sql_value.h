// SQL values as the record store binds and compares them, and the engines'
// order of them: NULL, then numbers, then texts byte by byte (SQLite's
// order, and PostgreSQL's for "C"-collated texts).
#ifndef PAYROLL_DATA_SQL_SQL_VALUE_H_
#define PAYROLL_DATA_SQL_SQL_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace payroll {

// A copy of one SQL value: a key value as stored, or one taken from a record.
struct SqlValue {
  enum Type : uint8_t { kNull, kInteger, kReal, kText };
  Type type = kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;

  static SqlValue Text(std::string_view text) {
    SqlValue v;
    v.type = kText;
    v.s.assign(text.data(), text.size());
    return v;
  }
  static SqlValue Integer(int64_t n) {
    SqlValue v;
    v.type = kInteger;
    v.i = n;
    return v;
  }
  static SqlValue Real(double x) {
    SqlValue v;
    v.type = kReal;
    v.d = x;
    return v;
  }
};

using SqlKey = std::vector<SqlValue>;

// One SQL value without a copy of its text: valid while what `s` points
// into is.
struct ValueView {
  SqlValue::Type type = SqlValue::kNull;
  int64_t i = 0;
  double d = 0;
  std::string_view s;

  static ValueView Of(const SqlValue& v) { return {v.type, v.i, v.d, v.s}; }
  static ValueView Text(std::string_view text) { return {SqlValue::kText, 0, 0, text}; }
  static ValueView Integer(int64_t n) { return {SqlValue::kInteger, n, 0, {}}; }
  static ValueView Real(double x) { return {SqlValue::kReal, 0, x, {}}; }
};

// The engines' order of two values of different or equal kinds: -1, 0 or 1.
inline int CompareViews(const ValueView& a, const ValueView& b) {
  auto rank = [](SqlValue::Type type) {
    return type == SqlValue::kNull ? 0 : type == SqlValue::kText ? 2 : 1;
  };
  const int ra = rank(a.type), rb = rank(b.type);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    if (a.type == SqlValue::kInteger && b.type == SqlValue::kInteger) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    const double x = a.type == SqlValue::kInteger ? static_cast<double>(a.i) : a.d;
    const double y = b.type == SqlValue::kInteger ? static_cast<double>(b.i) : b.d;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const int c = a.s.compare(b.s);  // bytes as unsigned, like memcmp
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

inline int CompareValues(const SqlValue& a, const SqlValue& b) {
  return CompareViews(ValueView::Of(a), ValueView::Of(b));
}

inline bool operator==(const SqlValue& a, const SqlValue& b) {
  return a.type == b.type && CompareValues(a, b) == 0;
}

// The order of two keys' values, over the values both have.
inline int CompareKeys(const SqlKey& a, const SqlKey& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (int c = CompareValues(a[i], b[i]); c != 0) return c;
  return 0;
}

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_SQL_VALUE_H_

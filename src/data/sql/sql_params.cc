#include "sql/sql_params.h"

#include <array>
#include <cstring>

namespace payroll {
namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The characters that may begin something other than plain statement text:
// a literal, a quoted identifier, a comment, a cast or a parameter. A run
// of other characters is copied as it stands, in one piece.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  for (unsigned char c : std::string_view("'\"`[-/:?@$")) special[c] = true;
  return special;
}();

bool IsSpecial(char c) { return kSpecial[static_cast<unsigned char>(c)]; }

// The n bytes at a and at b are the same (none when n is 0, whatever a and b).
bool SameBytes(const char* a, const char* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// The same for a literal's few bytes, compared in line.
bool SameFewBytes(const char* a, const char* b, size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

void Unchanged(std::string_view sql, ParameterizedSql* out) {
  out->text.assign(sql);
  out->values.clear();
}

void AppendPlaceholder(PlaceholderStyle style, size_t n, std::string* text) {
  if (style == PlaceholderStyle::kQuestion) {
    text->push_back('?');
    return;
  }
  char digits[20];
  size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  text->push_back('$');
  while (d > 0) text->push_back(digits[--d]);
}

// Reads the literal whose opening quote is at `open` into `value` (a
// doubled quote is one quote); the position of its closing quote, or npos
// when the literal is not terminated.
size_t ReadLiteral(std::string_view sql, size_t open, std::string* value) {
  value->clear();
  size_t j = open + 1;
  for (;;) {
    const size_t quote = sql.find('\'', j);
    if (quote == std::string_view::npos) return quote;
    value->append(sql.substr(j, quote - j));
    if (quote + 1 < sql.size() && sql[quote + 1] == '\'') {
      value->push_back('\'');
      j = quote + 2;
      continue;
    }
    return quote;
  }
}

// ParameterizeLiterals into `out`; with `literals`, where each literal
// opens and where it ends (past its closing quote), in pairs. False when
// the statement is returned unchanged.
bool Parse(std::string_view sql, PlaceholderStyle style, ParameterizedSql* out, std::vector<size_t>* literals) {
  if (literals != nullptr) literals->clear();
  std::string& text = out->text;
  std::vector<std::string>& values = out->values;
  text.clear();
  text.reserve(sql.size());
  size_t count = 0;  // the values found; the vector's strings past it are spare
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    size_t plain = i;
    while (plain < n && !IsSpecial(sql[plain])) ++plain;
    if (plain > i) {
      text.append(sql.substr(i, plain - i));
      i = plain;
      if (i == n) break;
    }
    const char c = sql[i];
    if (c == '\'') {
      if (i > 0 && IsWordChar(sql[i - 1])) return Unchanged(sql, out), false;  // X'..' and the like
      if (count == values.size()) values.emplace_back();
      const size_t j = ReadLiteral(sql, i, &values[count]);
      if (j == std::string_view::npos) return Unchanged(sql, out), false;
      ++count;
      if (literals != nullptr) {
        literals->push_back(i);
        literals->push_back(j + 1);
      }
      AppendPlaceholder(style, count, &text);
      // A word right after the literal ("'x'AND") stays a word of its own:
      // "$1AND" is no parameter, "?1" another one.
      if (j + 1 < n && IsWordChar(sql[j + 1])) text.push_back(' ');
      i = j + 1;
    } else if (c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t j = sql.find(close, i + 1);
      if (j == std::string_view::npos) return Unchanged(sql, out), false;
      text.append(sql.substr(i, j + 1 - i));
      i = j + 1;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t j = sql.find('\n', i);
      if (j == std::string_view::npos) j = n;
      text.append(sql.substr(i, j - i));
      i = j;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      j = j == std::string_view::npos ? n : j + 2;
      text.append(sql.substr(i, j - i));
      i = j;
    } else if (style == PlaceholderStyle::kDollar && c == ':' && i + 1 < n && sql[i + 1] == ':') {
      text.append("::");
      i += 2;
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      return Unchanged(sql, out), false;  // the statement has parameters of its own
    } else {
      text.push_back(c);  // a "-" or "/" that begins no comment
      ++i;
    }
  }
  values.resize(count);
  return true;
}

}  // namespace

void ParameterizeLiterals(std::string_view sql, PlaceholderStyle style, ParameterizedSql* out) {
  Parse(sql, style, out, nullptr);
}

ParameterizedSql ParameterizeLiterals(std::string_view sql, PlaceholderStyle style) {
  ParameterizedSql out;
  ParameterizeLiterals(sql, style, &out);
  return out;
}

bool LiteralParameterizer::SameShape(std::string_view sql) {
  if (!shaped_) return false;
  plain_.resize(out_.values.size());
  const size_t n = sql.size();
  size_t at = 0;    // in sql
  size_t last = 0;  // in last_
  for (size_t k = 0; k < literals_.size(); k += 2) {
    // The text before the literal, as it stood, then the literal's quote.
    const size_t before = literals_[k] - last;
    if (n - at < before + 1 || !SameBytes(sql.data() + at, last_.data() + last, before)) return false;
    at += before;
    if (sql[at] != '\'') return false;
    std::string& value = out_.values[k / 2];
    // The value held, quoted as it stands: its quote closes the literal
    // there unless a quote follows (then the literal goes on).
    const size_t close = at + 1 + value.size();
    if (plain_[k / 2] && close < n && sql[close] == '\'' && (close + 1 == n || sql[close + 1] != '\'') &&
        SameFewBytes(sql.data() + at + 1, value.data(), value.size())) {
      at = close + 1;
    } else {
      const size_t j = ReadLiteral(sql, at, &value);
      if (j == std::string_view::npos) return false;
      plain_[k / 2] = j - at - 1 == value.size();
      at = j + 1;
    }
    last = literals_[k + 1];
  }
  return n - at == last_.size() - last && SameBytes(sql.data() + at, last_.data() + last, n - at);
}

const ParameterizedSql& LiteralParameterizer::Parameterize(std::string_view sql) {
  same_shape_ = SameShape(sql);
  if (same_shape_) return out_;
  shaped_ = Parse(sql, style_, &out_, &literals_);
  last_.assign(sql);
  plain_.assign(out_.values.size(), 0);
  if (shaped_)
    for (size_t k = 0; k + 1 < literals_.size(); k += 2)
      plain_[k / 2] = literals_[k + 1] - literals_[k] - 2 == out_.values[k / 2].size();
  return out_;
}

}  // namespace payroll

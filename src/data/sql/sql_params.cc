#include "sql/sql_params.h"

namespace payroll {
namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

ParameterizedSql Unchanged(std::string_view sql) { return {std::string(sql), {}}; }

}  // namespace

ParameterizedSql ParameterizeLiterals(std::string_view sql, PlaceholderStyle style) {
  ParameterizedSql out;
  out.text.reserve(sql.size());
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    if (c == '\'') {
      if (i > 0 && IsWordChar(sql[i - 1])) return Unchanged(sql);  // X'..' and the like
      std::string value;
      size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        if (sql[j] == '\'') {
          if (j + 1 < n && sql[j + 1] == '\'') {
            value.push_back('\'');
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        value.push_back(sql[j++]);
      }
      if (!closed) return Unchanged(sql);
      out.values.push_back(std::move(value));
      if (style == PlaceholderStyle::kDollar) {
        out.text.push_back('$');
        out.text += std::to_string(out.values.size());
      } else {
        out.text.push_back('?');
      }
      // A word right after the literal ("'x'AND") stays a word of its own:
      // "$1AND" is no parameter, "?1" another one.
      if (j + 1 < n && IsWordChar(sql[j + 1])) out.text.push_back(' ');
      i = j + 1;
    } else if (c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n && sql[j] != close) ++j;
      if (j >= n) return Unchanged(sql);
      out.text.append(sql.substr(i, j + 1 - i));
      i = j + 1;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t j = sql.find('\n', i);
      if (j == std::string_view::npos) j = n;
      out.text.append(sql.substr(i, j - i));
      i = j;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      j = j == std::string_view::npos ? n : j + 2;
      out.text.append(sql.substr(i, j - i));
      i = j;
    } else if (style == PlaceholderStyle::kDollar && c == ':' && i + 1 < n && sql[i + 1] == ':') {
      out.text.append("::");
      i += 2;
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      return Unchanged(sql);  // the statement has parameters of its own
    } else {
      out.text.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace payroll

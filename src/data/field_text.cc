/*
 * Converts single record fields to and from text by way of the drivers' own codec, so that text
 * follows the same rules as stored values. FieldAsText lets EncodeField write into a small sink;
 * FieldFromText poses as a driver column that DecodeField reads.
 */
#include "payroll/host/field_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "sql/field_codec.h"
#include "sql/schema_sql.h"

namespace payroll {

void FieldAsText(const FieldDesc& f, const void* record, std::string* out) {
  // The stored value, as the drivers send it; numbers in text here.
  struct Sink {
    std::string* out;
    void Text(std::string_view v, bool /*in_record*/) { out->assign(v); }
    void Real(double v) {
      // The longest fixed-point form of a finite double (5e-324) takes 326
      // bytes.
      char buf[400];
      // Without a precision, to_chars writes the fewest digits that read back as the same double,
      // and the fixed format avoids an exponent: 0.1 gives 0.1.
      const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
      out->assign(buf, ec == std::errc() ? end : buf);
    }
    void Integer(int64_t v) {
      char buf[24];
      const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
      out->assign(buf, ec == std::errc() ? end : buf);
    }
  } sink{out};
  EncodeField(f, record, sink);
}

namespace {

// One value as a driver's column hands it to DecodeField.
struct TextColumn {
  // Starts as NULL, so a default TextColumn resets a field when decoded.
  StoredType type = StoredType::kNull;
  std::string_view text;
  double real = 0;
  int64_t integer = 0;
  StoredType Type() const { return type; }
  std::string_view Text() const { return text; }
  double Real() const { return real; }
  int64_t Integer() const { return integer; }
};

}  // namespace

bool FieldFromText(const FieldDesc& f, std::string_view text, void* record) {
  TextColumn c;
  if (text.empty()) {
    DecodeField(c, f, record);  // NULL: blank, zero, the empty date or time
    return true;
  }
  const char* end = text.data() + text.size();
  switch (f.kind) {
    case FieldKind::kLong: {
      const auto [p, ec] = std::from_chars(text.data(), end, c.integer);
      // The whole text must be the number: 12x stops at x and is refused. The field is then reset
      // as for NULL, so a refused number does not leave the old value behind.
      if (ec != std::errc() || p != end) {
        DecodeField(TextColumn{}, f, record);
        return false;
      }
      c.type = StoredType::kInteger;
      break;
    }
    case FieldKind::kReal: {
      const auto [p, ec] = std::from_chars(text.data(), end, c.real, std::chars_format::general);
      // from_chars also accepts inf and nan, which are refused here.
      if (ec != std::errc() || p != end || !std::isfinite(c.real)) {
        DecodeField(TextColumn{}, f, record);
        return false;
      }
      c.type = StoredType::kReal;
      break;
    }
    default:
      c.type = StoredType::kText;
      c.text = text;
      break;
  }
  DecodeField(c, f, record);
  // Checked after decoding, so on false the record has already been written.
  return StoredAsInRecord(c, f, record);
}

std::string FieldRule(const TableDesc& t, const FieldDesc& f) {
  // The PostgreSQL rule wins; the SQLite one is used only where that is empty.
  std::string rule = ColumnRule(t, f, SqlDialect::kPostgres);
  return rule.empty() ? ColumnRule(t, f, SqlDialect::kSqlite) : rule;
}

}  // namespace payroll

#include "sql/field_codec.h"

#include <cstdint>
#include <cstring>

#include "payroll/decimal.h"
#include "payroll/text.h"

namespace payroll {

size_t FormatDateTo(Date d, char* buf) {
  if (d.empty() || d.day < 0) return 0;
  const YearMonthDay p = SplitDate(d);
  if (p.year < 0 || p.year > 9999) {
    const std::string s = FormatDate(d);
    const size_t n = s.size() < 10 ? s.size() : 10;
    std::memcpy(buf, s.data(), n);
    return n;
  }
  const unsigned y = static_cast<unsigned>(p.year);
  buf[0] = static_cast<char>('0' + y / 1000);
  buf[1] = static_cast<char>('0' + y / 100 % 10);
  buf[2] = static_cast<char>('0' + y / 10 % 10);
  buf[3] = static_cast<char>('0' + y % 10);
  buf[4] = '-';
  buf[5] = static_cast<char>('0' + p.month / 10);
  buf[6] = static_cast<char>('0' + p.month % 10);
  buf[7] = '-';
  buf[8] = static_cast<char>('0' + p.day / 10);
  buf[9] = static_cast<char>('0' + p.day % 10);
  return 10;
}

std::string_view TextFieldValue(const FieldDesc& f, const void* record) {
  const char* p = static_cast<const char*>(record) + f.offset;
  return TrimRight(std::string_view(p, ::strnlen(p, static_cast<size_t>(f.width))));
}

namespace {

// EncodeField's sink of FieldValue.
struct ValueSink {
  SqlValue Text(std::string_view v, bool /*in_record*/) { return SqlValue::Text(v); }
  SqlValue Real(double v) { return SqlValue::Real(v); }
  SqlValue Integer(int64_t v) { return SqlValue::Integer(v); }
};

}  // namespace

SqlValue FieldValue(const FieldDesc& f, const void* record) {
  ValueSink sink;
  return EncodeField(f, record, sink);
}

SqlKey KeyOfRecord(const KeyDesc& key, const void* record) {
  SqlKey k;
  k.reserve(static_cast<size_t>(key.field_count));
  for (int i = 0; i < key.field_count; ++i) k.push_back(FieldValue(key.table->fields[key.fields[i]], record));
  return k;
}

namespace {

// EncodeField's sink of KeyOfRecordInto: overwrites a value, reusing the
// room of its text.
struct IntoSink {
  SqlValue& v;
  void Text(std::string_view text, bool /*in_record*/) {
    v.type = SqlValue::kText;
    v.s.assign(text.data(), text.size());
  }
  void Real(double x) {
    v.type = SqlValue::kReal;
    v.d = x;
    v.s.clear();
  }
  void Integer(int64_t n) {
    v.type = SqlValue::kInteger;
    v.i = n;
    v.s.clear();
  }
};

}  // namespace

void KeyOfRecordInto(const KeyDesc& key, const void* record, SqlKey* out) {
  out->resize(static_cast<size_t>(key.field_count));
  for (int i = 0; i < key.field_count; ++i) {
    IntoSink sink{(*out)[static_cast<size_t>(i)]};
    EncodeField(key.table->fields[key.fields[i]], record, sink);
  }
}

namespace {

// EncodeField's sink of FetchCacheKeyOfRecord: appends what FetchCacheKey
// appends for the value.
struct CacheKeySink {
  std::string& out;
  void Text(std::string_view v, bool /*in_record*/) {
    out.push_back(static_cast<char>(SqlValue::kText));
    const uint32_t n = static_cast<uint32_t>(v.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(v);
  }
  void Real(double v) {
    out.push_back(static_cast<char>(SqlValue::kReal));
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void Integer(int64_t v) {
    out.push_back(static_cast<char>(SqlValue::kInteger));
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
};

}  // namespace

std::string FetchCacheKeyOfRecord(const KeyDesc& key, const void* record) {
  std::string out;
  CacheKeySink sink{out};
  for (int i = 0; i < key.field_count; ++i) EncodeField(key.table->fields[key.fields[i]], record, sink);
  return out;
}

std::string FetchCacheKey(const SqlKey& k) {
  std::string out;
  for (const SqlValue& v : k) {
    out.push_back(static_cast<char>(v.type));
    if (v.type == SqlValue::kText) {
      const uint32_t n = static_cast<uint32_t>(v.s.size());
      out.append(reinterpret_cast<const char*>(&n), sizeof n);
      out.append(v.s);
    } else if (v.type == SqlValue::kInteger) {
      out.append(reinterpret_cast<const char*>(&v.i), sizeof v.i);
    } else if (v.type == SqlValue::kReal) {
      out.append(reinterpret_cast<const char*>(&v.d), sizeof v.d);
    }
  }
  return out;
}

}  // namespace payroll

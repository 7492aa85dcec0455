#include "payroll/host/field_text.h"

#include <charconv>

#include "sql/field_codec.h"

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

}  // namespace payroll

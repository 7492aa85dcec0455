// The progress text of the employee a pass is at (GLO:NMBEMP).
#ifndef DRX74_RUN_PROGRESS_TEXT_H_
#define DRX74_RUN_PROGRESS_TEXT_H_

#include <cstring>
#include <string_view>

#include "payroll/globals.h"
#include "payroll/records.h"
#include "payroll/text.h"

namespace drx74 {

// Sets GLO:NMBEMP to "<lead><given names> <surnames>", each name without
// its trailing blanks, cut to the field's width. `lead` ("Generando ") is at
// most 40 characters. Built in place: no allocation per employee.
inline void SetProgressText(std::string_view lead, const payroll::EmpRecord& emp) {
  char buf[40 + decltype(emp.nombre_1)::kWidth + 1 + decltype(emp.nombre_2)::kWidth];
  size_t n = 0;
  const auto put = [&](std::string_view s) {
    std::memcpy(buf + n, s.data(), s.size());
    n += s.size();
  };
  put(lead.substr(0, 40));
  put(payroll::TrimRight(emp.nombre_1));
  put(" ");
  put(payroll::TrimRight(emp.nombre_2));
  payroll::glo.nmbemp = std::string_view(buf, n);
}

}  // namespace drx74

#endif  // DRX74_RUN_PROGRESS_TEXT_H_

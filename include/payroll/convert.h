// Text-to-number conversion, one rule for the whole system:
// leading and trailing blanks are allowed; then an optional sign ('+' or
// '-'), digits, and an optional fraction ('.' followed by digits; at least
// one digit in all). Anything else converts to 0.
#ifndef PAYROLL_CONVERT_H_
#define PAYROLL_CONVERT_H_

#include <cstdint>
#include <string_view>

#include "payroll/export.h"

namespace payroll {

// The number a text holds, 0 when it holds none.
PAYROLL_DATA_API double TextToReal(std::string_view text);
// The number with its fraction dropped (toward zero); values outside the
// 32-bit range saturate at its ends.
PAYROLL_DATA_API int32_t TextToInt32(std::string_view text);
// The low 8 bits of TextToInt32.
PAYROLL_DATA_API uint8_t TextToByte(std::string_view text);

}  // namespace payroll

#endif  // PAYROLL_CONVERT_H_

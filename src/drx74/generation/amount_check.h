// The check of an amount before a run writes it into a novelty or the
// dispatch totals row: NaN, an infinity or a magnitude above
// payroll::kMaxAmount is never written (it would reach the table as "inf",
// as a saturated decimal or without its cents).
#ifndef DRX74_GENERATION_AMOUNT_CHECK_H_
#define DRX74_GENERATION_AMOUNT_CHECK_H_

#include <string>
#include <string_view>

namespace drx74 {

// Empty when `value` can be written (payroll::IsAmount); otherwise `what`,
// the value in its shortest exact form and why it cannot be: "valor inf no
// es un numero finito", "valor nan no es un numero finito", "valor 1e+300
// excede el maximo de 9999999999999.99".
std::string AmountProblem(std::string_view what, double value);

// A novelty's value as the writer stores it: rounded to the unit TLC:REDONDEO
// names ("1", "10", "100", "1000"; another text leaves it as it is), in
// decimal arithmetic, halves away from zero. A value that is no amount stays
// as it is. Defined with the writer.
double RoundedNoveltyValue(double value, std::string_view redondeo);

}  // namespace drx74

#endif  // DRX74_GENERATION_AMOUNT_CHECK_H_

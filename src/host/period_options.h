// The period and dispatch of run, report and remove, from their options.
#ifndef DRX74_HOST_PERIOD_OPTIONS_H_
#define DRX74_HOST_PERIOD_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>

#include "arguments.h"
#include "dispatch.h"

namespace host {

// Reads --type, --class, --year, --month, --period and --dispatch into
// *period and *envio (nullopt when --dispatch was not given), a lone digit
// of month, period and dispatch taken with a leading zero (PadLoneDigit),
// and checks them. On a value that is refused, complains as `command`, points at its
// help and returns false.
[[nodiscard]] bool ReadPeriodOptions(std::string_view command, const Options& options,
                                     PeriodKey* period, std::optional<std::string>* envio);

}  // namespace host

#endif  // DRX74_HOST_PERIOD_OPTIONS_H_

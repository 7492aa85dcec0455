/*
 * Reads the period and dispatch options, pads lone digits and only then checks the results, so the
 * checks see the values that the command will use. The first refusal ends it with a usage message.
 */
#include "period_options.h"

#include "commands.h"

namespace host {

bool ReadPeriodOptions(std::string_view command, const Options& options, PeriodKey* period,
                       std::optional<std::string>* envio) {
  *period = PeriodKey{options.Get("type"), options.Get("class"), options.Get("year"),
                      PadLoneDigit(options.Get("month")), PadLoneDigit(options.Get("period"))};
  envio->reset();
  if (options.Has("dispatch")) *envio = PadLoneDigit(options.Get("dispatch"));
  struct Check {
    const char* option;
    std::string reason;
  };
  // An empty reason means accepted, which is also how an absent --dispatch passes.
  const Check checks[] = {
      {"--type", CheckCode(period->tipo_nom, 4)},
      {"--class", CheckCode(period->clase_nom, 4)},
      {"--year", CheckYear(period->ano)},
      {"--month", CheckMonth(period->mes)},
      {"--period", CheckCode(period->periodo, 2)},
      {"--dispatch", *envio ? CheckCode(**envio, 2) : std::string()},
  };
  for (const Check& c : checks) {
    if (!c.reason.empty()) {
      // Skipping the two dashes turns "--month" into the option's name; the message quotes the
      // value as typed, before padding.
      UsageError(command, std::string(c.option) + " " + c.reason + " (got \"" +
                              options.Get(c.option + 2) + "\")");
      return false;
    }
  }
  return true;
}

}  // namespace host

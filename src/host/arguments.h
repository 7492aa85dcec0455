// Command-line options of the drx74 subcommands: "--name value" or
// "--name=value" for options with a value, "--name" for switches, and "-x"
// for an option that has a short name.
#ifndef DRX74_HOST_ARGUMENTS_H_
#define DRX74_HOST_ARGUMENTS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One option of a command, with the texts that --help, the man page and the
// bash completion show of it (see command_table.h).
struct OptionSpec {
  std::string_view name;   // long name, without the leading "--"
  char short_name;         // "-x" for it; '\0' when it has none
  std::string_view value;  // placeholder of its value ("FILE"); empty for a switch.
                           // "FILE" and "DIR" complete file and folder names,
                           // "a|b" completes its words.
  bool required;
  std::string_view help;   // what it does, one paragraph
  std::string_view env;    // environment variable giving its value when the
                           // option is absent; empty when none
  bool takes_value() const { return !value.empty(); }
};

class Options {
 public:
  // Parses args (the words after the subcommand) against specs. Up to
  // `max_operands` words that are no option ("-" alone is one) are taken,
  // in order, as operands() wherever they stand; any more is refused. On
  // failure returns nullopt and sets *error to a one-line reason. "--help" and "-h"
  // are recognised anywhere and reported through help(); then nothing is
  // required. An absent option with an `env` takes that variable's value
  // when the variable is set and not empty.
  static std::optional<Options> Parse(const std::vector<std::string>& args,
                                      const std::vector<OptionSpec>& specs,
                                      std::string* error, size_t max_operands = 0);

  bool help() const { return help_; }
  // The words that are no option, in the order given.
  const std::vector<std::string>& operands() const { return operands_; }
  bool Has(std::string_view name) const;
  // The option's value, or fallback when it was not given.
  std::string Get(std::string_view name, std::string_view fallback = {}) const;

 private:
  bool help_ = false;
  std::vector<std::string> operands_;
  std::map<std::string, std::string, std::less<>> values_;
};

// Validation of a run's selection values; each returns an empty text when
// the value is acceptable, else the reason it is not.
//
// A code: 1 to max_width bytes (the width of the field that holds it, so
// that it is never cut; "ñ" takes 2), UTF-8, no blank or control character.
std::string CheckCode(std::string_view value, size_t max_width);
// A free text (a user name, a concept): not empty, UTF-8, no control
// character. Its field may cut it, at a whole character.
std::string CheckText(std::string_view value);
std::string CheckYear(std::string_view value);                    // four digits
std::string CheckMonth(std::string_view value);                   // "01".."12"

// Month, period and dispatch are two-character fields: a lone digit stands
// for the same value with a leading zero ("1" is "01"), so that "--dispatch
// 1" and "--dispatch 01" name one dispatch. Every command that takes them
// passes each through this before checking it; any other value comes back
// unchanged.
std::string PadLoneDigit(std::string_view value);

}  // namespace host

#endif  // DRX74_HOST_ARGUMENTS_H_

/*
 * Turns the words of a command line into a map of option values and judges single values.
 * Options::Parse walks the words once, then fills gaps from environment variables, then looks for
 * missing required options; that order lets a variable satisfy a requirement. Values are stored as
 * text and not judged there: the caller passes them to the Check functions, which answer with an
 * empty text or the reason for refusal.
 */
#include "arguments.h"

#include <cctype>
#include <cstdlib>

#include "payroll/text.h"

namespace host {

namespace {

const OptionSpec* FindSpec(const std::vector<OptionSpec>& specs, std::string_view name) {
  for (const OptionSpec& option : specs) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
  for (const OptionSpec& option : specs) {
    // Options without a short name are skipped, so '\0' never counts as a name.
    if (option.short_name != '\0' && option.short_name == name) return &option;
  }
  return nullptr;
}

}  // namespace

std::optional<Options> Options::Parse(const std::vector<std::string>& args,
                                      const std::vector<OptionSpec>& specs,
                                      std::string* error, size_t max_operands) {
  Options out;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view word = args[i];
    // Parsing goes on after the help word, so a wrong option later in the line is still an error.
    if (word == "--help" || word == "-h") {
      out.help_ = true;
      continue;
    }
    const OptionSpec* option = nullptr;
    std::optional<std::string> value;
    if (word.size() == 2 && word[0] == '-' && word[1] != '-') {
      option = FindShort(specs, word[1]);
      if (option == nullptr) {
        *error = "unknown option " + std::string(word);
        return std::nullopt;
      }
    } else if (word.size() >= 3 && word.substr(0, 2) == "--") {
      std::string_view name = word.substr(2);
      if (size_t eq = name.find('='); eq != std::string_view::npos) {
        // An empty value after '=' still counts as given: "--name=" stores "", while a switch
        // written that way is refused.
        value = std::string(name.substr(eq + 1));
        name = name.substr(0, eq);
      }
      option = FindSpec(specs, name);
      if (option == nullptr) {
        *error = "unknown option --" + std::string(name);
        return std::nullopt;
      }
    } else if (out.operands_.size() < max_operands && (word == "-" || !word.starts_with("-"))) {
      out.operands_.emplace_back(word);
      continue;
    } else {
      *error = "unexpected argument \"" + std::string(word) + "\"";
      return std::nullopt;
    }
    const std::string name(option->name);
    // Values are kept under the long name, so the short and long forms of one option count as a
    // repeat.
    if (out.values_.count(name) != 0) {
      *error = "option --" + name + " given more than once";
      return std::nullopt;
    }
    if (option->takes_value()) {
      if (!value) {
        if (i + 1 >= args.size()) {
          *error = "option --" + name + " needs a value";
          return std::nullopt;
        }
        // The next word is taken as the value even when it begins with '-', and the loop then
        // steps over it.
        value = args[++i];
      }
    } else if (value) {
      *error = "option --" + name + " takes no value";
      return std::nullopt;
    }
    out.values_.emplace(name, value.value_or(""));
  }
  // Leaves before the required options are looked for, so help works without them.
  if (out.help_) return out;
  for (const OptionSpec& option : specs) {
    if (out.values_.count(option.name) != 0 || option.env.empty()) continue;
    const std::string variable(option.env);
    // A value from the environment is stored like a given one, so Has is true for it as well.
    if (const char* v = std::getenv(variable.c_str()); v != nullptr && v[0] != '\0') {
      out.values_.emplace(std::string(option.name), v);
    }
  }
  for (const OptionSpec& option : specs) {
    if (option.required && out.values_.count(option.name) == 0) {
      *error = "missing option --" + std::string(option.name);
      if (!option.env.empty()) *error += " (or set " + std::string(option.env) + ")";
      return std::nullopt;
    }
  }
  return out;
}

bool Options::Has(std::string_view name) const { return values_.count(name) != 0; }

std::string Options::Get(std::string_view name, std::string_view fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string(fallback) : it->second;
}

namespace {

bool IsControl(unsigned char u) { return u < ' ' || u == 0x7f; }

}  // namespace

std::string CheckCode(std::string_view value, size_t max_width) {
  if (value.empty()) return "must not be empty";
  if (value.size() > max_width) {
    // What the field holds: bytes, so that a code is never cut.
    return "must be at most " + std::to_string(max_width) + " bytes, not " +
           std::to_string(value.size());
  }
  for (char c : value) {
    // Without the cast, a signed char above 0x7f would be negative and the bytes of "ñ" would pass
    // for control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u == ' ' || IsControl(u)) return "must not hold blanks or control characters";
  }
  if (!payroll::IsUtf8(value)) return "must be UTF-8 text";
  return {};
}

std::string CheckText(std::string_view value) {
  if (value.empty()) return "must not be empty";
  for (char c : value) {
    if (IsControl(static_cast<unsigned char>(c))) return "must not hold control characters";
  }
  if (!payroll::IsUtf8(value)) return "must be UTF-8 text";
  return {};
}

std::string CheckYear(std::string_view value) {
  if (value.size() != 4) return "must be a 4-digit year";
  for (char c : value) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return "must be a 4-digit year";
  }
  return {};
}

std::string CheckMonth(std::string_view value) {
  if (value.size() == 2 && std::isdigit(static_cast<unsigned char>(value[0])) &&
      std::isdigit(static_cast<unsigned char>(value[1]))) {
    // "12" gives 1 * 10 + 2 = 12 and passes; "00" and "13" fall outside the range, and a lone "1"
    // already failed on its size.
    const int month = (value[0] - '0') * 10 + (value[1] - '0');
    if (month >= 1 && month <= 12) return {};
  }
  return "must be 01 to 12";
}

std::string PadLoneDigit(std::string_view value) {
  if (value.size() == 1 && std::isdigit(static_cast<unsigned char>(value[0]))) {
    std::string padded = "0";
    padded += value[0];
    return padded;
  }
  return std::string(value);
}

}  // namespace host

// The command's JSON and CSV read back the way a program that drives it
// would: a strict JSON parser (RFC 8259) and an RFC 4180 CSV reader, so
// that a test sees an output that does not parse as a failure.
#ifndef TESTS_HOST_PARSED_OUTPUT_H_
#define TESTS_HOST_PARSED_OUTPUT_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::test {

class Json {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  double number() const { return number_; }
  bool boolean() const { return boolean_; }
  const std::string& str() const { return text_; }
  // An array's element or an object's member; a null value when there is
  // none, so that chains of look-ups read plainly in a test.
  const Json& operator[](size_t i) const;
  const Json& operator[](std::string_view key) const;
  bool has(std::string_view key) const { return members_.count(std::string(key)) != 0; }
  size_t size() const { return kind_ == Kind::kArray ? items_.size() : members_.size(); }
  // An object's member names in the order they came.
  const std::vector<std::string>& keys() const { return order_; }

  // The value of the whole text (blanks around it allowed); nullopt with
  // *error saying where it does not parse.
  static std::optional<Json> Parse(std::string_view text, std::string* error);

 private:
  friend class JsonParser;
  Kind kind_ = Kind::kNull;
  double number_ = 0.0;
  bool boolean_ = false;
  std::string text_;
  std::vector<Json> items_;
  std::map<std::string, Json> members_;
  std::vector<std::string> order_;
};

// The records of a CSV text, each a list of fields; nullopt with *error
// when a quoted field is not closed or a quote stands inside a bare field.
std::optional<std::vector<std::vector<std::string>>> ParseCsv(std::string_view text,
                                                              std::string* error);

}  // namespace host::test

#endif  // TESTS_HOST_PARSED_OUTPUT_H_

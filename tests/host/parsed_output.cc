/*
 * Turns the text a command printed into values a test can look into, or into a reason why it does
 * not parse. For JSON, Parse makes one JsonParser for the text, which walks a single position
 * forward by recursive descent and fills a tree of Json nodes in place; a failure stops the walk
 * at once, so the position still marks the spot when the message is built. Look-ups in the
 * finished tree never fail: a wrong kind, index or name gives a shared null value. ParseCsv stands
 * apart, a single pass that gathers fields into records and numbers the record in its errors.
 */
#include "host/parsed_output.h"

#include <cstdlib>

namespace host::test {

const Json& Json::operator[](size_t i) const {
  // One static null serves each miss, so the reference returned stays valid after the call and a
  // chain such as a[5]["x"] goes on from null to null.
  static const Json kNull;
  return kind_ == Kind::kArray && i < items_.size() ? items_[i] : kNull;
}

const Json& Json::operator[](std::string_view key) const {
  static const Json kNull;
  if (kind_ != Kind::kObject) return kNull;
  // The map compares std::string keys only, so the view has to be copied for the search.
  auto it = members_.find(std::string(key));
  return it == members_.end() ? kNull : it->second;
}

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : s_(text) {}

  bool Whole(Json* out) {
    Blanks();
    if (!Value(out, 0)) return false;
    Blanks();
    // The value must be the whole text: "1 2" reads 1 and then fails here at byte 2.
    if (at_ != s_.size()) return Fail("text after the value");
    return true;
  }
  std::string error() const { return error_ + " at byte " + std::to_string(at_); }

 private:
  bool Fail(const std::string& why) {
    // The first reason wins. Callers further out may call Fail again with a broader one, such as
    // "expected a member name" after a bad escape inside that name, and the precise one stays.
    if (error_.empty()) error_ = why;
    return false;
  }
  void Blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }
  bool Word(std::string_view w) {
    // At the end of the text substr gives a shorter piece, which compares unequal, so "tru" fails
    // without reading past the end.
    if (s_.substr(at_, w.size()) != w) return Fail("unknown word");
    at_ += w.size();
    return true;
  }
  // Picks the rule by the first character and fills out, which must be a fresh Json: null and
  // false rely on its defaults, and strings and items are appended. Expects blanks before the
  // value to be skipped already, and leaves those after it to the caller.
  bool Value(Json* out, int depth) {
    // Bounds the recursion, and so the stack. The outermost value has depth 0, so 65 arrays inside
    // one another still parse and a value inside the 65th does not.
    if (depth > 64) return Fail("nested too deep");
    if (at_ >= s_.size()) return Fail("end of text where a value belongs");
    const char c = s_[at_];
    if (c == 'n') return Word("null");
    if (c == 't') { out->kind_ = Json::Kind::kBool; out->boolean_ = true; return Word("true"); }
    if (c == 'f') { out->kind_ = Json::Kind::kBool; return Word("false"); }
    if (c == '"') { out->kind_ = Json::Kind::kString; return String(&out->text_); }
    if (c == '[') {
      out->kind_ = Json::Kind::kArray;
      ++at_;
      Blanks();
      if (at_ < s_.size() && s_[at_] == ']') { ++at_; return true; }
      for (;;) {
        Blanks();
        // The element is made first and parsed in place. The pointer to it holds through the
        // recursion because this vector grows again only in the next round.
        out->items_.emplace_back();
        if (!Value(&out->items_.back(), depth + 1)) return false;
        Blanks();
        // After a comma a value must follow: in "[1,]" the bracket reaches Number, which refuses
        // it as "not a value".
        if (at_ < s_.size() && s_[at_] == ',') { ++at_; continue; }
        if (at_ < s_.size() && s_[at_] == ']') { ++at_; return true; }
        return Fail("expected , or ]");
      }
    }
    if (c == '{') {
      out->kind_ = Json::Kind::kObject;
      ++at_;
      Blanks();
      if (at_ < s_.size() && s_[at_] == '}') { ++at_; return true; }
      for (;;) {
        Blanks();
        std::string key;
        if (at_ >= s_.size() || s_[at_] != '"' || !String(&key)) return Fail("expected a member name");
        // A repeated name is refused before its value is read; otherwise the second value would be
        // parsed into the node that already holds the first.
        if (out->members_.count(key) != 0) return Fail("member " + key + " twice");
        Blanks();
        if (at_ >= s_.size() || s_[at_] != ':') return Fail("expected :");
        ++at_;
        Blanks();
        if (!Value(&out->members_[key], depth + 1)) return false;
        // The map sorts its names, so the order of the text is kept separately for keys().
        out->order_.push_back(key);
        Blanks();
        if (at_ < s_.size() && s_[at_] == ',') { ++at_; continue; }
        if (at_ < s_.size() && s_[at_] == '}') { ++at_; return true; }
        return Fail("expected , or }");
      }
    }
    // Whatever starts none of the other forms comes here, so a stray character is reported as "not
    // a value".
    return Number(out);
  }
  bool Number(Json* out) {
    const size_t start = at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    // A leading zero stands alone. In "01" the number ends after the 0, and the caller then fails
    // on the 1.
    if (at_ < s_.size() && s_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return Fail("not a value");
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (!digits()) return Fail("no digit after the point");
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return Fail("no digit in the exponent");
    }
    out->kind_ = Json::Kind::kNumber;
    // strtod needs a terminated string, which a view into the text is not, hence the copy of just
    // the characters checked above.
    out->number_ = std::strtod(std::string(s_.substr(start, at_ - start)).c_str(), nullptr);
    return true;
  }
  // Appends a code point as one to four UTF-8 bytes, six bits in each byte after the first: 0xE9
  // gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
  static void Utf8(unsigned cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool Hex4(unsigned* cp) {
    // Checked once for all four digits, so the loop can read without a test of its own.
    if (at_ + 4 > s_.size()) return Fail("short \\u escape");
    *cp = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[at_++];
      *cp <<= 4;
      if (h >= '0' && h <= '9') *cp |= h - '0';
      else if (h >= 'a' && h <= 'f') *cp |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') *cp |= h - 'A' + 10;
      else return Fail("bad \\u escape");
    }
    return true;
  }
  bool String(std::string* out) {
    ++at_;  // the opening quote
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
      // and count as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') { *out += c; continue; }
      // A backslash as the last character leaves the outer loop and ends as "string not closed".
      if (at_ >= s_.size()) break;
      const char e = s_[at_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          unsigned cp;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low;
            if (s_.substr(at_, 2) != "\\u") return Fail("lone surrogate");
            at_ += 2;
            if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return Fail("bad surrogate pair");
            // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          Utf8(cp, out);
          break;
        }
        default: return Fail("unknown escape");
      }
    }
    return Fail("string not closed");
  }

  std::string_view s_;
  size_t at_ = 0;
  std::string error_;
};

std::optional<Json> Json::Parse(std::string_view text, std::string* error) {
  JsonParser parser(text);
  Json value;
  if (!parser.Whole(&value)) {
    *error = parser.error();
    return std::nullopt;
  }
  return value;
}

std::optional<std::vector<std::vector<std::string>>> ParseCsv(std::string_view text,
                                                              std::string* error) {
  std::vector<std::vector<std::string>> records;
  size_t at = 0;
  // A line end closes a record and does not open one, so "a\n" is one record and an empty text has
  // none. An empty line is a record with one empty field.
  while (at < text.size()) {
    std::vector<std::string> fields;
    for (;;) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        ++at;
        for (;;) {
          if (at >= text.size()) {
            *error = "quoted field not closed in record " + std::to_string(records.size() + 1);
            return std::nullopt;
          }
          if (text[at] == '"') {
            // A doubled quote stands for one quote and the field goes on; a single one closes it.
            // Commas and line ends before that belong to the field.
            if (at + 1 < text.size() && text[at + 1] == '"') {
              field += '"';
              at += 2;
              continue;
            }
            ++at;
            break;
          }
          field += text[at++];
        }
        if (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') {
          *error = "text after a quoted field in record " + std::to_string(records.size() + 1);
          return std::nullopt;
        }
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') {
          if (text[at] == '"') {
            *error = "quote inside a bare field in record " + std::to_string(records.size() + 1);
            return std::nullopt;
          }
          field += text[at++];
        }
      }
      fields.push_back(std::move(field));
      if (at < text.size() && text[at] == ',') {
        ++at;
        // The inner loop runs again even at the end of the text, so "a," gives two fields, the
        // last one empty.
        continue;
      }
      // Takes CR LF, LF alone or CR alone as one line end.
      if (at < text.size() && text[at] == '\r') ++at;
      if (at < text.size() && text[at] == '\n') ++at;
      break;
    }
    records.push_back(std::move(fields));
  }
  return records;
}

}  // namespace host::test

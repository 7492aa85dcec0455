/*
 * Divides a server target into the schema of the payroll tables and the text libpq receives, and
 * tells whether a target writes a password. Both entry points first ask IsUri which of the two
 * forms they have, then walk the text by that form's own quoting rules. What is kept is copied
 * from the original text, never rebuilt from decoded values, so the other settings reach libpq
 * with their escapes intact. No state is shared between calls.
 */
#include "server_target.h"

#include <optional>
#include <vector>

namespace payroll {
namespace {

bool IsUri(std::string_view t) { return t.starts_with("postgresql://") || t.starts_with("postgres://"); }

// A fixed set of six characters, so the reading does not change with the process locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One keyword = value setting of a connection string: where it lies in the
// text (from the blanks before it) and its value as libpq reads it.
struct Setting {
  size_t begin;
  size_t end;
  // A view into the text given to ReadSettings, so a Setting must not outlive that text.
  std::string_view key;
  std::string value;
};

// The settings of a connection string, read as libpq reads them; nullopt
// when libpq could not read it (it then refuses the whole string itself).
std::optional<std::vector<Setting>> ReadSettings(std::string_view info) {
  std::vector<Setting> out;
  size_t i = 0;
  const size_t n = info.size();
  while (i < n) {
    const size_t begin = i;
    while (i < n && IsSpace(info[i])) ++i;
    if (i == n) break;
    const size_t key_start = i;
    while (i < n && info[i] != '=' && !IsSpace(info[i])) ++i;
    const std::string_view key = info.substr(key_start, i - key_start);
    while (i < n && IsSpace(info[i])) ++i;
    // A word with no = after it, as in "host dbname=x", makes the whole string unreadable.
    if (i == n || info[i] != '=') return std::nullopt;
    ++i;
    while (i < n && IsSpace(info[i])) ++i;
    std::string value;
    if (i < n && info[i] == '\'') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (info[i] == '\'') {
          ++i;
          closed = true;
          break;
        }
        // The character after a backslash is taken as it is, so \' does not close the quote. A
        // backslash that ends the text stands for itself.
        if (info[i] == '\\' && i + 1 < n) ++i;
        value += info[i++];
      }
      if (!closed) return std::nullopt;
    } else {
      while (i < n && !IsSpace(info[i])) {
        if (info[i] == '\\' && i + 1 < n) ++i;
        value += info[i++];
      }
    }
    // The end lies past any closing quote and is where the next setting begins, so settings touch
    // and one can be cut out with the blanks before it.
    out.push_back(Setting{begin, i, key, std::move(value)});
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A URI part with its %XX escapes decoded; nullopt for a bad escape or an
// escaped NUL, which libpq refuses too.
std::optional<std::string> Decoded(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '%') {
      out += v[i];
      continue;
    }
    // Both digits must be there: "%4" at the end is refused, while "%2F" gives 2 * 16 + 15 = 47, a
    // slash.
    if (i + 2 >= v.size()) return std::nullopt;
    const int hi = HexDigit(v[i + 1]);
    const int lo = HexDigit(v[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Where the query of a URI starts (its '?'), or npos.
size_t QueryStart(std::string_view uri) { return uri.find('?'); }

bool SchemaOk(const std::string& schema, bool seen, std::string* error) {
  if (seen) {
    *error = "the server target names its schema twice";
    return false;
  }
  if (schema.empty()) {
    *error = "the server target's schema setting is empty";
    return false;
  }
  // Counts bytes after decoding or unquoting, so an escape such as %20 counts as one.
  if (schema.size() > kMaxSchemaName) {
    *error = "the schema name \"" + schema + "\" is longer than " + std::to_string(kMaxSchemaName) +
             " bytes";
    return false;
  }
  return true;
}

bool SplitUri(std::string_view uri, ServerTarget* out, std::string* error) {
  const size_t q = QueryStart(uri);
  if (q == std::string_view::npos) {
    out->conninfo = std::string(uri);
    return true;
  }
  std::string kept(uri.substr(0, q));
  // Becomes & only once a parameter has been kept, so "?schema=pay&sslmode=require" leaves
  // "?sslmode=require" and "?schema=pay" alone leaves no question mark.
  char sep = '?';
  bool seen = false;
  std::string_view params = uri.substr(q + 1);
  while (true) {
    const size_t amp = params.find('&');
    const std::string_view param = params.substr(0, amp);
    const size_t eq = param.find('=');
    // A parameter without = or with a bad escape in its key gives no key here, and is kept for
    // libpq to judge.
    const std::optional<std::string> key =
        eq == std::string_view::npos ? std::nullopt : Decoded(param.substr(0, eq));
    if (key && *key == "schema") {
      const std::optional<std::string> value = Decoded(param.substr(eq + 1));
      if (!value) {
        *error = "the server target's schema setting has a bad %-escape";
        return false;
      }
      if (!SchemaOk(*value, seen, error)) return false;
      seen = true;
      out->schema = *value;
    } else if (!param.empty() || amp != std::string_view::npos) {
      kept += sep;
      kept += param;
      sep = '&';
    }
    if (amp == std::string_view::npos) break;
    params = params.substr(amp + 1);
  }
  out->conninfo = std::move(kept);
  return true;
}

bool SplitConninfo(std::string_view info, ServerTarget* out, std::string* error) {
  const std::optional<std::vector<Setting>> settings = ReadSettings(info);
  if (!settings) {
    out->conninfo = std::string(info);  // libpq says what is wrong with it
    return true;
  }
  std::string kept;
  size_t from = 0;
  bool seen = false;
  for (const Setting& s : *settings) {
    if (s.key != "schema") continue;
    if (!SchemaOk(s.value, seen, error)) return false;
    seen = true;
    out->schema = s.value;
    // Copies what lies between the last cut and this one: "host=a schema=pay dbname=b" cuts bytes
    // 6 to 17 and leaves "host=a dbname=b".
    kept.append(info.substr(from, s.begin - from));
    from = s.end;
  }
  kept.append(info.substr(from));
  out->conninfo = std::move(kept);
  return true;
}

}  // namespace

bool SplitServerTarget(std::string_view target, ServerTarget* out, std::string* error) {
  // Set first, so it stands when the target names no schema. After a false return the schema may
  // already be changed and conninfo is not set, so the result counts only on true.
  out->schema = kDefaultPayrollSchema;
  return IsUri(target) ? SplitUri(target, out, error) : SplitConninfo(target, out, error);
}

bool HoldsPassword(std::string_view target) {
  if (IsUri(target)) {
    const size_t scheme_end = target.find("://") + 3;
    const size_t authority_end = target.find_first_of("/?", scheme_end);
    const std::string_view authority = target.substr(scheme_end, authority_end - scheme_end);
    // The last @ ends the user part, so an @ written inside the password stays in it.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view user = authority.substr(0, at);
      const size_t colon = user.find(':');
      // A colon with nothing after it, as in "clerk:@host", writes no password.
      if (colon != std::string_view::npos && colon + 1 < user.size()) return true;
    }
    const size_t q = QueryStart(target);
    if (q == std::string_view::npos) return false;
    std::string_view params = target.substr(q + 1);
    while (!params.empty()) {
      const size_t amp = params.find('&');
      const std::string_view param = params.substr(0, amp);
      const size_t eq = param.find('=');
      if (eq != std::string_view::npos && eq + 1 < param.size()) {
        const std::optional<std::string> key = Decoded(param.substr(0, eq));
        // A key that cannot be decoded might name anything, so with a value it counts as a
        // password.
        if (!key || *key == "password") return true;
      }
      if (amp == std::string_view::npos) break;
      params = params.substr(amp + 1);
    }
    return false;
  }
  const std::optional<std::vector<Setting>> settings = ReadSettings(target);
  // A string libpq cannot read is refused before it is used; it may still
  // have been seen in the process list.
  if (!settings) return target.find("password") != std::string_view::npos;
  for (const Setting& s : *settings) {
    if (s.key == "password" && !s.value.empty()) return true;
  }
  return false;
}

}  // namespace payroll

#include "sql/row_condition.h"

#include <cstring>
#include <utility>

#include "sql/field_codec.h"

namespace payroll {
namespace {

// The statement's tokens, read one at a time. Only what the understood form
// needs is a token; anything else stops the reading (kOther).
class Tokens {
 public:
  static constexpr size_t kMaxNameBytes = 63;

  enum Kind { kWord, kLiteral, kStar, kDot, kEquals, kConcat, kEnd, kOther };

  explicit Tokens(std::string_view sql) : sql_(sql) { Advance(); }

  Kind kind() const { return kind_; }
  size_t start() const { return start_; }  // where the current token begins
  size_t end() const { return at_; }       // just past it
  std::string_view word() const { return word_; }
  const std::string& literal() const { return literal_; }

  // True when the current token is the word `w` (in any case).
  bool IsWord(std::string_view w) const { return kind_ == kWord && SameName(word_, w); }

  static bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
  }

  void Advance() {
    while (at_ < sql_.size() && IsBlank(sql_[at_])) ++at_;
    start_ = at_;
    word_ = {};
    if (at_ == sql_.size()) {
      kind_ = kEnd;
      return;
    }
    const char c = sql_[at_];
    if (IsWordStart(c)) {
      const size_t from = at_;
      while (at_ < sql_.size() && IsWordPart(sql_[at_])) ++at_;
      word_ = sql_.substr(from, at_ - from);
      // PostgreSQL cuts a longer name to this many bytes.
      kind_ = word_.size() <= kMaxNameBytes ? kWord : kOther;
      return;
    }
    kind_ = kOther;
    switch (c) {
      case '\'':
        ReadLiteral();
        return;
      case '*':
        kind_ = kStar;
        break;
      case '.':
        kind_ = kDot;
        break;
      case '=':
        kind_ = kEquals;
        break;
      case '|':
        if (at_ + 1 < sql_.size() && sql_[at_ + 1] == '|') {
          kind_ = kConcat;
          ++at_;
        }
        break;
      default:
        return;
    }
    if (kind_ != kOther) ++at_;
  }

 private:
  static char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool IsWordPart(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }

  void ReadLiteral() {
    const size_t end = ReadQuoted(sql_, at_, &literal_);
    if (end == 0) return;
    at_ = end;
    kind_ = kLiteral;
  }

 public:
  // The value of the literal whose opening quote stands at sql[at] into
  // `out`: '' is one quote. Returns where the literal ends (just past its
  // closing quote); 0 when it is unterminated or holds a NUL byte (which
  // one engine would cut the value at): no literal of the form.
  static size_t ReadQuoted(std::string_view sql, size_t at, std::string* out) {
    out->clear();
    const char* const p = sql.data();
    size_t i = at + 1;
    while (i < sql.size()) {
      const void* quote = std::memchr(p + i, '\'', sql.size() - i);
      if (quote == nullptr) return 0;
      const auto stop = static_cast<size_t>(static_cast<const char*>(quote) - p);
      if (std::memchr(p + i, '\0', stop - i) != nullptr) return 0;
      out->append(p + i, stop - i);
      if (stop + 1 < sql.size() && sql[stop + 1] == '\'') {
        out->push_back('\'');
        i = stop + 2;
        continue;
      }
      return stop + 1;
    }
    return 0;
  }

 private:
  std::string_view sql_;
  size_t at_ = 0;
  size_t start_ = 0;
  Kind kind_ = kOther;
  std::string_view word_;
  std::string literal_;
};

// The text column of `t` that the word names; nullptr when there is none.
const FieldDesc* TextColumn(const TableDesc& t, std::string_view name) {
  for (int i = 0; i < t.field_count; ++i) {
    const FieldDesc& f = t.fields[i];
    if (Tokens::SameName(f.column, name)) return f.kind == FieldKind::kText ? &f : nullptr;
  }
  return nullptr;
}

// "<column>" or "<table>.<column>", a text column of `t`; nullptr otherwise.
const FieldDesc* ReadColumn(const TableDesc& t, Tokens& in) {
  if (in.kind() != Tokens::kWord) return nullptr;
  const std::string_view first = in.word();
  in.Advance();
  if (in.kind() != Tokens::kDot) return TextColumn(t, first);
  if (!Tokens::SameName(first, t.prefix)) return nullptr;
  in.Advance();
  if (in.kind() != Tokens::kWord) return nullptr;
  const FieldDesc* f = TextColumn(t, in.word());
  in.Advance();
  return f;
}

}  // namespace

std::optional<RowCondition> RowCondition::Read(const TableDesc& table, std::string_view select) {
  Tokens in(select);
  const auto expect_word = [&in](std::string_view w) {
    if (!in.IsWord(w)) return false;
    in.Advance();
    return true;
  };
  if (!expect_word("SELECT")) return std::nullopt;
  if (in.kind() != Tokens::kStar) return std::nullopt;
  in.Advance();
  if (!expect_word("FROM") || !expect_word(table.prefix) || !expect_word("WHERE")) return std::nullopt;
  std::vector<Term> terms;
  while (true) {
    Term term;
    while (true) {
      const FieldDesc* f = ReadColumn(table, in);
      if (f == nullptr) return std::nullopt;
      term.columns.push_back(f);
      if (in.kind() != Tokens::kConcat) break;
      in.Advance();
    }
    if (in.kind() != Tokens::kEquals) return std::nullopt;
    in.Advance();
    if (in.kind() != Tokens::kLiteral) return std::nullopt;
    term.literal = in.literal();
    term.opens = in.start();
    term.ends = in.end();
    in.Advance();
    terms.push_back(std::move(term));
    if (in.kind() == Tokens::kEnd) break;
    if (!expect_word("AND")) return std::nullopt;
  }
  return RowCondition(std::move(terms), select);
}

bool RowCondition::ReadLiteralsOf(std::string_view select) {
  const size_t n = select.size();
  size_t at = 0;    // in select
  size_t last = 0;  // in text_
  for (Term& term : terms_) {
    // The text before the literal as it stood, then the literal.
    const size_t before = term.opens - last;
    if (n - at < before + 1 || select.compare(at, before, text_, last, before) != 0) return false;
    at += before;
    if (select[at] != '\'') return false;
    const size_t end = Tokens::ReadQuoted(select, at, &term.literal);
    if (end == 0) return false;
    last = term.ends;
    term.opens = at;
    term.ends = end;
    at = end;
  }
  if (select.substr(at) != std::string_view(text_).substr(last)) return false;
  text_.assign(select);
  return true;
}

bool RowCondition::Holds(const Term& term, const void* record) {
  const std::string_view literal = term.literal;
  size_t at = 0;
  for (const FieldDesc* f : term.columns) {
    const std::string_view v = TextFieldValue(*f, record);
    if (literal.size() - at < v.size() || literal.compare(at, v.size(), v) != 0) return false;
    at += v.size();
  }
  return at == literal.size();
}

bool RowCondition::Matches(const void* record) {
  const size_t n = terms_.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (first_ + k) % n;
    if (!Holds(terms_[i], record)) {
      first_ = i;
      return false;
    }
  }
  return true;
}

}  // namespace payroll

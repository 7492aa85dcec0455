// The condition of a statement that selects rows of one table, read where
// it is simple enough to be judged on a record exactly as both engines
// judge it on the stored row. A driver that keeps rows of a table for a
// later write asks it whether a statement could touch them.
//
// Understood: "SELECT * FROM <table> WHERE <term> AND <term> ...", keywords
// in any case, words separated by blanks, tabs or line ends, where each
// term is "<column> = '<literal>'" or "<column> || <column> || ... =
// '<literal>'", a column being a text column of that table (kText), named
// alone or after "<table>.", in any case. A literal is read as both engines
// read it: '' stands for one quote, a backslash is a backslash. Anything
// else (another operator or keyword, parentheses, a number, NULL, a quoted
// name, a prefixed literal, a comment, a column of another kind or
// table, a NUL byte) is not understood.
//
// A record matches when every term holds: its columns' stored texts (the
// field codec's: without trailing blanks), joined, equal the literal byte
// by byte, as "C" collation and SQLite's BINARY compare them.
//
// A condition remembers the text it was read from, so that the next
// statement of the same shape (one employee's purge after another's) takes
// only its literals from it.
#ifndef PAYROLL_DATA_SQL_ROW_CONDITION_H_
#define PAYROLL_DATA_SQL_ROW_CONDITION_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "payroll/field.h"

namespace payroll {

class RowCondition {
 public:
  // The condition of `select`, a statement on `table`; nullopt when it is
  // not of the understood form. The condition refers to `table`, which
  // must outlive it.
  static std::optional<RowCondition> Read(const TableDesc& table, std::string_view select);

  // Makes this the condition of `select` when `select` differs from the
  // text it was last read from only in its literals' values (the text
  // before, between and after them the same), reading only the literals;
  // true then. False otherwise, and the condition is then of no further use
  // (Read the statement instead).
  bool ReadLiteralsOf(std::string_view select);

  // The condition's terms, in the statement's order. TermColumn is the
  // column a term "<column> = '<literal>'" names, nullptr for a term that
  // joins columns; TermLiteral its literal (valid until the literals are
  // read again).
  size_t term_count() const { return terms_.size(); }
  const FieldDesc* TermColumn(size_t i) const {
    return terms_[i].columns.size() == 1 ? terms_[i].columns[0] : nullptr;
  }
  std::string_view TermLiteral(size_t i) const { return terms_[i].literal; }

  // The literal that the first term "<column> = '<literal>'" of the column
  // `f` fixes it to: a record that matches stores exactly that text in
  // `f`. nullptr when no term names `f` alone.
  const std::string* FixedText(const FieldDesc& f) const {
    for (const Term& t : terms_)
      if (t.columns.size() == 1 && t.columns[0] == &f) return &t.literal;
    return nullptr;
  }

  // True when the engine would select the row that `record` (a record of
  // the table) is stored as. Not thread-safe: it remembers which term last
  // refused a record and tries that one first.
  bool Matches(const void* record);

 private:
  struct Term {
    std::vector<const FieldDesc*> columns;  // joined in this order
    std::string literal;
    size_t opens = 0;  // where the literal's opening quote stands in text_
    size_t ends = 0;   // just past its closing quote
  };

  RowCondition(std::vector<Term> terms, std::string_view text) : terms_(std::move(terms)), text_(text) {}
  static bool Holds(const Term& term, const void* record);

  std::vector<Term> terms_;
  std::string text_;  // the statement the terms were last read from
  size_t first_ = 0;  // the term tried first
};

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_ROW_CONDITION_H_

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

  // True when the engine would select the row that `record` (a record of
  // the table) is stored as. Not thread-safe: it remembers which term last
  // refused a record and tries that one first.
  bool Matches(const void* record);

 private:
  struct Term {
    std::vector<const FieldDesc*> columns;  // joined in this order
    std::string literal;
  };

  explicit RowCondition(std::vector<Term> terms) : terms_(std::move(terms)) {}
  static bool Holds(const Term& term, const void* record);

  std::vector<Term> terms_;
  size_t first_ = 0;  // the term tried first
};

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_ROW_CONDITION_H_

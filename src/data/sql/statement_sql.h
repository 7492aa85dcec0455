// The texts of the store's own statements on a table, the same on every
// engine but for how a parameter is written (PlaceholderStyle: "?" or "$n").
// Parameters are numbered from 1 in the order each text names them. Rows are
// selected as "ID, <every field>" (ColumnList), the order the drivers read
// them in.
#ifndef PAYROLL_DATA_SQL_STATEMENT_SQL_H_
#define PAYROLL_DATA_SQL_STATEMENT_SQL_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "payroll/field.h"
#include "sql/sql_params.h"

namespace payroll {

// "?" or "$n": parameter `n` (from 1) in the style.
std::string Placeholder(PlaceholderStyle style, int n);

// "<every field's column>", without ID: the columns a new row is given.
std::string FieldColumns(const TableDesc& t);

// The first row, in insertion order, whose key columns equal parameters 1..k.
std::string FetchSql(const KeyDesc& key, PlaceholderStyle style);

// Key scans in the key's order, then ID's when `by_id` (a non-unique key's
// equal entries follow insertion order; a unique key's need no ID), at most
// `limit` rows (a number, or a parameter after the others).
// From the first row whose key columns are not below parameters 1..k.
std::string ScanFromSql(const KeyDesc& key, bool by_id, PlaceholderStyle style, std::string_view limit);
// After the row whose key columns (and ID when `by_id`) are parameters
// 1..k (k+1).
std::string ScanAfterSql(const KeyDesc& key, bool by_id, PlaceholderStyle style, std::string_view limit);

// One of the parts, in key order, that the rows of ScanAfterSql or
// ScanFromSql (ordered by ID too) fall into, each a range the key's index
// yields whole: the rows whose first `equal` key columns equal parameters
// 1..equal and whose next key column is above parameter equal+1 (not below
// it when `or_equal`); with `equal` the key's field count, the rows whose
// key columns equal parameters 1..k and whose ID is above parameter k+1.
// Ordered as ScanAfterSql with `by_id` orders, at most `limit` rows (a
// number, or a parameter after the others). What "(k1, ..., kn, ID) > (v1,
// ..., vn, id)" selects is the parts equal = n, n-1, ..., 0 one after the
// other; what "(k1, ..., kn) >= (v1, ..., vn)" selects, the part n-1 with
// `or_equal`, then n-2, ..., 0: SQL's comparison of row values is this
// lexicographic one, each column compared with its own affinity and
// collation, and a row it judges unknown (a NULL where it decides) falls
// in no part.
std::string ScanPartSql(const KeyDesc& key, int equal, bool or_equal, PlaceholderStyle style,
                        std::string_view limit);

// Every row after the row id of parameter 1, in row id order, at most
// `limit` rows (a number).
std::string ScanByIdSql(const TableDesc& t, PlaceholderStyle style, std::string_view limit);

// A new row of every field, parameters in field order.
std::string InsertSql(const TableDesc& t, PlaceholderStyle style);
// A new row with its row id: ID parameter 1, then every field in order.
std::string InsertWithIdSql(const TableDesc& t, PlaceholderStyle style);
// Every field of the row with ID: the fields' parameters, then ID.
std::string UpdateSql(const TableDesc& t, PlaceholderStyle style);
// The fields `data` (field indexes) of the row with ID whose key columns
// hold what they hold: the data fields' parameters, then ID, then every key
// column's in field order. No row changes when a key column differs.
std::string UpdateDataSql(const TableDesc& t, const std::vector<int>& data, PlaceholderStyle style);
// The row with ID, parameter 1.
std::string RemoveSql(const TableDesc& t, PlaceholderStyle style);
// The rows of the table that `select` selects, when it reads
// "SELECT * FROM <the table> ..." (any case, any blanks): "DELETE FROM
// <the table> ...", the rest taken as it stands. Any other statement has
// none: a DELETE of it could not delete the rows it selects, or would not
// be valid.
std::optional<std::string> RemoveSelectedSql(const TableDesc& t, std::string_view select);
// The same into `out` (its buffer reused); false, `out` unspecified, when
// `select` has none.
bool RemoveSelectedSql(const TableDesc& t, std::string_view select, std::string* out);
std::string CountSql(const TableDesc& t);

// `name` as a quoted identifier ("stream_NVN"), for units of work named by
// their callers.
std::string QuotedIdentifier(std::string_view name);

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_STATEMENT_SQL_H_

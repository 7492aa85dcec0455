#include "sql/field_codec.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/records.h"

namespace payroll {
namespace {

// A value SQLite gives for a bound parameter, read as the field codec reads
// a column of a result row.
class EngineColumn {
 public:
  explicit EngineColumn(sqlite3_value* v) : v_(v) {}
  StoredType Type() const {
    switch (sqlite3_value_type(v_)) {
      case SQLITE_NULL: return StoredType::kNull;
      case SQLITE_INTEGER: return StoredType::kInteger;
      case SQLITE_FLOAT: return StoredType::kReal;
      case SQLITE_TEXT: return StoredType::kText;
      default: return StoredType::kOther;
    }
  }
  std::string_view Text() const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v_));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v_))) : std::string_view();
  }
  double Real() const { return sqlite3_value_double(v_); }
  int64_t Integer() const { return sqlite3_value_int64(v_); }

 private:
  sqlite3_value* v_;
};

struct Value {
  enum { kNull, kText, kInteger, kReal } type;
  std::string text;
  int64_t integer = 0;
  double real = 0;
};
Value Txt(std::string s) { return {Value::kText, std::move(s)}; }
Value Int(int64_t i) { return {Value::kInteger, {}, i}; }
Value Num(double d) { return {Value::kReal, {}, 0, d}; }
Value Null() { return {Value::kNull, {}}; }

// A key column read in one step decodes what DecodeField decodes and tells
// what StoredAsInRecord tells of the decoded record, for every kind of value
// the engine may hold in a text, date or long column: texts that fit, are
// cut (at a whole character), end in blanks or hold a NUL byte; dates in
// their own form or not, of the years that format back and the ones that do
// not; numbers and NULL where a text is expected.
TEST(FieldCodecTest, AKeyColumnReadInOneStepIsWhatReadingAndCheckingGive) {
  constexpr FieldDesc text{"T:TEXTO", "TEXTO", FieldKind::kText, 4, 0};
  constexpr FieldDesc date{"T:FECHA", "FECHA", FieldKind::kDate, 0, 8};
  constexpr FieldDesc whole{"T:NUMERO", "NUMERO", FieldKind::kLong, 0, 12};
  constexpr FieldDesc decimal{"T:IMPORTE", "IMPORTE", FieldKind::kDecimal, 2, 16};
  static_assert(sizeof(Decimal) <= 48);
  const struct {
    const FieldDesc& field;
    Value value;
    bool as_in_record;
  } cases[] = {
      {text, Txt("AB"), true},
      {text, Txt(""), true},
      {text, Txt("ABCD"), true},
      {text, Txt("AB "), false},
      {text, Txt(" AB"), true},
      {text, Txt("ABCDE"), false},
      {text, Txt(std::string("A\0B", 3)), false},
      {text, Txt(std::string("\0", 1)), false},
      {text, Txt("\xC3\xB1" "a\xC3\xB1"), false},  // cut before its second "ñ"
      {text, Txt("\xC3\xB1\xC3\xB1"), true},
      {text, Int(12), false},
      {text, Num(1.5), false},
      {text, Null(), false},
      {date, Txt("2026-03-01"), true},
      {date, Txt(""), true},
      {date, Txt("0001-01-01"), true},
      {date, Txt("9999-12-31"), true},
      {date, Txt("0000-12-31"), false},
      {date, Txt("0000-06-01"), false},
      {date, Txt("2026-3-01"), false},
      {date, Txt("2026-02-30"), false},
      {date, Txt("2026-03-01 "), false},
      {date, Txt("20260301"), false},
      {date, Int(20260301), false},
      {date, Null(), false},
      {whole, Int(7), true},
      {whole, Txt("7"), false},
      {whole, Num(7.0), false},
      {whole, Null(), false},
      {decimal, Txt("1.50"), true},
      {decimal, Txt("1.5"), false},
      {decimal, Int(2), false},
  };
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT ?", -1, &st, nullptr), SQLITE_OK);
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(st, &sqlite3_finalize);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field.column) + " " + c.value.text + " " + std::to_string(c.value.type));
    sqlite3_reset(st);
    switch (c.value.type) {
      case Value::kNull: sqlite3_bind_null(st, 1); break;
      case Value::kText:
        sqlite3_bind_text(st, 1, c.value.text.data(), static_cast<int>(c.value.text.size()), SQLITE_TRANSIENT);
        break;
      case Value::kInteger: sqlite3_bind_int64(st, 1, c.value.integer); break;
      case Value::kReal: sqlite3_bind_double(st, 1, c.value.real); break;
    }
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // Records that held something else, so that what is left in them shows.
    alignas(16) char read[64], checked[64];
    std::memset(read, 'x', sizeof read);
    std::memset(checked, 'x', sizeof checked);
    const bool one_step = DecodeKeyField(EngineColumn(sqlite3_column_value(st, 0)), c.field, read);
    const EngineColumn column(sqlite3_column_value(st, 0));
    DecodeField(column, c.field, checked);
    EXPECT_EQ(StoredAsInRecord(column, c.field, checked), c.as_in_record);
    EXPECT_EQ(one_step, c.as_in_record);
    EXPECT_EQ(std::string(read, sizeof read), std::string(checked, sizeof checked));
  }
}

}  // namespace
}  // namespace payroll

namespace payroll {
namespace {

// Records are ordered by their key fields as the values they are stored
// with are ordered: texts, and dates, whose empty value (and any day before
// it) is stored as "" and comes before every other date, years outside four
// digits included.
TEST(FieldCodecTest, RecordsAreOrderedAsTheKeyValuesTheyAreStoredWith) {
  const int32_t year1 = MakeDate(1, 1, 1).value_or(Date{}).day;
  const int32_t days[] = {-3, 0, year1 - 1, year1, MakeDate(2026, 3, 1).value_or(Date{}).day,
                          MakeDate(9999, 12, 31).value_or(Date{}).day, MakeDate(9999, 12, 31).value_or(Date{}).day + 1};
  std::vector<HslRecord> records;
  for (const char* empleado : {"", "A", "A ", "B"})
    for (int32_t day : days) {
      HslRecord r{};
      r.empleado = empleado;
      r.f_vigencia.day = day;
      records.push_back(r);
    }
  SqlKey ka, kb;
  for (const HslRecord& a : records)
    for (const HslRecord& b : records) {
      KeyOfRecordInto(key::kHslLlave, &a, &ka);
      KeyOfRecordInto(key::kHslLlave, &b, &kb);
      ASSERT_EQ(CompareRecordKeys(key::kHslLlave, &a, &b), CompareKeys(ka, kb))
          << a.empleado.str() << "/" << a.f_vigencia.day << " against " << b.empleado.str() << "/"
          << b.f_vigencia.day;
    }
}

// A record of MLQ filled with `fill` before its fields are written, so that
// bytes past a text's end and between fields differ between records of the
// same values.
MlqRecord Mlq(char fill, const char* tipo_nom, const char* empleado, const char* concepto) {
  MlqRecord r;
  std::memset(static_cast<void*>(&r), fill, sizeof r);
  r.tipo_nom = tipo_nom;
  r.clase_nom = "01";
  r.ano = "2026";
  r.mes = "03";
  r.periodo = "02";
  r.empleado = empleado;
  r.concepto = concepto;
  r.valor = 1;
  return r;
}

// KeyOrder, which compares a key of several fields from the first byte in
// which two records differ, orders every pair of records as the
// field-by-field order does: texts that differ only past their end, in
// trailing blanks or in a control byte, a text that ends where another goes
// on, bytes between fields; for the key itself, for key fields with other
// fields between them, and for fields that do not lie at rising offsets.
TEST(FieldCodecTest, AKeysOrderFromTheFirstDifferingByteIsTheFieldByFieldOrder) {
  std::vector<MlqRecord> records;
  for (char fill : {'\0', 'Z', '\x01'})
    for (const char* tipo : {"", "0", "0 ", "01"})
      for (const char* empleado : {"", "1", "1 ", "10", "1\x01", "1000000000000000000"})
        for (const char* concepto : {"", "A", "AB"}) records.push_back(Mlq(fill, tipo, empleado, concepto));
  const int gaps[] = {0, 1, 5, 6};      // TIPO_NOM, CLASE_NOM, EMPLEADO, CONCEPTO
  const int swapped[] = {5, 0, 1, 6};   // EMPLEADO first
  const KeyDesc with_gaps{"MLQ:GAPS", key::kMlqLlave.table, gaps, 4, false};
  const KeyDesc out_of_order{"MLQ:SWAPPED", key::kMlqLlave.table, swapped, 4, false};
  for (const KeyDesc* key : {&key::kMlqLlave, &with_gaps, &out_of_order}) {
    SCOPED_TRACE(key->name);
    const KeyOrder order(*key);
    for (const MlqRecord& a : records)
      for (const MlqRecord& b : records)
        ASSERT_EQ(order.Compare(&a, &b), CompareRecordKeys(*key, &a, &b))
            << "[" << a.tipo_nom.str() << "/" << a.empleado.str() << "/" << a.concepto.str() << "] against ["
            << b.tipo_nom.str() << "/" << b.empleado.str() << "/" << b.concepto.str() << "]";
  }
}

}  // namespace
}  // namespace payroll

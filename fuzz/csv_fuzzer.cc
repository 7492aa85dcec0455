// The CSV reader on any bytes, and the writer on what it reads.
//
// Input: any bytes, read as a file. Either the reader refuses it, with a
// message and a line within the file, or it reads rows of at least one
// field each, on lines that never go back; then the writer's CSV of those
// rows reads back to the same rows, and writing those again gives the same
// bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "csv.h"

namespace {

using payroll_fuzz::Shown;
using Rows = std::vector<std::vector<std::string>>;

// The rows, or nothing with `error` set.
Rows ReadAll(std::string_view text, std::string* error, int64_t* error_line) {
  host::CsvReader reader = host::CsvReader::FromText(text);
  Rows rows;
  int64_t last_line = 1;
  for (;;) {
    const host::CsvReader::Status s = reader.Next();
    if (s == host::CsvReader::Status::kEnd) return rows;
    if (s == host::CsvReader::Status::kError) {
      *error = reader.error();
      *error_line = reader.error_line();
      CHECK_THAT(reader.Next() == host::CsvReader::Status::kError, "an error did not stay");
      return {};
    }
    CHECK_THAT(reader.size() >= 1, "a row without fields");
    auto& row = rows.emplace_back();
    for (size_t i = 0; i < reader.size(); ++i) {
      CHECK_THAT(reader.field_line(i) >= last_line, "a field's line goes back");
      last_line = reader.field_line(i);
      row.emplace_back(reader.field(i));
    }
  }
}

std::string Written(const Rows& rows) {
  std::string out;
  host::CsvWriter writer(&out);
  for (const auto& row : rows) {
    for (const auto& f : row) writer.Field(f);
    writer.EndRow();
  }
  CHECK_THAT(writer.Flush(), "writing into a string failed");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  int64_t error_line = 0;
  const Rows rows = ReadAll(text, &error, &error_line);
  if (!error.empty()) {
    const int64_t lines = 1 + std::count(text.begin(), text.end(), '\n');
    CHECK_THAT(error_line >= 1 && error_line <= lines,
               "error \"" + error + "\" on line " + std::to_string(error_line) + " of " +
                   std::to_string(lines));
    return 0;
  }
  const std::string out = Written(rows);
  std::string again_error;
  const Rows again = ReadAll(out, &again_error, &error_line);
  CHECK_THAT(again_error.empty(), "the written CSV \"" + Shown(out) + "\" of \"" + Shown(text) +
                                      "\" is refused: " + again_error);
  CHECK_THAT(again == rows,
             "the written CSV \"" + Shown(out) + "\" of \"" + Shown(text) + "\" reads otherwise");
  CHECK_THAT(Written(again) == out, "writing \"" + Shown(out) + "\" again gives other bytes");
  return 0;
}

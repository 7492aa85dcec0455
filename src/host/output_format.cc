/*
 * Turns record fields and numbers into the text that the commands print as tables, CSV or JSON.
 * PrintTable writes to standard output, while the other functions return strings and leave the
 * writing to the caller. Each form does its own escaping, so cells should be handed over raw. No
 * state is kept between calls.
 */
#include "output_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "payroll/text.h"
#include "terminal_text.h"

namespace host {

size_t Columns(std::string_view s) {
  size_t n = 0;
  // Counts the bytes that do not have the form 10xxxxxx: "é" is the two bytes C3 A9 and counts
  // once.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void PrintTable(const Cells& header, const std::vector<bool>& right,
                std::vector<Cells> rows) {
  // Escaping can lengthen a cell, so it comes before the widths are measured.
  for (Cells& row : rows) {
    for (std::string& cell : row) cell = SafeForTerminal(cell);
  }
  std::vector<size_t> width(header.size());
  for (size_t i = 0; i < header.size(); ++i) width[i] = Columns(header[i]);
  for (const auto& row : rows) {
    // `width` has one entry per header cell, so a row must not be longer than the header.
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], Columns(row[i]));
  }
  auto print_row = [&](const Cells& row) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      const std::string pad(width[i] - Columns(row[i]), ' ');
      if (i > 0) line += "  ";
      if (right[i]) {
        line += pad + row[i];
      } else {
        line += row[i];
        // The last cell gets no padding, which avoids trailing blanks.
        if (i + 1 < row.size()) line += pad;
      }
    }
    std::printf("%s\n", line.c_str());
  };
  print_row(header);
  Cells rule;
  for (size_t w : width) rule.emplace_back(w, '-');
  print_row(rule);
  for (const auto& row : rows) print_row(row);
}

namespace {

std::string CsvField(std::string_view v) {
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
  std::string out = "\"";
  for (char c : v) {
    // A quote inside a quoted cell is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string CsvRow(const Cells& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(cells[i]);
  }
  return line;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Room for every finite double in fixed notation: up to 309 digits before
// the point, a sign, the point and the places asked for.
constexpr size_t kFixedDigits = 400;

std::string JsonNumber(double v, int places) {
  // JSON has no way to write infinity or NaN.
  if (!std::isfinite(v)) return "null";
  char buf[kFixedDigits];
  std::snprintf(buf, sizeof buf, "%.*f", places, v);
  return buf;
}

std::string Money(double v) {
  char buf[kFixedDigits];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string WholeNumber(double v) {
  char buf[kFixedDigits];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

std::string FieldText(std::string_view field) { return std::string(payroll::TrimRight(field)); }

}  // namespace host

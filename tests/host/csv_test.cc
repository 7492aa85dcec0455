// The CSV reader and writer: the rows read from each form a file can take,
// the refusals with their lines, reading through a descriptor in chunks,
// and the writer's output read back to the same fields.
#include "csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace host {
namespace {

// A field's text with the line it starts on. The defaulted equality compares both, so a row with
// the right texts but a wrong line count still fails a test.
struct Field {
  std::string text;
  int64_t line;
  bool operator==(const Field&) const = default;
};
using Row = std::vector<Field>;

// GoogleTest finds this by argument-dependent lookup and prints a mismatch as, for example, "b"@2
// instead of raw bytes.
void PrintTo(const Field& f, std::ostream* os) { *os << '"' << f.text << "\"@" << f.line; }

// Every row of the reader, or the error as "LINE/FIELD: message".
struct Read {
  // Rows completed before an error stay here, so an error does not imply that this is empty.
  std::vector<Row> rows;
  std::string error;
};

// Calls Next() until it reports the end or an error. Each field's text is copied into a string of
// its own, so the result does not depend on the reader, which ends with this call.
Read ReadAll(CsvReader reader) {
  Read out;
  for (;;) {
    const CsvReader::Status s = reader.Next();
    if (s == CsvReader::Status::kEnd) break;
    if (s == CsvReader::Status::kError) {
      out.error = std::to_string(reader.error_line()) + "/" +
                  std::to_string(reader.error_field()) + ": " + reader.error();
      // Asking again after an error must give the error again, not the end or a further row.
      EXPECT_EQ(reader.Next(), CsvReader::Status::kError) << "an error stays";
      break;
    }
    Row row;
    for (size_t i = 0; i < reader.size(); ++i)
      row.push_back({std::string(reader.field(i)), reader.field_line(i)});
    // Reading row[0] relies on a row having at least one field. Blank lines are skipped rather
    // than returned as empty rows, and a line holding only "" gives one empty field.
    EXPECT_EQ(reader.row_line(), row[0].line);
    out.rows.push_back(row);
  }
  return out;
}

Read ReadText(std::string_view text) { return ReadAll(CsvReader::FromText(text)); }

// The file written to a temporary file and read through its descriptor.
Read ReadThroughFile(const std::string& text) {
  // A writable array, because mkstemp replaces the XXXXXX in place; the finished name is needed
  // again for unlink.
  char path[] = "/tmp/csv_test_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The write left the file offset at the end. Without going back to the start the reader would
  // see an empty file.
  lseek(fd, 0, SEEK_SET);
  Read r = ReadAll(CsvReader(fd));
  close(fd);
  unlink(path);
  return r;
}

// A row without fields reaches EndRow() with no Field() before it. The text is complete only after
// Flush(), so that comes before the return.
std::string Written(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  CsvWriter w(&out);
  for (const auto& row : rows) {
    for (const auto& f : row) w.Field(f);
    w.EndRow();
  }
  EXPECT_TRUE(w.Flush());
  return out;
}

// Drops the line numbers, leaving the same shape that Written() takes, so that written and reread
// rows compare directly.
std::vector<std::vector<std::string>> Texts(const Read& r) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : r.rows) {
    out.emplace_back();
    for (const auto& f : row) out.back().push_back(f.text);
  }
  return out;
}

TEST(CsvReader, ReadsEachFormAFileTakes) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"only a byte-order mark", "\xEF\xBB\xBF", {}},
      {"one field no line end", "a", {{{"a", 1}}}},
      {"lf", "a,b\nc,d\n", {{{"a", 1}, {"b", 1}}, {{"c", 2}, {"d", 2}}}},
      {"crlf", "a,b\r\nc,d\r\n", {{{"a", 1}, {"b", 1}}, {{"c", 2}, {"d", 2}}}},
      {"mixed line ends, last without", "a\r\nb\nc", {{{"a", 1}}, {{"b", 2}}, {{"c", 3}}}},
      {"byte-order mark skipped once",
       "\xEF\xBB\xBFID,N\n1,\xEF\xBB\xBFx\n",
       {{{"ID", 1}, {"N", 1}}, {{"1", 2}, {"\xEF\xBB\xBFx", 2}}}},
      {"empty fields", ",\n,,x\n", {{{"", 1}, {"", 1}}, {{"", 2}, {"", 2}, {"x", 2}}}},
      {"trailing comma is an empty field", "a,\n", {{{"a", 1}, {"", 1}}}},
      {"spaces are data", " a , b \n", {{{" a ", 1}, {" b ", 1}}}},
      {"quoted comma and quote", "\"a,b\",\"say \"\"hi\"\"\"\n",
       {{{"a,b", 1}, {"say \"hi\"", 1}}}},
      {"quoted empty is a row of one empty field", "\"\"\n", {{{"", 1}}}},
      {"blank lines are no rows", "\n\na\n\r\n\nb\n\n", {{{"a", 3}}, {{"b", 6}}}},
      {"newline in quotes counted as a line", "a,\"x\ny\",b\nc,d\n",
       {{{"a", 1}, {"x\ny", 1}, {"b", 2}}, {{"c", 3}, {"d", 3}}}},
      {"crlf in quotes kept", "\"x\r\ny\"\r\nz\r\n", {{{"x\r\ny", 1}}, {{"z", 3}}}},
      {"lone cr in quotes is data, no line", "\"x\ry\"\nz\n", {{{"x\ry", 1}}, {{"z", 2}}}},
      {"field after a multi-line field starts on its last line",
       "\"1\n2\n3\",x\ny\n", {{{"1\n2\n3", 1}, {"x", 3}}, {{"y", 4}}}},
      {"utf-8 of every length", "Nu\xC3\xB1" "ez,\xE2\x82\xAC,\xF0\x9F\x98\x80\n",
       {{{"Nu\xC3\xB1" "ez", 1}, {"\xE2\x82\xAC", 1}, {"\xF0\x9F\x98\x80", 1}}}},
      {"tab and control characters are data", "a\tb,\x01\n", {{{"a\tb", 1}, {"\x01", 1}}}},
  };
  for (const auto& c : cases) {
    const Read r = ReadText(c.in);
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_EQ(r.rows, c.rows) << c.name;
    const Read f = ReadThroughFile(c.in);
    EXPECT_EQ(f.error, "") << c.name << " (file)";
    EXPECT_EQ(f.rows, c.rows) << c.name << " (file)";
  }
}

TEST(CsvReader, RefusesNamingTheLineAndField) {
  struct Case {
    const char* name;
    std::string in;
    std::string error;  // "LINE/FIELD: message"
  };
  const Case cases[] = {
      {"quote inside unquoted field", "a,b\nc,d\"e\n", "2/1: a quote inside an unquoted field"},
      {"text after closing quote", "\"a\"b\n", "1/0: text after a closing quote"},
      {"quoted field left open names its first line", "a\n\"b\nc\nd\n",
       "2/0: a quoted field not closed by the end of the file"},
      {"lone cr outside quotes", "a\rb\n", "1/1: a carriage return not followed by a line feed"},
      {"lone cr on a blank line", "a\n\r", "2/0: a carriage return not followed by a line feed"},
      {"stray continuation byte", "a,b\nx,\x80\n", "2/1: bytes that are not UTF-8"},
      {"latin-1 text", "ID,NOMBRE\n1,Nu\xF1" "ez\n", "2/1: bytes that are not UTF-8"},
      {"overlong slash", "\xC0\xAF\n", "1/0: bytes that are not UTF-8"},
      {"surrogate", "\xED\xA0\x80\n", "1/0: bytes that are not UTF-8"},
      {"above U+10FFFF", "\xF4\x90\x80\x80\n", "1/0: bytes that are not UTF-8"},
      {"sequence cut by the field's end", "\xE2\x82,x\n", "1/0: bytes that are not UTF-8"},
      {"sequence cut by a doubled quote", "\"\xE2\"\"\x82\xAC\"\n",
       "1/0: bytes that are not UTF-8"},
      {"bad byte on the third line of a quoted field", "a,\"1\n2\n\xFF\"\n",
       "3/1: bytes that are not UTF-8"},
      {"nul", std::string("a,b\0c\n", 6), "1/1: a NUL byte"},
  };
  for (const auto& c : cases) {
    for (const Read& r : {ReadText(c.in), ReadThroughFile(c.in)}) {
      // Only the start is compared, so a message may go on after the expected text.
      EXPECT_TRUE(r.error.starts_with(c.error)) << c.name << ": " << r.error;
    }
  }
}

TEST(CsvReader, RowsAreBoundedWhateverTheInput) {
  CsvReader::Options small;
  // The comma counts towards the bound and the line feed does not: "01234,6789" is exactly 10
  // bytes and passes, "01234,67890" is 11 and fails. The count starts afresh with each row, as the
  // x row before it shows.
  small.max_row_bytes = 10;
  EXPECT_EQ(ReadAll(CsvReader::FromText("0123456789\n", small)).error, "");
  EXPECT_EQ(ReadAll(CsvReader::FromText("01234,6789\n", small)).error, "");
  EXPECT_EQ(ReadAll(CsvReader::FromText("x\n01234,67890\n", small)).error,
            "2/1: a row longer than 10 bytes");
  // An unclosed quote over a large file stops at the bound, not at the end.
  const std::string open = "\"" + std::string(5 << 20, 'x');
  EXPECT_TRUE(ReadThroughFile(open).error.find("a row longer than 1048576 bytes") !=
              std::string::npos);
}

TEST(CsvReader, ChunkBoundariesChangeNothing) {
  // Fields, quotes, CRLFs, UTF-8 sequences and the byte-order mark fall on
  // every offset of the 64 KiB chunk as the padding grows.
  std::string body;
  for (int i = 0; i < 70; ++i) body += "\"q\"\"\r\n\xE2\x82\xAC\",\xC3\xB1,x\r\n";
  for (size_t pad : {0, 1, 2, 3, 5, 7, 11}) {
    const std::string text = "\xEF\xBB\xBF" + std::string(65536 - 3 - 2 - pad, 'p') + "\n" +
                             std::string(pad, 'p') + "x\n" + body;
    const Read whole = ReadText(text);
    ASSERT_EQ(whole.error, "");
    // The long row of p, the short row ending in x, and the 70 rows of the body. The line breaks
    // inside the quoted fields add no rows.
    ASSERT_EQ(whole.rows.size(), 72u);
    EXPECT_EQ(ReadThroughFile(text).rows, whole.rows) << "pad " << pad;
  }
  // A pipe hands the reader short reads.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The child sends one byte at a time with pauses, so multi-byte characters, the CRLF and the
  // quoted field can arrive split over several reads.
  if (fork() == 0) {
    close(fds[0]);
    const std::string text = "a,\"b\nc\"\r\n\xE2\x82\xAC\n";
    for (char ch : text) {
      (void)!write(fds[1], &ch, 1);
      usleep(100);
    }
    // Leaves without running the exit handlers or flushing the output buffers inherited from the
    // test process.
    _exit(0);
  }
  // The parent's copy of the write end must be closed before reading, or the pipe would never
  // report its end and the reader would wait forever.
  close(fds[1]);
  const Read r = ReadAll(CsvReader(fds[0]));
  close(fds[0]);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.rows, (std::vector<Row>{{{"a", 1}, {"b\nc", 1}}, {{"\xE2\x82\xAC", 3}}}));
}

TEST(CsvReader, ReadErrorIsAnError) {
  // A directory can be opened for reading, but read() on it fails, which gives a read error before
  // the first byte.
  const int fd = open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const Read r = ReadAll(CsvReader(fd));
  close(fd);
  EXPECT_TRUE(r.error.starts_with("1/0: cannot read: ")) << r.error;
}

TEST(CsvWriter, QuotesOnlyWhatMustBeQuoted) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::string out;
  };
  // A lone empty field is written as "" because a bare blank line would be read back as no row. A
  // byte-order mark is quoted only at the very start of the output, where the reader would
  // otherwise skip it; later ones stay bare.
  const Case cases[] = {
      {"plain", {{"ID", "NOMBRE"}, {"1", "Ana P\xC3\xA9rez"}}, "ID,NOMBRE\n1,Ana P\xC3\xA9rez\n"},
      {"spaces and tabs stay bare", {{" a ", "b\tc"}}, " a ,b\tc\n"},
      {"comma, quote, cr, lf", {{"a,b", "\"", "x\ry", "x\ny"}},
       "\"a,b\",\"\"\"\",\"x\ry\",\"x\ny\"\n"},
      {"empty fields among others stay bare", {{"", ""}, {"a", "", "b"}}, ",\na,,b\n"},
      {"a row of one empty field", {{""}, {}}, "\"\"\n\"\"\n"},
      {"byte-order mark starting the file", {{"\xEF\xBB\xBFx", "\xEF\xBB\xBFy"}, {"\xEF\xBB\xBFz"}},
       "\"\xEF\xBB\xBFx\",\xEF\xBB\xBFy\n\xEF\xBB\xBFz\n"},
  };
  for (const auto& c : cases) {
    const std::string out = Written(c.rows);
    EXPECT_EQ(out, c.out) << c.name;
    auto back = c.rows;
    // A row of no fields and a row of one empty field are written alike, so the expected rows take
    // the second form.
    for (auto& row : back)
      if (row.empty()) row.push_back("");
    EXPECT_EQ(Texts(ReadText(out)), back) << c.name;
  }
}

TEST(CsvWriter, WhatItWritesReadsBackToTheSameFields) {
  // The fixed seed gives the same rows on each run, so a failure can be repeated.
  std::mt19937 rng(74);
  const std::vector<std::string> pieces = {"a", "", ",", "\"", "\r", "\n", "\r\n", " ",
                                           "\xC3\xB1", "\xEF\xBB\xBF", "\"\"", "x,y"};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::vector<std::string>> rows(1 + rng() % 5);
    for (auto& row : rows) {
      // One to four fields, never none, so the rows need no adjusting before the comparison.
      row.resize(1 + rng() % 4);
      for (auto& f : row)
        for (unsigned n = rng() % 4; n > 0; --n) f += pieces[rng() % pieces.size()];
    }
    const std::string out = Written(rows);
    const Read r = ReadText(out);
    ASSERT_EQ(r.error, "") << out;
    EXPECT_EQ(Texts(r), rows) << out;
    // Writing the reread fields again must give the same bytes.
    EXPECT_EQ(Written(Texts(r)), out);
  }
}

TEST(CsvWriter, AFailedWriteIsReportedAndKept) {
  // This device opens normally, but each write to it fails as if the disk were full.
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  {
    CsvWriter w(fd);
    w.Field("a");
    w.EndRow();
    // The row is still in the writer's buffer here, so the failure shows only at Flush().
    EXPECT_TRUE(w.ok()) << "nothing written yet";
    EXPECT_FALSE(w.Flush());
    EXPECT_EQ(w.error(), "cannot write: No space left on device");
    w.Field(std::string(200000, 'x'));
    w.EndRow();
    EXPECT_FALSE(w.Flush()) << "a failure stays";
  }
  close(fd);
  // Through a file: large rows are written out as the buffer fills.
  char path[] = "/tmp/csv_test_XXXXXX";
  const int out = mkstemp(path);
  ASSERT_GE(out, 0);
  std::vector<std::vector<std::string>> rows;
  // The middle field runs from 0 to 96 bytes and the last needs quoting. In all this is roughly
  // 300 KB, so reading it back also takes several chunks.
  for (int i = 0; i < 5000; ++i) rows.push_back({std::to_string(i), std::string(i % 97, 'z'), "q\""});
  {
    CsvWriter w(out);
    for (const auto& row : rows) {
      for (const auto& f : row) w.Field(f);
      w.EndRow();
    }
    // Writes out what is still buffered; the reread below would otherwise miss the last rows.
    EXPECT_TRUE(w.Flush());
  }
  lseek(out, 0, SEEK_SET);
  EXPECT_EQ(Texts(ReadAll(CsvReader(out))), rows);
  close(out);
  unlink(path);
}

}  // namespace
}  // namespace host

// CSV files as drx74 import reads them and drx74 export writes them.
//
// The form (RFC 4180, as spreadsheets and sqlite3 and psql write it):
//   - rows end with LF or CRLF; the last row may have no line end;
//   - fields are separated by commas; a field that holds a comma, a quote,
//     a CR or an LF is enclosed in quotes, a quote inside doubled ("");
//   - a UTF-8 byte-order mark at the start of the file is skipped;
//   - a line with nothing on it (between two line ends, or at the end) is
//     no row; a row of one empty field is written as "" for that reason;
//   - spaces are data: nothing is trimmed.
//
// The reader refuses, with a message and the line it happened on:
//   - bytes that are not UTF-8 (a stray continuation byte, an overlong form,
//     a surrogate, a value above U+10FFFF, a sequence cut short) and NUL;
//   - a quote inside an unquoted field, anything but a comma or a line end
//     after a closing quote, a quoted field still open at the end;
//   - a CR outside quotes that is not followed by an LF;
//   - a row longer than Options::max_row_bytes (memory stays bounded
//     whatever the input).
// Lines are counted as an editor counts them: each LF ends one, inside
// quotes too (a CRLF is one line end; a CR alone inside quotes is data).
// Line 1 is the first line of the file.
//
// CsvWriter writes fields so that CsvReader reads back the same rows and
// fields: every row of at least one field whose fields are UTF-8 without
// NUL (other bytes are written as they are, and the reader refuses them).
//
// Thread use: one reader or writer is used by one thread at a time; they
// share nothing.
#ifndef DRX74_HOST_CSV_H_
#define DRX74_HOST_CSV_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// True when `text` is UTF-8 as the reader accepts it (no NUL).
bool IsCsvText(std::string_view text);

class CsvReader {
 public:
  struct Options {
    // The longest row accepted, counting its fields' bytes as read and
    // one per separator.
    size_t max_row_bytes = size_t{1} << 20;
  };

  enum class Status { kRow, kEnd, kError };

  // Reads the file open on `fd` from where it stands, in chunks through a
  // buffer of its own. The descriptor is not owned: the caller closes it
  // after the reader is gone.
  explicit CsvReader(int fd, Options options);
  explicit CsvReader(int fd) : CsvReader(fd, Options()) {}
  // Reads `text`, which must outlive the reader.
  static CsvReader FromText(std::string_view text, Options options);
  static CsvReader FromText(std::string_view text) { return FromText(text, Options()); }

  CsvReader(CsvReader&&) = default;
  CsvReader& operator=(CsvReader&&) = default;

  // Reads the next row. kRow: the row's fields are below, until the next
  // call. kEnd: the file is over (and every later call says so). kError:
  // error() says what was refused and error_line() where; the reader stays
  // in error and reads nothing more (the file cannot be trusted beyond the
  // fault). A failed read(2) is an error too ("cannot read: ...", line of
  // the row being read).
  [[nodiscard]] Status Next();

  // The current row: at least one field. Each field's text stays valid
  // until the next call of Next().
  size_t size() const { return ends_.size(); }
  std::string_view field(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(row_).substr(begin, ends_[i] - begin);
  }
  // The line the field starts on (its opening quote, for a quoted field).
  int64_t field_line(size_t i) const { return lines_[i]; }
  // The line the row starts on.
  int64_t row_line() const { return lines_.empty() ? line_ : lines_[0]; }

  // After kError: the message (without a line number: "a quote inside an
  // unquoted field"), the line, and the field of the row (0 for the first)
  // it is in.
  const std::string& error() const { return error_; }
  int64_t error_line() const { return error_line_; }
  size_t error_field() const { return error_field_; }

  // Bytes read so far, the byte-order mark included.
  uint64_t bytes_read() const { return bytes_read_; }

 private:
  CsvReader(int fd, std::string_view text, Options options);

  bool Refill();  // false at the end of the input or on a read error
  Status Fail(std::string message, int64_t line);
  // At a '\n' or '\r': steps over the line end and counts the line. False
  // when it cannot (a carriage return without a line feed, a read error),
  // with the error set.
  bool SkipLineEnd();
  int fd_ = -1;
  Options options_;
  std::vector<char> buffer_;        // the fd's chunk (empty for FromText)
  const char* pos_ = nullptr;       // next byte to read
  const char* end_ = nullptr;       // end of what is buffered
  bool eof_ = false;                // nothing more to refill
  bool started_ = false;            // the byte-order mark was looked for
  bool failed_ = false;
  bool done_ = false;
  int64_t line_ = 1;                // the line at pos_
  uint64_t bytes_read_ = 0;

  std::string row_;                 // the row's fields, one after another
  std::vector<size_t> ends_;        // where each field ends in row_
  std::vector<int64_t> lines_;      // the line each field starts on

  std::string error_;
  int64_t error_line_ = 0;
  size_t error_field_ = 0;
};

// Writes rows to a file descriptor (not owned, not closed) or into a
// string, through a buffer of its own; the file is written when the buffer
// fills and by Flush(). A field is quoted only when it must be: when it
// holds a comma, a quote, a CR or an LF, when it is the only field of its
// row and empty, and when it is the first field of the file and starts
// with a byte-order mark. Rows end with LF.
//
// A failed write (a full disk, a closed pipe) is kept: ok() turns false,
// error() says why ("cannot write: No space left on device"), and every
// later call writes nothing. Check Flush()'s result before reporting the
// file written.
class CsvWriter {
 public:
  explicit CsvWriter(int fd);
  // Appends to *out, which must outlive the writer.
  explicit CsvWriter(std::string* out);
  // Flushes what is left; a failure then is lost, so call Flush() first.
  ~CsvWriter();

  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

  // Adds a field to the current row.
  void Field(std::string_view text);
  // Ends the current row. A row without any field is written as one empty
  // field.
  void EndRow();
  // Writes out what is buffered; false when this or an earlier write
  // failed.
  [[nodiscard]] bool Flush();

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  void Emit(std::string_view bytes);

  int fd_ = -1;
  std::string* out_ = nullptr;
  std::string buffer_;
  size_t row_fields_ = 0;      // fields of the current row so far
  bool first_empty_ = false;   // the current row's first field is empty
  bool file_started_ = false;  // some field has been written
  std::string error_;
};

}  // namespace host

#endif  // DRX74_HOST_CSV_H_

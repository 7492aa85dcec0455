#include "csv.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace host {
namespace {

// The fd reader's chunk. Large enough that read(2) costs nothing next to
// the parsing, small enough to stay in the cache.
constexpr size_t kChunk = 64 * 1024;
// The writer's buffer: written out when it holds this much.
constexpr size_t kWriteChunk = 64 * 1024;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Bytes that end an unquoted field's run of plain bytes.
constexpr std::array<bool, 256> UnquotedStops() {
  std::array<bool, 256> t{};
  t[','] = t['"'] = t['\r'] = t['\n'] = true;
  return t;
}
constexpr std::array<bool, 256> kUnquotedStop = UnquotedStops();

// The offset of the first byte of `s` that is not UTF-8 as the reader
// accepts it (or NUL), or s.size() when there is none.
size_t FirstBadByte(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Plain ASCII eight bytes at a time.
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // No byte with its top bit set and no zero byte.
      const uint64_t high = w & 0x8080808080808080ULL;
      const uint64_t zero = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
      if ((high | zero) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c == 0) return i;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t min;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return i;
    }
    if (i + len > n) return i;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return n;
}

}  // namespace

bool IsCsvText(std::string_view text) { return FirstBadByte(text) == text.size(); }

// ---------------------------------------------------------------------------
// CsvReader

CsvReader::CsvReader(int fd, std::string_view text, Options options)
    : fd_(fd), options_(options) {
  if (fd_ < 0) {
    pos_ = text.data();
    end_ = text.data() + text.size();
    eof_ = true;
    bytes_read_ = text.size();
  } else {
    buffer_.resize(kChunk);
    pos_ = end_ = buffer_.data();
  }
}

CsvReader::CsvReader(int fd, Options options) : CsvReader(fd, std::string_view(), options) {}

CsvReader CsvReader::FromText(std::string_view text, Options options) {
  return CsvReader(-1, text, options);
}

bool CsvReader::Refill() {
  if (eof_ || failed_) return false;
  // Keep what is not read yet at the front.
  const size_t left = static_cast<size_t>(end_ - pos_);
  std::memmove(buffer_.data(), pos_, left);
  pos_ = buffer_.data();
  end_ = pos_ + left;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data() + left, buffer_.size() - left);
    if (got > 0) {
      end_ += got;
      bytes_read_ += static_cast<uint64_t>(got);
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    Fail(std::string("cannot read: ") + std::strerror(errno), line_);
    return false;
  }
}

CsvReader::Status CsvReader::Fail(std::string message, int64_t line) {
  if (!failed_) {
    failed_ = true;
    error_ = std::move(message);
    error_line_ = line;
    error_field_ = ends_.size();
  }
  return Status::kError;
}

bool CsvReader::SkipLineEnd() {
  if (*pos_++ == '\r') {
    if ((pos_ == end_ && !Refill()) || *pos_ != '\n') {
      if (!failed_) Fail("a carriage return not followed by a line feed", line_);
      return false;
    }
    ++pos_;
  }
  ++line_;
  return true;
}

CsvReader::Status CsvReader::Next() {
  if (failed_) return Status::kError;
  if (done_) return Status::kEnd;
  // One byte ahead: -1 at the end of the input (or after a read error).
  auto peek = [this]() -> int {
    if (pos_ == end_ && !Refill()) return -1;
    return static_cast<unsigned char>(*pos_);
  };
  auto too_long = [this]() {
    return row_.size() + ends_.size() > options_.max_row_bytes;
  };
  auto row_too_long = [this]() {
    return Fail("a row longer than " + std::to_string(options_.max_row_bytes) + " bytes",
                row_line());
  };

  if (!started_) {
    started_ = true;
    while (static_cast<size_t>(end_ - pos_) < kByteOrderMark.size() && Refill()) {
    }
    if (failed_) return Status::kError;
    if (std::string_view(pos_, static_cast<size_t>(end_ - pos_)).starts_with(kByteOrderMark))
      pos_ += kByteOrderMark.size();
  }

  row_.clear();
  ends_.clear();
  lines_.clear();

  // Lines with nothing on them are no row.
  for (;;) {
    const int c = peek();
    if (c == '\n' || c == '\r') {
      if (!SkipLineEnd()) return Status::kError;
    } else if (c < 0) {
      if (failed_) return Status::kError;
      done_ = true;
      return Status::kEnd;
    } else {
      break;
    }
  }

  for (;;) {
    const int64_t start_line = line_;
    lines_.push_back(start_line);
    int c = peek();
    if (c == '"') {
      ++pos_;
      // A quoted field: everything up to the quote that is not doubled.
      for (;;) {
        if (pos_ == end_ && !Refill()) {
          if (failed_) return Status::kError;
          return Fail("a quoted field not closed by the end of the file", start_line);
        }
        const size_t avail = static_cast<size_t>(end_ - pos_);
        const char* q = static_cast<const char*>(std::memchr(pos_, '"', avail));
        const char* stop = q != nullptr ? q : end_;
        line_ += std::count(pos_, stop, '\n');
        row_.append(pos_, static_cast<size_t>(stop - pos_));
        pos_ = stop;
        if (too_long()) return row_too_long();
        if (q == nullptr) continue;
        ++pos_;  // the quote
        if (peek() == '"') {
          row_ += '"';
          ++pos_;
          continue;
        }
        if (failed_) return Status::kError;
        break;
      }
      c = peek();
      if (c != ',' && c != '\n' && c != '\r' && c >= 0)
        return Fail("text after a closing quote (a quote inside a field is doubled)", line_);
    } else {
      // An unquoted field: up to a comma, a line end or the end.
      for (;;) {
        if (pos_ == end_ && !Refill()) break;
        const char* p = pos_;
        while (p != end_ && !kUnquotedStop[static_cast<unsigned char>(*p)]) ++p;
        row_.append(pos_, static_cast<size_t>(p - pos_));
        pos_ = p;
        if (too_long()) return row_too_long();
        if (p != end_) break;
      }
      if (failed_) return Status::kError;
      c = peek();
      if (c == '"')
        return Fail("a quote inside an unquoted field (a field with quotes is quoted whole)",
                    line_);
    }
    ends_.push_back(row_.size());
    if (c == ',') {
      ++pos_;
      continue;
    }
    if (c == '\n' || c == '\r') {
      if (!SkipLineEnd()) return Status::kError;
    } else if (failed_) {
      return Status::kError;
    }
    break;
  }

  const size_t bad = FirstBadByte(row_);
  if (bad != row_.size()) {
    const size_t field = static_cast<size_t>(
        std::upper_bound(ends_.begin(), ends_.end(), bad) - ends_.begin());
    const size_t begin = field == 0 ? 0 : ends_[field - 1];
    const int64_t line =
        lines_[field] + std::count(row_.begin() + static_cast<std::ptrdiff_t>(begin),
                                   row_.begin() + static_cast<std::ptrdiff_t>(bad), '\n');
    const bool nul = row_[bad] == '\0';
    Fail(nul ? "a NUL byte" : "bytes that are not UTF-8", line);
    error_field_ = field;
    return Status::kError;
  }
  return Status::kRow;
}

// ---------------------------------------------------------------------------
// CsvWriter

CsvWriter::CsvWriter(int fd) : fd_(fd) { buffer_.reserve(kWriteChunk + 1024); }

CsvWriter::CsvWriter(std::string* out) : out_(out) {}

CsvWriter::~CsvWriter() { (void)Flush(); }

void CsvWriter::Emit(std::string_view bytes) {
  if (!ok()) return;
  if (out_ != nullptr) {
    out_->append(bytes);
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteChunk) (void)Flush();
}

void CsvWriter::Field(std::string_view text) {
  if (row_fields_ > 0) Emit(",");
  const bool bom = !file_started_ && text.starts_with(kByteOrderMark);
  if (row_fields_ == 0) first_empty_ = text.empty();
  ++row_fields_;
  file_started_ = true;
  if (!bom && text.find_first_of(",\"\r\n") == std::string_view::npos) {
    Emit(text);
    return;
  }
  Emit("\"");
  for (size_t q; (q = text.find('"')) != std::string_view::npos; text.remove_prefix(q + 1)) {
    Emit(text.substr(0, q + 1));
    Emit("\"");
  }
  Emit(text);
  Emit("\"");
}

void CsvWriter::EndRow() {
  // A row whose only field is empty would be a blank line, which is no
  // row: "" keeps it. A row of several fields has a comma at least.
  if (row_fields_ == 0 || (row_fields_ == 1 && first_empty_)) Emit("\"\"");
  Emit("\n");
  row_fields_ = 0;
  file_started_ = true;
}

bool CsvWriter::Flush() {
  if (!ok()) return false;
  if (out_ != nullptr) return true;
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t put = ::write(fd_, p, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      error_ = std::string("cannot write: ") + std::strerror(errno);
      buffer_.clear();
      return false;
    }
    p += put;
    left -= static_cast<size_t>(put);
  }
  buffer_.clear();
  return true;
}

}  // namespace host

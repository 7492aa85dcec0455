// The progress line of a command that moves rows (export, copy): drawn on
// standard error when it is a terminal, once the work has lasted more than
// kFirstDraw, redrawn at most every kRedrawInterval, and erased when the
// work ends, so that what the command prints after it stands alone.
// RenderTransferLine (progress_line.h) makes the line. Not thread-safe: it
// belongs to the thread that moves the rows.
#ifndef DRX74_HOST_TRANSFER_PROGRESS_H_
#define DRX74_HOST_TRANSFER_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "progress_line.h"

namespace host {

class TransferProgress {
 public:
  static constexpr std::chrono::milliseconds kFirstDraw{500};
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // `action` as the line shows it ("copy"); `quiet`: never drawn.
  TransferProgress(std::string_view action, bool quiet);
  ~TransferProgress();
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;

  // The table being moved from now on.
  void Table(std::string_view table);
  // `rows` more rows moved. Cheap: reads the clock once every few thousand rows.
  void Add(int64_t rows) {
    done_ += rows;
    if ((until_check_ -= rows) <= 0) Check();
  }
  // Erases the line.
  void Clear();

 private:
  void Check();

  std::string action_;
  std::string table_;
  bool draw_ = false;
  bool shown_ = false;
  TerminalStyle style_;
  int64_t done_ = 0;
  int64_t until_check_ = 0;
  size_t shown_columns_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace host

#endif  // DRX74_HOST_TRANSFER_PROGRESS_H_

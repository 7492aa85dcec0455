// drx74 copy: every table of the payroll schema from one database into
// another, across back ends. One thread reads the source in one snapshot,
// the command's own thread writes the target in one transaction; the rows
// go from one to the other in a few blocks at a time, so that memory stays
// flat whatever the size (each thread has its own connection and tables).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "figures.h"
#include "payroll/error.h"
#include "payroll/host/bulk_append.h"
#include "payroll/host/database.h"
#include "payroll/host/row_scan.h"
#include "payroll/table.h"
#include "transfer_progress.h"

namespace host {

namespace {

constexpr size_t kBlockRows = payroll::BulkAppend::kBatchRows;
constexpr size_t kQueueBlocks = 4;  // blocks on their way at most

// Rows of one table on their way from the reading thread to the writing one.
struct Block {
  size_t table = 0;           // its index in payroll::SchemaTables()
  size_t rows = 0;
  std::vector<char> records;  // `rows` records, back to back
  std::vector<int64_t> ids;   // their row ids
};

// The reading thread's side of the copy and the blocks it hands over.
class BlockQueue {
 public:
  // Reader: the source is open (`ok`) or it is not (the reader complained).
  void Ready(bool ok) {
    std::lock_guard lock(mu_);
    ready_ = true;
    source_ok_ = ok;
    cv_.notify_all();
  }
  // Writer: waits for Ready; whether the source is open.
  bool WaitReady() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ready_; });
    return source_ok_;
  }
  // Reader: hands a block over, waiting while kQueueBlocks are on their
  // way. False when the writer stopped.
  bool Push(Block block) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return stopped_ || blocks_.size() < kQueueBlocks; });
    if (stopped_) return false;
    blocks_.push_back(std::move(block));
    cv_.notify_all();
    return true;
  }
  // Reader: no more blocks; `error` says why the rows could not all be read,
  // empty when they were.
  void Close(std::string error) {
    std::lock_guard lock(mu_);
    closed_ = true;
    error_ = std::move(error);
    cv_.notify_all();
  }
  // Writer: the next block; false when there is none left (error() then
  // says whether every row was read).
  bool Pop(Block* block) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !blocks_.empty(); });
    if (blocks_.empty()) return false;
    *block = std::move(blocks_.front());
    blocks_.pop_front();
    cv_.notify_all();
    return true;
  }
  // Writer: gives up; the reader stops at its next block.
  void Stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    blocks_.clear();
    cv_.notify_all();
  }
  std::string error() {
    std::lock_guard lock(mu_);
    return error_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Block> blocks_;
  bool ready_ = false;
  bool source_ok_ = false;
  bool closed_ = false;
  bool stopped_ = false;
  std::string error_;
};

// The reading thread: opens the source, reads every table of the schema in
// row id order in one snapshot, and hands the rows over in blocks.
void ReadSource(const std::string& given, BlockQueue* queue) {
  if (!OpenPayrollDatabase("copy", given)) {
    queue->Ready(false);
    return;
  }
  if (!payroll::BeginSnapshot()) {
    Complain("copy", "cannot read " + payroll::DisplayTarget(given) + ": " + StoreReason());
    payroll::CloseDatabase();
    queue->Ready(false);
    return;
  }
  queue->Ready(true);
  const std::vector<payroll::TableBase*> tables = payroll::SchemaTables();
  std::string error;
  for (size_t i = 0; i < tables.size() && error.empty(); ++i) {
    payroll::TableBase& t = *tables[i];
    if (!t.Open(payroll::kReadOnly | payroll::kDenyNone)) {
      error = std::string(t.prefix()) + ": " + StoreReason();
      break;
    }
    const size_t size = t.desc().record_size;
    payroll::RowScan rows(t);
    Block block;
    block.table = i;
    int64_t id = 0;
    bool stopped = false;
    while (rows.Next(&id)) {
      if (block.rows == 0) {
        block.records.resize(kBlockRows * size);
        block.ids.resize(kBlockRows);
      }
      std::memcpy(block.records.data() + block.rows * size, t.record(), size);
      block.ids[block.rows++] = id;
      if (block.rows == kBlockRows) {
        if (!queue->Push(std::move(block))) {
          stopped = true;
          break;
        }
        block = Block();
        block.table = i;
      }
    }
    if (stopped) break;
    if (payroll::ErrorCode() != payroll::kNoRecord) {
      error = std::string(t.prefix()) + ": " + StoreReason();
    } else if (block.rows > 0 && !queue->Push(std::move(block))) {
      break;
    }
    t.Close();
  }
  payroll::RollbackTransaction();  // the snapshot wrote nothing
  payroll::CloseDatabase();
  queue->Close(std::move(error));
}

// A file that both targets name (SQLite), so that a copy of a database onto
// itself is refused before it empties it.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa{}, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

int CopyCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("copy"), &error);
  if (!options) return UsageError("copy", error);
  if (options->help()) return PrintHelp("copy");
  const std::string from = options->Get("db");
  const std::string to = options->Get("to");
  if (from.empty()) return UsageError("copy", "--db needs the source database");
  if (to.empty()) return UsageError("copy", "--to needs the target database");
  const bool replace = options->Has("replace");
  std::string source, target;
  if (!ResolveDatabase("copy", from, &source) || !ResolveDatabase("copy", to, &target)) return kExitUsage;
  const std::string shown_source = payroll::DisplayTarget(source);
  const std::string shown_target = payroll::DisplayTarget(target);
  if (SameFile(source, target)) {
    Complain("copy", shown_source + " is both the source and the target");
    return kExitUsage;
  }

  const auto start = std::chrono::steady_clock::now();
  BlockQueue queue;
  std::thread reader(ReadSource, source, &queue);
  // Whatever happens below, the reader is stopped and waited for.
  struct Joiner {
    BlockQueue& queue;
    std::thread& reader;
    ~Joiner() {
      queue.Stop();
      reader.join();
    }
  } joiner{queue, reader};
  if (!queue.WaitReady()) return kExitUsage;  // the reader said why
  if (!OpenPayrollDatabase("copy", target)) return kExitUsage;

  const std::vector<payroll::TableBase*> tables = payroll::SchemaTables();
  const auto fail = [&](const std::string& why, int status) {
    payroll::RollbackTransaction();
    payroll::CloseDatabase();
    Complain("copy", why);
    return status;
  };
  if (!payroll::BeginTransaction()) {
    return fail("cannot write to " + shown_target + ": " + StoreReason(), kExitLost);
  }
  for (payroll::TableBase* t : tables) {
    if (!t->Open(payroll::kReadWriteDenyNone)) {
      return fail("cannot open " + std::string(t->prefix()) + " of " + shown_target + ": " + StoreReason(),
                  kExitLost);
    }
  }
  // The target must hold no rows, or loses them with --replace.
  std::string held;
  for (payroll::TableBase* t : tables) {
    const int32_t rows = t->Records();
    if (payroll::ErrorCode() != payroll::kNoError) {
      return fail("cannot count the rows of " + std::string(t->prefix()) + " of " + shown_target + ": " +
                      StoreReason(),
                  kExitLost);
    }
    if (rows == 0) continue;
    if (replace) {
      if (!payroll::ExecuteSql(std::string("DELETE FROM ") + t->prefix())) {
        return fail("cannot empty " + std::string(t->prefix()) + " of " + shown_target + ": " + StoreReason(),
                    kExitLost);
      }
    } else {
      held += (held.empty() ? "" : ", ") + std::string(t->prefix()) + " " + Grouped(rows);
    }
  }
  if (!held.empty()) {
    return fail(shown_target + " already holds rows (" + held +
                    "); copy into a new database made with 'drx74 init', or give --replace to "
                    "replace them",
                kExitUsage);
  }

  std::vector<int64_t> copied(tables.size(), 0);
  {
    TransferProgress progress("copy", options->Has("quiet"));
    Block block;
    std::unique_ptr<payroll::BulkAppend> load;
    size_t loading = 0;
    const auto finish = [&]() -> bool { return load == nullptr || load->Finish(); };
    bool written = true;
    while (written && queue.Pop(&block)) {
      payroll::TableBase& t = *tables[block.table];
      if (load == nullptr || loading != block.table) {
        if (!finish()) {
          written = false;
          break;
        }
        load = std::make_unique<payroll::BulkAppend>(t);
        loading = block.table;
        progress.Table(t.prefix());
      }
      const size_t size = t.desc().record_size;
      for (size_t r = 0; r < block.rows && written; ++r) {
        std::memcpy(t.record(), block.records.data() + r * size, size);
        written = load->AddWithId(block.ids[r]);
      }
      copied[block.table] += static_cast<int64_t>(block.rows);
      progress.Add(static_cast<int64_t>(block.rows));
    }
    written = written && finish();
    progress.Clear();
    if (!written) {
      const std::string prefix = tables[loading]->prefix();
      return fail("cannot write " + prefix + " to " + shown_target + ": " + StoreReason() +
                      "; nothing was copied",
                  kExitLost);
    }
  }
  if (const std::string read_error = queue.error(); !read_error.empty()) {
    return fail("cannot read " + shown_source + ": " + read_error + "; nothing was copied", kExitLost);
  }
  for (payroll::TableBase* t : tables) {
    t->Close();
    payroll::AnalyzeTable(*t);  // the first run on the copy reads its keys through their indexes
  }
  if (!payroll::CommitTransaction()) {
    return fail("cannot commit the copy to " + shown_target + ": " + StoreReason() + "; nothing was copied",
                kExitLost);
  }
  payroll::CloseDatabase();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int64_t total = 0;
  size_t filled = 0;
  size_t width = 0;
  for (size_t i = 0; i < tables.size(); ++i) {
    total += copied[i];
    if (copied[i] > 0) {
      ++filled;
      width = std::max(width, Grouped(copied[i]).size());
    }
  }
  std::printf("%s copied to %s in %s\n", shown_source.c_str(), shown_target.c_str(), Duration(seconds).c_str());
  for (size_t i = 0; i < tables.size(); ++i) {
    if (copied[i] == 0) continue;
    std::printf("  %-5s %*s %s\n", tables[i]->prefix(), static_cast<int>(width), Grouped(copied[i]).c_str(),
                copied[i] == 1 ? "row" : "rows");
  }
  std::printf("  %s %s in %zu %s; the other %zu tables are empty\n", Grouped(total).c_str(),
              total == 1 ? "row" : "rows", filled, filled == 1 ? "table" : "tables", tables.size() - filled);
  return kExitOk;
}

}  // namespace host

// drx74 import: loads payroll tables from CSV files in one transaction.
//
// Each value is read into its record field by the data module's field text
// (payroll/host/field_text.h), which holds it to the rule the schema's
// constraint of the column names; rows go to the engine in batches through
// the bulk loader (COPY on PostgreSQL), and the engine stays the final
// judge: a batch it refuses is written again row by row, each in a
// savepoint of its own, to name the row and its line. Any refusal rolls the
// whole import back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "csv.h"
#include "figures.h"
#include "payroll/error.h"
#include "payroll/host/bulk_append.h"
#include "payroll/host/database.h"
#include "payroll/host/field_text.h"
#include "terminal_text.h"
#include "transfer_progress.h"

namespace host {
namespace {

constexpr std::string_view kCommand = "import";
// Refusals listed; the others are counted.
constexpr size_t kListedRefusals = 100;
// A value longer than this is shown cut, with its length.
constexpr size_t kShownValue = 80;
// Rows checked and kept in the host before they go to the engine together.
constexpr size_t kBatchRows = payroll::BulkAppend::kBatchRows;

struct TableRef {
  const payroll::TableDesc* desc;
  payroll::TableBase* table;
};

// Every payroll table, in the order of the schema.
std::vector<TableRef> PayrollTables() {
  std::vector<TableRef> all;
  for (payroll::TableBase* t : payroll::SchemaTables()) all.push_back({&t->desc(), t});
  return all;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

std::optional<TableRef> FindPayrollTable(std::string_view name) {
  for (const TableRef& t : PayrollTables())
    if (SameName(name, t.desc->prefix)) return t;
  return std::nullopt;
}

// One file to load into one table.
struct Source {
  TableRef table;
  std::string path;   // "-" for standard input
  std::string shown;  // as messages name it
  size_t index = 0;   // its place among the import's files
  int fd = -1;
};

// The refusals of the whole import: the first kListedRefusals found are
// kept, and listed in the order of the files and their lines.
class Refusals {
 public:
  // `file`: the file's place among the import's; `line` 0 for none.
  void Add(size_t file, int64_t line, std::string text) {
    ++count_;
    if (listed_.size() < kListedRefusals) listed_.push_back({file, line, std::move(text)});
  }
  size_t count() const { return count_; }
  void Print() {
    std::stable_sort(listed_.begin(), listed_.end(), [](const Refusal& a, const Refusal& b) {
      return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    for (const Refusal& r : listed_) Complain(kCommand, r.text);
    if (count_ > listed_.size())
      Complain(kCommand, "and " + std::to_string(count_ - listed_.size()) + " more refusal" +
                             (count_ - listed_.size() == 1 ? "" : "s"));
  }

 private:
  struct Refusal {
    size_t file;
    int64_t line;
    std::string text;
  };
  size_t count_ = 0;
  std::vector<Refusal> listed_;
};

std::string ShownValue(std::string_view v) {
  if (v.size() <= kShownValue) return "\"" + std::string(v) + "\"";
  size_t cut = kShownValue;
  while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + std::string(v.substr(0, cut)) + "...\" (" + std::to_string(v.size()) + " bytes)";
}

// A row checked and ready for the engine.
struct Batch {
  explicit Batch(size_t record_size) : record_size(record_size) {}
  size_t record_size;
  std::vector<char> records;
  std::vector<int64_t> ids;
  std::vector<int64_t> lines;
  size_t size() const { return lines.size(); }
  void Clear() {
    records.clear();
    ids.clear();
    lines.clear();
  }
};

// Loads the files into their tables inside the open transaction, listing
// every refusal; the rows each table got are counted.
class Importer {
 public:
  Importer(Refusals* refusals, TransferProgress* progress) : refusals_(refusals), progress_(progress) {}

  // False when the transaction can no longer be used (its failure is in
  // the store's error); refusals do not stop the import.
  bool Load(const Source& source, int64_t* rows);

 private:
  bool WriteBatch(const Source& source, Batch& batch, int64_t* rows);
  void Refuse(const Source& source, int64_t line, std::string_view what) {
    refusals_->Add(source.index, line, source.shown + ":" + std::to_string(line) + ": " + std::string(what));
  }

  Refusals* refusals_;
  TransferProgress* progress_;
};

bool Importer::Load(const Source& source, int64_t* rows) {
  const payroll::TableDesc& t = *source.table.desc;
  payroll::TableBase& table = *source.table.table;
  CsvReader reader(source.fd);
  auto refuse_reader = [&] { Refuse(source, reader.error_line(), reader.error()); };

  // The header: which field (or the ID, -1) each column is.
  CsvReader::Status s = reader.Next();
  if (s == CsvReader::Status::kError) {
    refuse_reader();
    return true;
  }
  if (s == CsvReader::Status::kEnd) {
    Refuse(source, 1, "no header row naming the columns (the file is empty)");
    return true;
  }
  constexpr int kId = -1;
  std::vector<int> columns;
  bool header_ok = true;
  for (size_t i = 0; i < reader.size(); ++i) {
    const std::string_view name = reader.field(i);
    int field = -2;
    if (SameName(name, "ID")) field = kId;
    for (int f = 0; f < t.field_count && field == -2; ++f)
      if (SameName(name, t.fields[f].column)) field = f;
    if (field == -2) {
      std::string known = "ID";
      for (int f = 0; f < t.field_count; ++f) known += std::string(", ") + t.fields[f].column;
      Refuse(source, reader.field_line(i),
             "column " + ShownValue(name) + ": no column of " + t.prefix + " (" + known + ")");
      header_ok = false;
    } else if (std::find(columns.begin(), columns.end(), field) != columns.end()) {
      Refuse(source, reader.field_line(i), "column " + ShownValue(name) + " named twice");
      header_ok = false;
    }
    columns.push_back(field);
  }
  if (!header_ok) return true;
  const bool with_ids = std::find(columns.begin(), columns.end(), kId) != columns.end();

  Batch batch(t.record_size);
  const std::string id_rule = std::string(t.prefix) + ".ID: a whole number from 1 up";
  while ((s = reader.Next()) == CsvReader::Status::kRow) {
    if (reader.size() != columns.size()) {
      Refuse(source, reader.row_line(),
             std::to_string(reader.size()) + (reader.size() == 1 ? " field" : " fields") +
                 " where the header names " + std::to_string(columns.size()));
      continue;
    }
    table.Clear();
    bool row_ok = true;
    int64_t id = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::string_view v = reader.field(i);
      if (columns[i] == kId) {
        const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), id);
        if (ec != std::errc() || p != v.data() + v.size() || id < 1) {
          Refuse(source, reader.field_line(i), "ID " + ShownValue(v) + ": " + id_rule);
          row_ok = false;
        }
        continue;
      }
      const payroll::FieldDesc& f = t.fields[columns[i]];
      if (!payroll::FieldFromText(f, v, table.record())) {
        Refuse(source, reader.field_line(i),
               std::string(f.column) + " " + ShownValue(v) + ": " + payroll::FieldRule(t, f));
        row_ok = false;
      }
    }
    if (!row_ok) continue;
    const char* rec = static_cast<const char*>(table.record());
    batch.records.insert(batch.records.end(), rec, rec + t.record_size);
    if (with_ids) batch.ids.push_back(id);
    batch.lines.push_back(reader.row_line());
    if (batch.size() == kBatchRows && !WriteBatch(source, batch, rows)) return false;
  }
  if (s == CsvReader::Status::kError) refuse_reader();
  return WriteBatch(source, batch, rows);
}

bool Importer::WriteBatch(const Source& source, Batch& batch, int64_t* rows) {
  if (batch.size() == 0) return true;
  payroll::TableBase& table = *source.table.table;
  const size_t size = batch.record_size;
  const bool with_ids = !batch.ids.empty();
  auto load = [&](size_t first, size_t count) {
    payroll::BulkAppend loader(table);
    for (size_t i = first; i < first + count; ++i) {
      std::memcpy(table.record(), batch.records.data() + i * size, size);
      if (!(with_ids ? loader.AddWithId(batch.ids[i]) : loader.Add())) return false;
    }
    return loader.Finish();
  };
  if (load(0, batch.size())) {
    *rows += static_cast<int64_t>(batch.size());
  } else {
    // The batch was refused whole: each row again on its own, to name the
    // ones the engine refuses.
    for (size_t i = 0; i < batch.size(); ++i) {
      if (payroll::TransactionFailed()) break;
      if (load(i, 1)) {
        ++*rows;
        continue;
      }
      const bool duplicate = payroll::ErrorCode() == payroll::kDuplicateKey;
      Refuse(source, batch.lines[i],
             std::string(duplicate ? "a duplicate key" : "the database refused the row") + ": " +
                 StoreReason());
    }
  }
  progress_->Add(static_cast<int64_t>(batch.size()));
  batch.Clear();
  return !payroll::TransactionFailed();
}

// The files of `dir` named TABLE.csv (any case), one per table; a .csv file
// whose name is no payroll table is refused.
bool FolderSources(const std::string& dir, std::vector<Source>* sources, Refusals* refusals) {
  std::error_code ec;
  std::map<size_t, Source> found;  // by the table's place in the schema
  const std::vector<TableRef> all = PayrollTables();
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    Complain(kCommand, "cannot read the folder " + dir + ": " + ec.message());
    return false;
  }
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= 4 || !SameName(std::string_view(name).substr(name.size() - 4), ".csv"))
      continue;
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string shown = (std::filesystem::path(dir) / name).string();
    size_t place = all.size();
    for (size_t i = 0; i < all.size(); ++i)
      if (SameName(stem, all[i].desc->prefix)) place = i;
    if (place == all.size()) {
      refusals->Add(0, 0, shown + ": no payroll table is named " + ShownValue(stem));
      continue;
    }
    if (found.count(place) != 0) {
      refusals->Add(0, 0, shown + ": a second file for table " + all[place].desc->prefix + " (" +
                    found[place].shown + ")");
      continue;
    }
    found[place] = Source{all[place], shown, shown};
  }
  if (found.empty() && refusals->count() == 0) {
    Complain(kCommand, "no TABLE.csv file in " + dir);
    return false;
  }
  for (auto& [place, source] : found) {
    source.index = sources->size();
    sources->push_back(std::move(source));
  }
  return true;
}

bool OpenSources(std::vector<Source>* sources) {
  for (Source& s : *sources) {
    if (s.path == "-") {
      s.fd = STDIN_FILENO;
      continue;
    }
    s.fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (s.fd >= 0 && fstat(s.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(s.fd);
      s.fd = -1;
      errno = EISDIR;
    }
    if (s.fd < 0) {
      Complain(kCommand, "cannot open " + s.shown + ": " + std::strerror(errno));
      return false;
    }
  }
  return true;
}

void CloseSources(std::vector<Source>* sources) {
  for (Source& s : *sources)
    if (s.fd > STDIN_FILENO) ::close(s.fd);
}

}  // namespace

int ImportCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf(kCommand), &error, 2);
  if (!options) return UsageError(kCommand, error);
  if (options->help()) return PrintHelp(kCommand);
  const std::vector<std::string>& operands = options->operands();
  const bool all = options->Has("all");
  const bool replace = options->Has("replace");

  std::vector<Source> sources;
  Refusals refusals;
  if (all) {
    if (!operands.empty())
      return UsageError(kCommand, "--all DIR takes no TABLE or FILE (\"" + operands[0] + "\")");
    if (!FolderSources(options->Get("all"), &sources, &refusals)) return kExitUsage;
  } else {
    if (operands.size() != 2)
      return UsageError(kCommand, "give a TABLE and a FILE (- for standard input), or --all DIR");
    const std::optional<TableRef> table = FindPayrollTable(operands[0]);
    if (!table) return UsageError(kCommand, "no payroll table is named " + ShownValue(operands[0]));
    sources.push_back({*table, operands[1], operands[1] == "-" ? "<stdin>" : operands[1]});
  }
  if (refusals.count() > 0) {
    refusals.Print();
    Complain(kCommand, "nothing imported");
    return kExitUsage;
  }
  if (!OpenSources(&sources)) {
    CloseSources(&sources);
    return kExitUsage;
  }
  if (!OpenPayrollDatabase(kCommand, options->Get("db"))) {
    CloseSources(&sources);
    return kExitUsage;
  }
  auto give_up = [&](const std::string& what) {
    const std::string why = StoreReason();
    payroll::RollbackTransaction();
    payroll::CloseDatabase();
    CloseSources(&sources);
    Complain(kCommand, what + ": " + why + "; nothing imported");
    return kExitLost;
  };
  if (!payroll::BeginTransaction()) return give_up("the database refused to begin the import");

  TransferProgress progress("import", options->Has("quiet"));
  Importer importer(&refusals, &progress);
  std::vector<int64_t> added(sources.size(), 0);
  std::vector<int32_t> removed(sources.size(), 0);
  for (size_t i = 0; i < sources.size(); ++i) {
    payroll::TableBase& table = *sources[i].table.table;
    progress.Table(table.prefix());
    if (!table.Open(payroll::kReadWriteDenyNone))
      return progress.Clear(), give_up(std::string("cannot open table ") + table.prefix());
    if (replace && !table.DeleteSelected(std::string("SELECT * FROM ") + table.prefix(), &removed[i]))
      return progress.Clear(),
             give_up(std::string("the database refused to empty ") + table.prefix());
    if (!importer.Load(sources[i], &added[i]) || payroll::TransactionFailed()) {
      progress.Clear();
      refusals.Print();
      return give_up("the database refused the import");
    }
  }
  progress.Clear();
  CloseSources(&sources);

  if (refusals.count() > 0) {
    payroll::RollbackTransaction();
    payroll::CloseDatabase();
    refusals.Print();
    Complain(kCommand, std::to_string(refusals.count()) +
                           (refusals.count() == 1 ? " refusal" : " refusals") +
                           "; nothing imported");
    return kExitUsage;
  }
  // The first run after the import reads its keys through their indexes.
  for (const Source& source : sources) payroll::AnalyzeTable(*source.table.table);
  if (!payroll::CommitTransaction()) return give_up("the database refused to commit the import");

  // What is reported is what the database holds now.
  std::vector<int32_t> now(sources.size(), 0);
  for (size_t i = 0; i < sources.size(); ++i) {
    now[i] = sources[i].table.table->Records();
    if (payroll::ErrorCode() != payroll::kNoError) {
      const std::string why = StoreReason();
      payroll::CloseDatabase();
      Complain(kCommand, std::string("imported, but cannot count the rows of ") +
                             sources[i].table.desc->prefix + " back: " + why);
      return kExitLost;
    }
  }
  payroll::CloseDatabase();
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string line = std::string(sources[i].table.desc->prefix) + ": " + Grouped(added[i]) +
                       (added[i] == 1 ? " row" : " rows") + " imported from " + sources[i].shown;
    if (replace) line += ", " + Grouped(removed[i]) + " replaced";
    line += "; " + Grouped(now[i]) + " in the table";
    std::printf("%s\n", SafeForTerminal(line).c_str());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitOutput;
  return kExitOk;
}

}  // namespace host

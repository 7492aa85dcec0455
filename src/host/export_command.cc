// drx74 export: one table of a payroll database as CSV (standard output or
// a file), or every table of the schema as DIR/TABLE.csv, read in one
// snapshot. The files are what drx74 import reads back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "csv.h"
#include "figures.h"
#include "owner_file.h"
#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/host/field_text.h"
#include "payroll/host/row_scan.h"
#include "payroll/table.h"
#include "transfer_progress.h"

namespace host {

namespace {

// Folds only a to z, so the result does not depend on the locale and other bytes must match
// exactly. The length test comes first because the loop indexes b by the length of a.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// Why one table could not be written out: the database (exit 4) or the
// file (exit 5).
struct Failure {
  // ExportCommand starts the next table only while this is kExitOk, and otherwise returns it as
  // the exit status.
  int status = kExitOk;
  std::string why;
};

// Writes the header and every row of `t`, read in row id order, to `out`.
// The rows written are added to *rows.
Failure WriteTable(payroll::TableBase& t, CsvWriter& out, TransferProgress& progress, int64_t* rows) {
  const payroll::TableDesc& desc = t.desc();
  // The header has the order of the row loop below: the ID, then the fields as the table's
  // description lists them. Both must change together, or values land under the wrong column
  // names.
  out.Field("ID");
  for (int i = 0; i < desc.field_count; ++i) out.Field(desc.fields[i].column);
  out.EndRow();
  if (!t.Open(payroll::kReadOnly | payroll::kDenyNone)) {
    return {kExitLost, "cannot open " + std::string(t.prefix()) + ": " + StoreReason()};
  }
  progress.Table(t.prefix());
  payroll::RowScan scan(t);
  int64_t id = 0;
  std::string text;
  // The longest int64_t text, "-9223372036854775808", has 20 characters, so it fits with its
  // terminating zero.
  char number[24];
  // The writer is asked first, so after a failed write no further row is fetched. The loop
  // therefore ends in three ways: a failed write, the end of the rows or a failed read; the tests
  // below tell them apart.
  while (out.ok() && scan.Next(&id)) {
    const int n = std::snprintf(number, sizeof number, "%lld", static_cast<long long>(id));
    out.Field(std::string_view(number, static_cast<size_t>(n)));
    for (int i = 0; i < desc.field_count; ++i) {
      payroll::FieldAsText(desc.fields[i], t.record(), &text);
      out.Field(text);
    }
    out.EndRow();
    // Counted before the final flush, so after a failure the number may include rows that did not
    // reach the file. ExportCommand prints counts only on success.
    ++*rows;
    progress.Add(1);
  }
  Failure failure;
  // The order matters. A failed write can stop the scan early, when the store's error code says
  // nothing about its end, so it is tested first. Then kNoRecord is the normal end and any other
  // code a failed read. Only a complete scan gets to the flush, whose own failure counts as an
  // output error.
  if (!out.ok()) {
    failure = {kExitOutput, out.error()};
  } else if (payroll::ErrorCode() != payroll::kNoRecord) {
    failure = {kExitLost, "cannot read " + std::string(t.prefix()) + ": " + StoreReason()};
  } else if (!out.Flush()) {
    failure = {kExitOutput, out.error()};
  }
  t.Close();
  return failure;
}

}  // namespace

// Arguments and the table name are checked before the database is opened, so a usage error needs
// no connection. After that the first failure ends the export, and the snapshot and the database
// are released on each path.
int ExportCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("export"), &error, 2);
  if (!options) return UsageError("export", error);
  if (options->help()) return PrintHelp("export");
  const std::vector<std::string>& operands = options->operands();
  const bool all = options->Has("all");
  if (all && !operands.empty()) return UsageError("export", "give either TABLE [FILE] or --all DIR");
  if (!all && operands.empty()) return UsageError("export", "name the table to export, or give --all DIR");
  // An empty folder name would turn dir + "/" + TABLE.csv into a path in the root folder.
  if (all && options->Get("all").empty()) return UsageError("export", "--all needs a folder");

  const std::vector<payroll::TableBase*> schema = payroll::SchemaTables();
  std::vector<payroll::TableBase*> tables;
  if (all) {
    tables = schema;
  } else {
    for (payroll::TableBase* t : schema)
      if (SameName(t->prefix(), operands[0])) tables.push_back(t);
    if (tables.empty()) {
      std::string names;
      for (payroll::TableBase* t : schema) names += (names.empty() ? "" : " ") + std::string(t->prefix());
      return UsageError("export", "no payroll table \"" + operands[0] + "\" (the tables: " + names + ")");
    }
  }
  // Without FILE the table goes to standard output, written "-". With --all this stays empty, so
  // the tests for "-" below do not match and the paths are built from the folder.
  const std::string file = all ? std::string() : operands.size() > 1 ? operands[1] : "-";
  const std::string dir = options->Get("all");

  std::string target;
  if (!OpenPayrollDatabase("export", options->Get("db"), &target)) return kExitUsage;
  const std::string shown = payroll::DisplayTarget(target);
  // Begun before the first table is read and held until the last, so that rows in different files
  // belong to the same state of the database.
  if (!payroll::BeginSnapshot()) {
    Complain("export", "cannot read " + shown + ": " + StoreReason());
    payroll::CloseDatabase();
    return kExitLost;
  }
  if (all) {
    struct stat st{};
    // An existing folder is accepted, also through a symbolic link, since stat follows it. A new
    // one gets mode 0700, open to its owner alone.
    if (::mkdir(dir.c_str(), 0700) != 0 && !(errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      // If the name belongs to something other than a folder, mkdir reports EEXIST; ENOTDIR is
      // shown instead, as "File exists" would not tell what is wrong.
      Complain("export", "cannot create the folder " + dir + ": " + std::strerror(errno == EEXIST ? ENOTDIR : errno));
      payroll::RollbackTransaction();
      payroll::CloseDatabase();
      return kExitUsage;
    }
  }

  std::vector<std::string> created;  // files this command made, removed again on a failure
  std::vector<int64_t> counts(tables.size(), 0);
  Failure failure;
  {
    // CSV written to the terminal has the terminal to itself.
    const bool to_terminal = file == "-" && ::isatty(STDOUT_FILENO) == 1;
    TransferProgress progress("export", options->Has("quiet") || to_terminal);
    for (size_t i = 0; i < tables.size() && failure.status == kExitOk; ++i) {
      const std::string path = all ? dir + "/" + tables[i]->prefix() + ".csv" : file;
      if (path == "-") {
        CsvWriter out(STDOUT_FILENO);
        failure = WriteTable(*tables[i], out, progress, &counts[i]);
        continue;
      }
      // The file is replaced: never the database's own.
      std::error_code same_error;
      // Compares the files themselves, not their names, so a link or another spelling of the path
      // is caught too. It has to come before OpenOwnerFile, which replaces the content. When the
      // comparison fails, as for an output file that does not exist yet, the result is false and
      // the export goes on.
      if (std::filesystem::equivalent(path, target, same_error)) {
        failure = {kExitUsage, path + " is the database file; name another file"};
        break;
      }
      bool made = false;
      FilePtr f = OpenOwnerFile(path, &made);
      if (f == nullptr) {
        failure = {kExitUsage, "cannot create " + path + ": " + std::strerror(errno)};
        break;
      }
      // A file that was there before stays off the list, so the cleanup after a failure does not
      // delete it.
      if (made) created.push_back(path);
      {
        // The writer uses the descriptor that f owns, so its scope ends before f is closed.
        CsvWriter out(::fileno(f.get()));
        failure = WriteTable(*tables[i], out, progress, &counts[i]);
      }
      // release() gives up ownership, so the file is not closed a second time. fclose stands first
      // in the condition because it must run after a failure too; its own error is kept only if
      // there is no earlier one.
      if (std::fclose(f.release()) != 0 && failure.status == kExitOk) {
        failure = {kExitOutput, "cannot write " + path + ": " + std::strerror(errno)};
      }
      // The writer knows a descriptor but no name, so the path is put in here: "cannot write:
      // REASON" becomes "cannot write PATH: REASON". The text from fclose above already has the
      // path and does not match the prefix with its colon.
      if (failure.status == kExitOutput && failure.why.starts_with("cannot write:")) {
        failure.why = "cannot write " + path + failure.why.substr(std::strlen("cannot write"));
      }
    }
    progress.Clear();
  }
  payroll::RollbackTransaction();  // the snapshot wrote nothing
  payroll::CloseDatabase();
  if (failure.status != kExitOk) {
    for (const std::string& path : created) ::unlink(path.c_str());
    Complain("export", failure.why + (created.empty() ? "" : "; the files it made are removed"));
    return failure.status;
  }
  if (all) {
    int64_t total = 0;
    for (int64_t n : counts) total += n;
    std::printf("%s exported to %s/: %s %s in %zu files, one per table\n", shown.c_str(), dir.c_str(),
                Grouped(total).c_str(), total == 1 ? "row" : "rows", tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
      // Empty tables are left out of this list, though each has a file with its header and is
      // counted in the line above.
      if (counts[i] > 0) std::printf("  %s.csv  %s\n", tables[i]->prefix(), Grouped(counts[i]).c_str());
    }
  } else if (file != "-") {
    // A table sent to standard output gets no such line, which would end up among the CSV rows.
    std::printf("%s: %s %s of %s written to %s\n", shown.c_str(), Grouped(counts[0]).c_str(),
                counts[0] == 1 ? "row" : "rows", tables[0]->prefix(), file.c_str());
  }
  return kExitOk;
}

}  // namespace host

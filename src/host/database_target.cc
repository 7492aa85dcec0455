/*
 * Sorts a --db value by its form: an explicit server prefix wins at once, then the driver's
 * reading of the text is weighed against whether a file of that name exists, and a value that fits
 * both is refused.
 */
#include "database_target.h"

#include <sys/stat.h>

#include "payroll/error.h"
#include "payroll/host/database.h"

namespace host {

std::optional<std::string> DatabaseTarget(std::string_view given, std::string* error) {
  std::string text(given);
  if (text.starts_with("pg:") || text.starts_with("postgresql://") ||
      text.starts_with("postgres://")) {
    return text;
  }
  const std::optional<bool> conninfo = payroll::ReadsAsConninfo(text);
  struct stat st{};
  // lstat does not follow links, so a dangling symbolic link of that name counts as a file too.
  const bool is_file = ::lstat(text.c_str(), &st) == 0;
  if (!conninfo) {
    // Only libpq can tell; a file of that name is what it names.
    if (is_file) return text;
    *error = "cannot tell whether \"" + payroll::DisplayTarget("pg:" + text).substr(3) +
             "\" is a PostgreSQL connection string (" + payroll::FileError() +
             "); write ./NAME for a file";
    return std::nullopt;
  }
  // The file need not exist yet: init and demo can create it.
  if (!*conninfo) return text;
  if (is_file) {
    // Never a password in a message.
    const std::string shown = payroll::DisplayTarget("pg:" + text).substr(3);
    *error = "\"" + shown + "\" is both a file and a PostgreSQL connection string; write ./" +
             shown + " for the file or pg:" + shown + " for the server";
    return std::nullopt;
  }
  return "pg:" + text;
}

}  // namespace host

#include "database_target.h"

#include <libpq-fe.h>
#include <sys/stat.h>

#include "payroll/host/database.h"

namespace host {

namespace {

bool IsConninfo(const std::string& text) {
  if (text.find('=') == std::string::npos) return false;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  PQfreemem(error);
  if (options == nullptr) return false;
  PQconninfoFree(options);
  return true;
}

}  // namespace

std::optional<std::string> DatabaseTarget(std::string_view given, std::string* error) {
  std::string text(given);
  if (text.starts_with("pg:") || text.starts_with("postgresql://") ||
      text.starts_with("postgres://") || !IsConninfo(text)) {
    return text;
  }
  struct stat st{};
  if (::lstat(text.c_str(), &st) == 0) {
    // Never a password in a message.
    const std::string shown = payroll::DisplayTarget("pg:" + text).substr(3);
    *error = "\"" + shown + "\" is both a file and a PostgreSQL connection string; write ./" +
             shown + " for the file or pg:" + shown + " for the server";
    return std::nullopt;
  }
  return "pg:" + text;
}

}  // namespace host

#include "postgres_driver.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "payroll/error.h"
#include "error_setters.h"

namespace payroll {
namespace {

// The driver library's path: its file name in the folder this module was
// loaded from.
std::string DriverPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LoadPostgresDriver), &info) == 0 ||
      info.dli_fname == nullptr) {
    return PAYROLL_PG_DRIVER_FILE;
  }
  const std::string self = info.dli_fname;
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return PAYROLL_PG_DRIVER_FILE;
  return self.substr(0, slash + 1) + PAYROLL_PG_DRIVER_FILE;
}

}  // namespace

const PostgresDriver* LoadPostgresDriver() {
  static std::mutex mutex;
  static const PostgresDriver* driver = nullptr;
  const std::lock_guard<std::mutex> lock(mutex);
  if (driver != nullptr) return driver;
  const std::string path = DriverPath();
  // The loader's reason names the file it missed: the driver or libpq.
  const std::string failed = "cannot load the PostgreSQL driver: ";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    SetError(kDriverError, failed + (why != nullptr ? why : "unknown reason"));
    return nullptr;
  }
  using Entry = const PostgresDriver* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(library, PAYROLL_POSTGRES_DRIVER_SYMBOL));
  const PostgresDriver* found = entry != nullptr ? entry() : nullptr;
  if (found == nullptr || found->version != kPostgresDriverVersion) {
    dlclose(library);
    SetError(kDriverError, failed + path + " belongs to another build of this program");
    return nullptr;
  }
  // Never unloaded: the stores it opens run its code.
  driver = found;
  return driver;
}

}  // namespace payroll

#include "payroll/host/library_call.h"

#include <dlfcn.h>

#include <string>

#include "payroll/policy.h"
#include "library_file.h"
#include "library_trust.h"

namespace payroll {
namespace {

// Closes the library handle on every way out of the call.
class LibraryHandle {
 public:
  explicit LibraryHandle(void* h) : h_(h) {}
  ~LibraryHandle() {
    if (h_ != nullptr) dlclose(h_);
  }
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
  void* get() const { return h_; }

 private:
  void* h_;
};

// True when the library declares the boundary version this data module
// speaks. The declaration is data: checking it calls nothing in the library.
bool BuiltForThisAbi(void* lib) {
  const void* declared = dlsym(lib, PAYROLL_POLICY_ABI_SYMBOL);
  return declared != nullptr && *static_cast<const int*>(declared) == kPolicyAbiVersion;
}

// A name without a folder is taken from the current folder, never from the
// loader's search path.
std::string LocalName(std::string_view file_name) {
  std::string path(file_name);
  if (path.find('/') == std::string::npos) path = "./" + path;
  return path;
}

}  // namespace

int CheckLibraryFile(std::string_view file_name, std::string* why) {
  if (why != nullptr) why->clear();
  if (file_name.empty() || file_name.find('\0') != std::string_view::npos) return kCallNameRefused;
  LibraryTrust trust;
  CheckLibraryTrust(LocalName(file_name), &trust);
  if (why != nullptr) *why = trust.why;
  return trust.result;
}

int CallLibrary(std::string_view file_name, std::string* why) {
  if (why != nullptr) why->clear();
  if (file_name.empty() || file_name.find('\0') != std::string_view::npos) return kCallNameRefused;
  LibraryTrust trust;
  CheckLibraryTrust(LocalName(file_name), &trust);
  if (trust.result != kCallOk) {
    if (why != nullptr) *why = trust.why;
    return trust.result;
  }
  // A file cut short would be mapped and kill the process at the first
  // page past its end.
  if (!IsCompleteSharedObject(trust.fd)) return kCallNotLoadable;

  // Loaded by its resolved name, which after the check only this user and
  // root can point elsewhere. (Loading /proc/self/fd/N instead would give
  // the library "/proc/self/fd" as its $ORIGIN, breaking a run path
  // relative to it, and needs /proc.)
  const std::string& path = trust.resolved;
  LibraryHandle lib(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (lib.get() == nullptr) return kCallNotLoadable;
  void* sym = dlsym(lib.get(), PAYROLL_POLICY_ENTRY_SYMBOL);
  if (sym == nullptr) return kCallNoEntry;
  if (!BuiltForThisAbi(lib.get())) return kCallAbiMismatch;
  auto entry = reinterpret_cast<void (*)()>(sym);
  try {
    entry();
  } catch (...) {
    return kCallEntryFailed;
  }
  return kCallOk;
}

}  // namespace payroll

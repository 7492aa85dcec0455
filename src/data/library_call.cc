#include "payroll/host/library_call.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include "payroll/policy.h"
#include "library_file.h"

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

}  // namespace

int CallLibrary(std::string_view file_name) {
  if (file_name.empty() || file_name.find('\0') != std::string_view::npos) return kCallNameRefused;
  // A name without a folder is taken from the current folder, never from the
  // loader's search path.
  std::string path(file_name);
  if (path.find('/') == std::string::npos) path = "./" + path;

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kCallNotFound;
  // A file cut short would be mapped and kill the process at the first
  // page past its end.
  if (!IsCompleteSharedObject(path)) return kCallNotLoadable;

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

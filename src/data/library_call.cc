#include "payroll/host/library_call.h"

#include <dlfcn.h>

#include <memory>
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

namespace {

// Every step before the entry's call, for CallLibrary and ProbeLibrary
// alike: `probe` says how far it got; `lib` holds the loaded library and
// `entry` its entry when probe->result is kCallOk.
void OpenLibrary(std::string_view file_name, LibraryProbe* probe,
                 std::unique_ptr<LibraryHandle>* lib, void** entry) {
  *probe = LibraryProbe{};
  if (file_name.empty() || file_name.find('\0') != std::string_view::npos) {
    probe->result = kCallNameRefused;
    return;
  }
  LibraryTrust trust;
  CheckLibraryTrust(LocalName(file_name), &trust);
  probe->found = trust.result != kCallNotFound && trust.result != kCallNameRefused;
  if (trust.result != kCallOk) {
    probe->result = trust.result;
    probe->why = trust.why;
    return;
  }
  probe->trusted = true;
  probe->resolved = trust.resolved;
  // A file cut short would be mapped and kill the process at the first
  // page past its end.
  if (!IsCompleteSharedObject(trust.fd)) {
    probe->result = kCallNotLoadable;
    return;
  }

  // Loaded by its resolved name, which after the check only this user and
  // root can point elsewhere. (Loading /proc/self/fd/N instead would give
  // the library "/proc/self/fd" as its $ORIGIN, breaking a run path
  // relative to it, and needs /proc.)
  const std::string& path = trust.resolved;
  *lib = std::make_unique<LibraryHandle>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if ((*lib)->get() == nullptr) {
    probe->result = kCallNotLoadable;
    return;
  }
  probe->loaded = true;
  void* sym = dlsym((*lib)->get(), PAYROLL_POLICY_ENTRY_SYMBOL);
  probe->has_entry = sym != nullptr;
  if (const void* declared = dlsym((*lib)->get(), PAYROLL_POLICY_ABI_SYMBOL); declared != nullptr) {
    probe->declares_abi = true;
    probe->abi_version = *static_cast<const int*>(declared);
  }
  if (sym == nullptr) {
    probe->result = kCallNoEntry;
    return;
  }
  if (!BuiltForThisAbi((*lib)->get())) {
    probe->result = kCallAbiMismatch;
    return;
  }
  *entry = sym;
}

}  // namespace

LibraryProbe ProbeLibrary(std::string_view file_name) {
  LibraryProbe probe;
  std::unique_ptr<LibraryHandle> lib;
  void* entry = nullptr;
  OpenLibrary(file_name, &probe, &lib, &entry);
  return probe;
}

int CallLibrary(std::string_view file_name, std::string* why) {
  if (why != nullptr) why->clear();
  LibraryProbe probe;
  std::unique_ptr<LibraryHandle> lib;
  void* sym = nullptr;
  OpenLibrary(file_name, &probe, &lib, &sym);
  if (probe.result != kCallOk) {
    if (why != nullptr) *why = probe.why;
    return probe.result;
  }
  auto entry = reinterpret_cast<void (*)()>(sym);
  try {
    entry();
  } catch (...) {
    return kCallEntryFailed;
  }
  return kCallOk;
}

}  // namespace payroll

/*
 * Checks an ELF file's headers against the size fstat reports, reading with pread. The path
 * overload opens the file and passes its descriptor to the other overload, which does the work and
 * never closes what it was given. Any failed check or read gives the same false, with no reason.
 */
#include "library_file.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace payroll {
namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// True when [offset, offset + count * entry) lies inside a file of `size`
// bytes, without overflow.
bool Inside(uint64_t offset, uint64_t count, uint64_t entry, uint64_t size) {
  if (offset > size) return false;
  // Dividing the room left avoids the product count * entry, which could wrap: with size 100,
  // offset 40 and entry 20, a count of 3 fits and 4 does not.
  if (entry != 0 && count > (size - offset) / entry) return false;
  return true;
}

bool ReadAt(int fd, void* out, size_t n, uint64_t offset) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    // A short read continues from where it stopped; 0 means the file ended before n bytes and
    // fails like an error.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

bool IsCompleteSharedObject(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.get() >= 0 && IsCompleteSharedObject(fd.get());
}

bool IsCompleteSharedObject(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  const auto size = static_cast<uint64_t>(st.st_size);

  ElfW(Ehdr) eh;
  if (size < sizeof eh || !ReadAt(fd, &eh, sizeof eh, 0)) return false;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != kClass ||
      eh.e_ident[EI_DATA] != kByteOrder || eh.e_ident[EI_VERSION] != EV_CURRENT ||
      eh.e_type != ET_DYN || eh.e_ehsize != sizeof eh) {
    return false;
  }

  // The entry size must equal the struct's because the table is read straight into an array of it.
  if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(ElfW(Phdr)) ||
      !Inside(eh.e_phoff, eh.e_phnum, sizeof(ElfW(Phdr)), size)) {
    return false;
  }
  std::vector<ElfW(Phdr)> ph(eh.e_phnum);
  if (!ReadAt(fd, ph.data(), ph.size() * sizeof(ElfW(Phdr)), eh.e_phoff)) return false;
  for (const ElfW(Phdr)& p : ph) {
    // Only file bytes count: p_memsz may be larger, as for zero-filled data, and is not checked.
    if (!Inside(p.p_offset, 1, p.p_filesz, size)) return false;
  }

  // With more than 0xff00 sections the count is in the first section
  // header: at least that one header must be there.
  if (eh.e_shoff != 0) {
    const uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : 1;
    if (eh.e_shentsize != sizeof(ElfW(Shdr)) ||
        !Inside(eh.e_shoff, count, sizeof(ElfW(Shdr)), size)) {
      return false;
    }
  }
  return true;
}

}  // namespace payroll

// A policy library that shows whether any of its code ran: loading it runs
// a constructor that creates the file named by PAYROLL_TEST_LOADED_MARK,
// and its entry leaves "entered" in GLO:VARIABLEALFA.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "payroll/globals.h"
#include "payroll/policy.h"

namespace {

__attribute__((constructor)) void MarkLoaded() {
  const char* mark = std::getenv("PAYROLL_TEST_LOADED_MARK");
  if (mark == nullptr || mark[0] == '\0') return;
  const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

PAYROLL_POLICY_ENTRY() { payroll::glo.variablealfa = "entered"; }

// The policy library call checks the boundary version a library declares
// before it calls the library's entry.
#include <string>

#include <gtest/gtest.h>

#include "payroll/globals.h"
#include "payroll/host/library_call.h"
#include "payroll/policy.h"

namespace payroll {
namespace {

TEST(PolicyAbiTest, OnlyALibraryDeclaringThisVersionIsCalled) {
  struct Case {
    const char* library;
    int result;
    bool entered;
  };
  const Case kCases[] = {
      {"ABIDECL", kCallOk, true},             // PAYROLL_POLICY_ENTRY declares it
      {"ABIOTHER", kCallAbiMismatch, false},  // built for the next version
      {"ABINONE", kCallAbiMismatch, false},   // an entry, but no declaration
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.library);
    glo.variablealfa = "";
    EXPECT_EQ(CallLibrary(std::string(ABI_POLICY_DIR "/") + c.library + ".dll"), c.result);
    EXPECT_EQ(glo.variablealfa.str(), c.entered ? "entered" : "");
  }
}

}  // namespace
}  // namespace payroll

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

// What drx74 check reports of a library: every step of the call but the
// entry, so the same result as the call, and the entry never entered.
TEST(PolicyAbiTest, ProbeSaysWhatTheCallWouldFindWithoutEnteringIt) {
  struct Case {
    const char* library;
    int result;
    bool found, loaded, has_entry, declares_abi;
    int abi_version;
  };
  const Case kCases[] = {
      {"ABIDECL", kCallOk, true, true, true, true, kPolicyAbiVersion},
      {"ABIOTHER", kCallAbiMismatch, true, true, true, true, kPolicyAbiVersion + 1},
      {"ABINONE", kCallAbiMismatch, true, true, true, false, 0},
      {"NOSUCH", kCallNotFound, false, false, false, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.library);
    glo.variablealfa = "";
    const LibraryProbe p = ProbeLibrary(std::string(ABI_POLICY_DIR "/") + c.library + ".dll");
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.found, c.found);
    EXPECT_EQ(p.trusted, c.found);
    EXPECT_EQ(p.loaded, c.loaded);
    EXPECT_EQ(p.has_entry, c.has_entry);
    EXPECT_EQ(p.declares_abi, c.declares_abi);
    EXPECT_EQ(p.abi_version, c.abi_version);
    EXPECT_EQ(glo.variablealfa.str(), "");
  }
  EXPECT_EQ(ProbeLibrary("").result, kCallNameRefused);
}

}  // namespace
}  // namespace payroll

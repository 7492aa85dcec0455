// The loader trusts a policy library only when no one but the user running
// it and root can change the file or a folder above it; a library refused
// is never opened by the loader, so none of its code runs (the test library
// TRUSTMARK creates a file from its constructor when it is loaded).
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/globals.h"
#include "payroll/host/library_call.h"

namespace payroll {
namespace {

namespace fs = std::filesystem;

// What a case leaves to be called: the name handed to the loader, and the
// reason expected when it is refused (empty when it is loaded).
struct Prepared {
  std::string file;
  std::string why;
};

class PolicyTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "payroll-trust-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    base_ = templ;
    mark_ = base_ + "/loaded";
    ASSERT_EQ(::setenv("PAYROLL_TEST_LOADED_MARK", mark_.c_str(), 1), 0);
  }
  void TearDown() override {
    ::unsetenv("PAYROLL_TEST_LOADED_MARK");
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // A copy of TRUSTMARK at `folder`/TRUSTMARK.dll, the folder made 0755 and
  // the file 0644 before the case changes them.
  std::string Library(const std::string& folder) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const std::string file = folder + "/TRUSTMARK.dll";
    fs::copy_file(TRUST_POLICY_FILE, file, fs::copy_options::overwrite_existing);
    ::chmod(file.c_str(), 0644);
    return file;
  }

  bool Loaded() const { return fs::exists(mark_); }

  struct Case {
    const char* name;
    std::function<Prepared(const std::string& dir)> setup;  // on a new folder
  };
  // For each case: the check and the call both give the expected result and
  // reason; the check loads nothing, the call loads and enters only a
  // trusted library.
  void ExpectEach(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string dir = base_ + "/case" + std::to_string(++cases_);
      const Prepared s = c.setup(dir);
      const int expected = s.why.empty() ? kCallOk : kCallUntrusted;
      fs::remove(mark_);

      std::string why = "stale";
      EXPECT_EQ(CheckLibraryFile(s.file, &why), expected);
      EXPECT_EQ(why, s.why);
      EXPECT_FALSE(Loaded()) << "the check loaded the library";

      glo.variablealfa = "";
      why = "stale";
      EXPECT_EQ(CallLibrary(s.file, &why), expected);
      EXPECT_EQ(why, s.why);
      EXPECT_EQ(Loaded(), expected == kCallOk);
      EXPECT_EQ(glo.variablealfa.str(), expected == kCallOk ? "entered" : "");
    }
  }

  std::string base_;
  std::string mark_;
  int cases_ = 0;
};

// The uid of the user nobody, or -1 when the machine has none.
uid_t Nobody() {
  const passwd* pw = ::getpwnam("nobody");
  return pw != nullptr ? pw->pw_uid : static_cast<uid_t>(-1);
}

std::string Me() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw != nullptr ? pw->pw_name : "uid " + std::to_string(::geteuid());
}

TEST_F(PolicyTrustTest, OnlyAFileNoOneElseCanChangeIsLoaded) {
  ExpectEach({
      {"file 0644 in a folder 0755",
       [&](const std::string& dir) { return Prepared{Library(dir), ""}; }},
      {"folder 0777",
       [&](const std::string& dir) {
         const std::string file = Library(dir);
         ::chmod(dir.c_str(), 0777);
         return Prepared{file, "untrusted: folder " + dir +
                                " (mode 0777) is writable by its group and others; fix: chmod "
                                "go-w " + dir};
       }},
      {"folder 0775",
       [&](const std::string& dir) {
         const std::string file = Library(dir);
         ::chmod(dir.c_str(), 0775);
         return Prepared{file, "untrusted: folder " + dir +
                                " (mode 0775) is writable by its group; fix: chmod go-w " + dir};
       }},
      {"file 0666",
       [&](const std::string& dir) {
         const std::string file = Library(dir);
         ::chmod(file.c_str(), 0666);
         return Prepared{file, "untrusted: file " + file +
                                " (mode 0666) is writable by its group and others; fix: chmod "
                                "go-w " + file};
       }},
      {"file 0646",
       [&](const std::string& dir) {
         const std::string file = Library(dir);
         ::chmod(file.c_str(), 0646);
         return Prepared{file, "untrusted: file " + file +
                                " (mode 0646) is writable by others; fix: chmod go-w " + file};
       }},
      {"sticky file 1666: the exception is a folder's",
       [&](const std::string& dir) {
         const std::string file = Library(dir);
         ::chmod(file.c_str(), 01666);
         return Prepared{file, "untrusted: file " + file +
                                " (mode 1666) is writable by its group and others; fix: chmod "
                                "go-w " + file};
       }},
      {"sticky folder 1777",
       [&](const std::string& dir) {
         const std::string file = Library(dir);
         ::chmod(dir.c_str(), 01777);
         return Prepared{file, ""};
       }},
      {"a name in a folder 0777 linking to a file in a folder 0755",
       [&](const std::string& dir) {
         const std::string file = Library(dir + "/real");
         fs::create_directories(dir + "/open");
         ::chmod((dir + "/open").c_str(), 0777);
         fs::create_symlink(file, dir + "/open/TRUSTMARK.dll");
         // The file loaded is the one the link resolves to.
         return Prepared{dir + "/open/TRUSTMARK.dll", ""};
       }},
      {"a name in a folder 0755 linking to a file in a folder 0777",
       [&](const std::string& dir) {
         const std::string file = Library(dir + "/open");
         ::chmod((dir + "/open").c_str(), 0777);
         fs::create_directories(dir + "/real");
         fs::create_symlink(file, dir + "/real/TRUSTMARK.dll");
         return Prepared{dir + "/real/TRUSTMARK.dll",
                      "untrusted: folder " + dir + "/open (mode 0777) is writable by its group "
                      "and others; fix: chmod go-w " + dir + "/open"};
       }},
      {"a folder with a blank in its name, quoted in the fix",
       [&](const std::string& dir) {
         const std::string file = Library(dir + "/my policies");
         ::chmod((dir + "/my policies").c_str(), 0757);
         return Prepared{file, "untrusted: folder " + dir + "/my policies (mode 0757) is writable "
                            "by others; fix: chmod go-w '" + dir + "/my policies'"};
       }},
  });
}

// Giving an entry to another user takes root.
TEST_F(PolicyTrustTest, AnEntryOwnedByAnotherUserIsRefused) {
  const uid_t nobody = Nobody();
  if (::geteuid() != 0 || nobody == static_cast<uid_t>(-1)) {
    GTEST_SKIP() << "giving a file to the user nobody needs root and that user";
  }
  const std::string me = Me();
  const std::string owners = ::geteuid() == 0 ? "root" : me + " or root";
  ExpectEach({
      {"file owned by nobody",
       [&](const std::string& dir) {
         const std::string file = Library(dir);
         EXPECT_EQ(::chown(file.c_str(), nobody, static_cast<gid_t>(-1)), 0);
         return Prepared{file, "untrusted: file " + file + " is owned by nobody, not by " + owners +
                                "; fix: have root run chown " + me + " " + file +
                                ", or keep the policy libraries in a folder of your own"};
       }},
      {"a folder above owned by nobody",
       [&](const std::string& dir) {
         const std::string file = Library(dir + "/inner");
         EXPECT_EQ(::chown(dir.c_str(), nobody, static_cast<gid_t>(-1)), 0);
         return Prepared{file, "untrusted: folder " + dir + " is owned by nobody, not by " + owners +
                                "; fix: have root run chown " + me + " " + dir +
                                ", or keep the policy libraries in a folder of your own"};
       }},
  });
}

TEST_F(PolicyTrustTest, NoFileIsNotFoundAndAnUntrustedFolderIsNamedBeforeTheFile) {
  EXPECT_EQ(CheckLibraryFile(base_ + "/none/TRUSTMARK.dll", nullptr), kCallNotFound);
  EXPECT_EQ(CallLibrary(base_ + "/TRUSTMARK.dll"), kCallNotFound);
  // A folder is no library file.
  EXPECT_EQ(CallLibrary(base_), kCallNotFound);

  // Both the file and its folder open to all: the file is named first, as
  // the one met first on the way up.
  const std::string file = Library(base_ + "/both");
  ::chmod(file.c_str(), 0666);
  ::chmod((base_ + "/both").c_str(), 0777);
  std::string why;
  EXPECT_EQ(CallLibrary(file, &why), kCallUntrusted);
  EXPECT_EQ(why.rfind("untrusted: file " + file + " (mode 0666)", 0), 0u) << why;
  EXPECT_FALSE(Loaded());
}

}  // namespace
}  // namespace payroll

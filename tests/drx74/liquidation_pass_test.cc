// The policy library call and the employee pass of a net-pay run.
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drx74/net_pay_fixture.h"
#include "payroll/globals.h"
#include "payroll/host/library_call.h"

namespace payroll::test {
namespace {

using LiquidationPassTest = NetPayTest;
INSTANTIATE_TEST_SUITE_P(Backends, LiquidationPassTest, kBackendValues, BackendParamName);

TEST_P(LiquidationPassTest, PolicySeesItsInputsAndItsListsAreDiscarded) {
  SeedNetPay();
  AddMember("ING", "1");
  AddChain("AGR", "ING", 100);
  AddRunEmployee("E1");
  policy().names_to_look_up = {"EMP:CODIGO", "VSY:CPT_SALARIO", "CPT:CODIGO", "CVR:VALOR",
                               "HSL:SALARIO", "TEV:NUMERO"};
  policy().fill_lists = true;
  ASSERT_TRUE(StartRun());
  // Left over from before the run.
  glo.e_d = "stale";
  glo.variablealfa = "stale";
  glo.tipprc = "X";
  glo.tipnmn = "X";
  glo.tab_d.Add({"OLD", "x"});
  glo.tab_n.Add({"OLD", "x"});
  CallDrx74();

  ASSERT_EQ(policy().calls, 1);
  const recording_policy::Seen& seen = policy().seen;
  EXPECT_EQ(seen.nmbemp, "Inicia Liquidacion ");
  EXPECT_EQ(seen.e_d, "");
  EXPECT_EQ(seen.variablealfa, "FilExc");
  EXPECT_EQ(seen.tipprc, "L");
  EXPECT_EQ(seen.tipnmn, "N");
  EXPECT_EQ(seen.regcpt, 0);  // the walk had shown 100
  EXPECT_EQ(seen.treg, 0);    // the salary pass had shown its own
  EXPECT_EQ(seen.tab_d_size, 0u);
  EXPECT_EQ(seen.tab_n_size, 0u);
  EXPECT_EQ(seen.n_cpt, 1);
  EXPECT_EQ(seen.tab_c.size(), 1u);
  ASSERT_EQ(seen.bound.size(), 6u);
  for (const auto& [name, found] : seen.bound) EXPECT_TRUE(found) << name << " not bound";

  // The progress display showed the liquidation's start before the call.
  bool shown = false;
  for (const ProgressRecord& p : runtime.progress()) {
    shown = shown || p.nmbemp == "Inicia Liquidacion ";
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(runtime.cursor_resets(), 1);

  // After the run: the lists are empty, the concept table too.
  EXPECT_TRUE(glo.tab_d.empty());
  EXPECT_TRUE(glo.tab_n.empty());
  EXPECT_TRUE(glo.tab_c.empty());
  EXPECT_TRUE(runtime.fatal_prompts().empty());
}

TEST_P(LiquidationPassTest, LibraryNameWithoutTrailingBlanks) {
  SeedNetPay();
  // Texts with trailing blanks, as a program that bypasses the schema's
  // checks can store them: the run trims them all the same.
  ASSERT_TRUE(db.IgnoreChecks());
  ASSERT_TRUE(db.Exec("UPDATE NOM SET POLITICA = 'REC     '"));
  params.pathdll = PolicyDir() + "    ";
  Run();
  EXPECT_EQ(policy().calls, 1);
  EXPECT_TRUE(runtime.fatal_prompts().empty());
  for (const MessageRecord& m : runtime.messages()) EXPECT_NE(m.caption, " No ubicada ");
}

// Two eligible employees whose results are already in MLQ: what a failed
// call leaves the employee pass to work on.
class FailedCallFixture : public NetPayFixture {
 protected:
  using NetPayFixture::NetPayFixture;

  void SeedEmployees() {
    AddMember("ING", "1");
    AddChain("AGR", "ING", 100);
    AddRunEmployee("E1");
    AddRunEmployee("E2");
    AddResult("E1", "ING", 500);
    AddResult("E2", "ING", 700);
  }
  // The failed call's message and prompt, then the employee pass in full.
  void ExpectFailedCallThenFullPass(const std::string& file_name, int result, RunCode cause) {
    ASSERT_EQ(runtime.messages().size(), 1u) << ::testing::PrintToString(runtime.message_texts());
    const MessageRecord& m = runtime.messages()[0];
    EXPECT_EQ(m.text, "Politica " + file_name);
    EXPECT_EQ(m.kind, MessageKind::kPolicyNotLoaded);
    EXPECT_EQ(m.caption, " No ubicada ");
    EXPECT_EQ(m.icon, Icon::kQuestion);
    EXPECT_EQ(m.buttons, Buttons::kOk);
    EXPECT_EQ(runtime.fatal_prompts(), (std::vector<std::string>{std::to_string(result)}));
    EXPECT_EQ(runtime.fatal_causes(), std::vector<RunCode>{cause});
    EXPECT_EQ(runtime.cursor_resets(), 1);
    EXPECT_EQ(NoveltyColumn("E1", "VALOR"), (std::vector<std::string>{"500.0"}));
    EXPECT_EQ(NoveltyColumn("E2", "VALOR"), (std::vector<std::string>{"700.0"}));
  }

  // A new, empty folder of `width` characters beside the library's, ending
  // with "/" (what an earlier test left there is removed).
  static std::string FolderOfWidth(size_t width) {
    std::string dir = PolicyDir() + "long-";
    EXPECT_LE(dir.size() + 1, width) << "temporary folder name too long";
    dir += std::string(width - 1 - dir.size(), 'x') + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }
};

using FailedCallTest = OnEachBackend<FailedCallFixture>;
INSTANTIATE_TEST_SUITE_P(Backends, FailedCallTest, kBackendValues, BackendParamName);

TEST_P(FailedCallTest, NoPayrollTypeRowCallsTheFolderDotDll) {
  SeedNetPay();
  SeedEmployees();
  ASSERT_TRUE(db.Exec("DELETE FROM NOM"));
  Run();
  EXPECT_EQ(policy().calls, 0);
  ExpectFailedCallThenFullPass(PolicyDir() + ".dll", kCallNotFound, RunCode::kPolicyNotFound);
}

TEST_P(FailedCallTest, NamesReachingOutsideTheFolderAreRefusedUnloaded) {
  // From the sub-folder "../REC" reaches the library; refused, not missing.
  const std::string kNames[] = {"../REC", "./REC", "..REC", "sub\\REC", "/REC"};
  SeedNetPay();
  SeedEmployees();
  params.pathdll = PolicyDir() + "sub/";
  for (const std::string& name : kNames) {
    SCOPED_TRACE("NOM:POLITICA " + name);
    ASSERT_TRUE(db.Exec("UPDATE NOM SET POLITICA = " + SqlQuote(name)));
    ASSERT_TRUE(db.Exec("DELETE FROM NVN"));
    policy().Reset();
    runtime.Clear();
    Run();
    EXPECT_EQ(policy().calls, 0);
    ExpectFailedCallThenFullPass(PolicyDir() + "sub/" + name + ".dll", kCallNameRefused,
                                 RunCode::kPolicyNameRefused);
  }
}

TEST_P(FailedCallTest, NameLongerThanSixtyCharactersIsRefusedNotCut) {
  // Folder (55) + "REC" + ".dll" is 62 long. Cut to 60 it would name
  // folder + "REC.d": even a library of that name is not loaded.
  const std::string dir = FolderOfWidth(55);
  const std::string cut = dir + "REC.d";
  std::filesystem::create_symlink(PolicyFile(), cut);
  std::filesystem::create_symlink(PolicyFile(), dir + "REC.dll");

  SeedNetPay();
  SeedEmployees();
  params.pathdll = dir;
  Run();
  EXPECT_EQ(policy().calls, 0);
  ExpectFailedCallThenFullPass(cut, kCallNameRefused, RunCode::kPolicyNameRefused);
}

TEST_P(FailedCallTest, NameOfSixtyCharactersIsCalled) {
  const std::string dir = FolderOfWidth(53);
  std::filesystem::create_symlink(PolicyFile(), dir + "REC.dll");
  ASSERT_EQ((dir + "REC.dll").size(), 60u);
  SeedNetPay();
  params.pathdll = dir;
  Run();
  EXPECT_EQ(policy().calls, 1);
  EXPECT_TRUE(runtime.fatal_prompts().empty());
}

// The end, in the file, of the library's last loaded segment.
uintmax_t EndOfLoadedSegments(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  ElfW(Ehdr) eh{};
  f.read(reinterpret_cast<char*>(&eh), sizeof eh);
  uintmax_t end = 0;
  for (int i = 0; i < eh.e_phnum; ++i) {
    ElfW(Phdr) ph{};
    f.seekg(static_cast<std::streamoff>(eh.e_phoff + i * sizeof ph));
    f.read(reinterpret_cast<char*>(&ph), sizeof ph);
    if (ph.p_type == PT_LOAD) end = std::max<uintmax_t>(end, ph.p_offset + ph.p_filesz);
  }
  return end;
}

// Copies of the library cut short: never handed to the loader, which would
// map the missing pages and kill the process at the first touch of one.
TEST_P(FailedCallTest, IncompleteLibraryFileIsNotLoaded) {
  const auto full = std::filesystem::file_size(PolicyFile());
  const uintmax_t loaded = EndOfLoadedSegments(PolicyFile());
  ASSERT_GT(loaded, 8192u);
  ASSERT_LE(loaded, full);
  struct Case {
    const char* name;
    uintmax_t size;
  };
  const Case cases[] = {
      {"empty", 0},
      {"half an ELF header", 32},
      {"ELF header only", 64},
      {"inside the program headers", 100},
      {"half the loaded segments", loaded / 2},
      {"a page short of the loaded segments", loaded - 4096},
      {"a byte short of the loaded segments", loaded - 1},
      {"all but the last byte", full - 1},
  };
  const std::string dir = PolicyDir() + "cut/";
  std::filesystem::create_directories(dir);
  SeedNetPay();
  SeedEmployees();
  params.pathdll = dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir + "REC.dll");
    std::filesystem::copy_file(PolicyFile(), dir + "REC.dll");
    std::filesystem::resize_file(dir + "REC.dll", c.size);
    ASSERT_TRUE(db.Exec("DELETE FROM NVN"));
    policy().Reset();
    runtime.Clear();
    Run();
    ExpectFailedCallThenFullPass(dir + "REC.dll", kCallNotLoadable, RunCode::kPolicyNotLoadable);
  }
}

TEST_P(FailedCallTest, FilesThatAreNoCompleteLibraryAreNotLoadable) {
  char tmpl[] = "/tmp/payroll-lib-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string library = PolicyFile();
  struct Case {
    const char* name;
    std::function<void(std::fstream&)> damage;  // applied to a full copy
  };
  auto put = [](std::fstream& f, std::streamoff at, const std::string& bytes) {
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  const Case cases[] = {
      {"text file", [&](std::fstream& f) { put(f, 0, "not a library at all"); }},
      {"32-bit class", [&](std::fstream& f) { put(f, 4, "\x01"); }},
      {"big-endian", [&](std::fstream& f) { put(f, 5, "\x02"); }},
      {"executable type", [&](std::fstream& f) { put(f, 16, std::string("\x02\x00", 2)); }},
      // e_phoff (offset 32) far past the end.
      {"program headers past the end",
       [&](std::fstream& f) { put(f, 32, std::string("\x00\x00\x00\x00\x00\x00\x00\x70", 8)); }},
      // e_shoff (offset 40) near the top of the range: no overflow.
      {"section headers past the end",
       [&](std::fstream& f) { put(f, 40, std::string("\xf0\xff\xff\xff\xff\xff\xff\xff", 8)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = dir + "/damaged.dll";
    std::filesystem::remove(copy);
    std::filesystem::copy_file(library, copy);
    {
      std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
      c.damage(f);
    }
    EXPECT_EQ(CallLibrary(copy), kCallNotLoadable);
  }
  std::filesystem::remove_all(dir);
}

TEST_P(LiquidationPassTest, EmployeePassProgressAndSelection) {
  SeedNetPay();
  AddMember("ING", "1");
  AddChain("AGR", "ING", 100);
  // Texts with trailing blanks, as a program that bypasses the schema's
  // checks can store them: the run trims them all the same.
  ASSERT_TRUE(db.IgnoreChecks());
  Employee one;
  one.codigo = "E1";
  one.nombre_1 = "ONE   ";
  one.nombre_2 = "TWO  ";
  ASSERT_TRUE(AddEmployee(db, one));
  Employee inactive;
  inactive.codigo = "E2";
  inactive.estado = "R";
  ASSERT_TRUE(AddEmployee(db, inactive));
  Employee late;  // hired after the period end: no salary novelty, netted
  late.codigo = "E3";
  late.f_ingreso = "2024-04-15";
  ASSERT_TRUE(AddEmployee(db, late));
  Employee other_class;
  other_class.codigo = "E4";
  other_class.clase_nom = "02";
  ASSERT_TRUE(AddEmployee(db, other_class));
  for (const char* e : {"E1", "E2", "E3", "E4"}) AddResult(e, "ING", 100);
  AddNovelty("E2", "ING", 55);
  Run();

  std::vector<std::pair<std::string, int32_t>> pass;
  for (const ProgressRecord& p : runtime.progress()) {
    if (p.nmbemp.rfind("Neto de ", 0) == 0) pass.emplace_back(p.nmbemp, p.treg);
  }
  EXPECT_EQ(pass, (std::vector<std::pair<std::string, int32_t>>{{"Neto de ONE TWO", 25},
                                                                {"Neto de Ana Perez", 50}}));
  // Each refresh tells the host its phase: the walk, one per employee of
  // each pass, and the policy call between them.
  std::vector<ProgressPhase> phases;
  for (const ProgressRecord& p : runtime.progress()) {
    if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
    const ProgressPhase by_text = p.nmbemp.rfind("Generando ", 0) == 0 ? ProgressPhase::kSalaryPass
                                  : p.nmbemp.rfind("Neto de ", 0) == 0 ? ProgressPhase::kNetPass
                                  : p.nmbemp.empty() ? ProgressPhase::kConceptChain
                                                     : ProgressPhase::kPolicyCall;
    EXPECT_EQ(p.phase, by_text) << p.nmbemp;
  }
  EXPECT_EQ(phases, (std::vector<ProgressPhase>{ProgressPhase::kConceptChain,
                                                ProgressPhase::kSalaryPass,
                                                ProgressPhase::kPolicyCall,
                                                ProgressPhase::kNetPass}));
  EXPECT_EQ(NoveltyColumn("E1", "VALOR"), (std::vector<std::string>{"100.0"}));
  EXPECT_EQ(NoveltyColumn("E3", "VALOR"), (std::vector<std::string>{"100.0"}));
  // Not handled: the inactive employee keeps his novelty and his result.
  EXPECT_EQ(NoveltyColumn("E2", "VALOR"), (std::vector<std::string>{"55.0"}));
  EXPECT_EQ(db.Count("NVN", "EMPLEADO = 'E4'"), 0);
}

}  // namespace
}  // namespace payroll::test

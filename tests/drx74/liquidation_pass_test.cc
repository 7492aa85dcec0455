// The policy library call and the employee pass of a net-pay run.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drx74/net_pay_fixture.h"
#include "payroll/globals.h"
#include "payroll/policy.h"

namespace payroll::test {
namespace {

TEST_F(NetPayTest, PolicySeesItsInputsAndItsListsAreDiscarded) {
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

TEST_F(NetPayTest, LibraryNameWithoutTrailingBlanks) {
  SeedNetPay();
  ASSERT_TRUE(db.Exec("UPDATE NOM SET POLITICA = 'REC     '"));
  params.pathdll = PolicyDir() + "    ";
  Run();
  EXPECT_EQ(policy().calls, 1);
  EXPECT_TRUE(runtime.fatal_prompts().empty());
  for (const MessageRecord& m : runtime.messages()) EXPECT_NE(m.caption, " No ubicada ");
}

// Two eligible employees whose results are already in MLQ: what a failed
// call leaves the employee pass to work on.
class FailedCallTest : public NetPayTest {
 protected:
  void SeedEmployees() {
    AddMember("ING", "1");
    AddChain("AGR", "ING", 100);
    AddRunEmployee("E1");
    AddRunEmployee("E2");
    AddResult("E1", "ING", 500);
    AddResult("E2", "ING", 700);
  }
  // The failed call's message and prompt, then the employee pass in full.
  void ExpectFailedCallThenFullPass(const std::string& file_name, int result) {
    ASSERT_EQ(runtime.messages().size(), 1u) << ::testing::PrintToString(runtime.message_texts());
    const MessageRecord& m = runtime.messages()[0];
    EXPECT_EQ(m.text, "Politica " + file_name);
    EXPECT_EQ(m.caption, " No ubicada ");
    EXPECT_EQ(m.icon, Icon::kQuestion);
    EXPECT_EQ(m.buttons, Buttons::kOk);
    EXPECT_EQ(runtime.fatal_prompts(), (std::vector<std::string>{std::to_string(result)}));
    EXPECT_EQ(runtime.cursor_resets(), 1);
    EXPECT_EQ(NoveltyColumn("E1", "VALOR"), (std::vector<std::string>{"500.0"}));
    EXPECT_EQ(NoveltyColumn("E2", "VALOR"), (std::vector<std::string>{"700.0"}));
  }
};

TEST_F(FailedCallTest, NoPayrollTypeRowCallsTheFolderDotDll) {
  SeedNetPay();
  SeedEmployees();
  ASSERT_TRUE(db.Exec("DELETE FROM NOM"));
  Run();
  EXPECT_EQ(policy().calls, 0);
  ExpectFailedCallThenFullPass(PolicyDir() + ".dll", kCallNotFound);
}

TEST_F(FailedCallTest, NamesReachingOutsideTheFolderAreRefusedUnloaded) {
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
    ExpectFailedCallThenFullPass(PolicyDir() + "sub/" + name + ".dll", kCallNameRefused);
  }
}

TEST_F(FailedCallTest, NameOfMoreThanSixtyCharactersIsCutAndCalledCut) {
  // A folder of 55 characters: folder + "REC" + ".dll" is 62 long, and
  // the name called and shown is folder + "REC.d".
  std::string dir = PolicyDir() + "long-";
  ASSERT_LE(dir.size() + 1, 55u) << "temporary folder name too long";
  dir += std::string(55 - 1 - dir.size(), 'x') + "/";
  ASSERT_EQ(dir.size(), 55u);
  std::filesystem::create_directories(dir);
  const std::string cut = dir + "REC.d";

  SeedNetPay();
  SeedEmployees();
  params.pathdll = dir;
  Run();
  EXPECT_EQ(policy().calls, 0);
  ExpectFailedCallThenFullPass(cut, kCallNotFound);

  // With a library under the cut name the call succeeds.
  std::filesystem::create_symlink(PolicyFile(), cut);
  ASSERT_TRUE(db.Exec("DELETE FROM NVN"));
  runtime.Clear();
  Run();
  EXPECT_EQ(policy().calls, 1);
  EXPECT_TRUE(runtime.messages().empty());
}

TEST_F(NetPayTest, EmployeePassProgressAndSelection) {
  SeedNetPay();
  AddMember("ING", "1");
  AddChain("AGR", "ING", 100);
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
  EXPECT_EQ(NoveltyColumn("E1", "VALOR"), (std::vector<std::string>{"100.0"}));
  EXPECT_EQ(NoveltyColumn("E3", "VALOR"), (std::vector<std::string>{"100.0"}));
  // Not handled: the inactive employee keeps his novelty and his result.
  EXPECT_EQ(NoveltyColumn("E2", "VALOR"), (std::vector<std::string>{"55.0"}));
  EXPECT_EQ(db.Count("NVN", "EMPLEADO = 'E4'"), 0);
}

}  // namespace
}  // namespace payroll::test

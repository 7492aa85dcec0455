// The concept table handed to the policy library: origins, overrides,
// entries, order and the walk's progress, as the library sees them.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drx74/net_pay_fixture.h"
#include "payroll/globals.h"

namespace payroll::test {
namespace {

using Codes = std::vector<std::string>;

// How the payroll type's NOM row treats its concepts.
enum class TypeKind { kNotParametrised, kNoNomRow, kParametrised };

class OriginTest : public OnEachBackendWith<NetPayFixture, TypeKind> {};

using ConceptTableTest = NetPayTest;
INSTANTIATE_TEST_SUITE_P(Backends, ConceptTableTest, kBackendValues, BackendParamName);

// Members named after their origin; each has a description override that
// shows whether the overrides were applied.
struct Member {
  const char* code;
  const char* origin;
} const kMembers[] = {
    {"ON", "N"}, {"ONL", "n"}, {"OB", ""}, {"OP", "P"}, {"OPL", "p"},
    {"OBP", " P"}, {"OG", "G"}, {"OX", "X"}, {"OPX", "PX"}, {"ONONE", nullptr},
};

TEST_P(OriginTest, OriginDecidesMembershipAndOverrides) {
  SeedNetPay();
  switch (Param()) {
    case TypeKind::kNotParametrised:
      ASSERT_TRUE(db.Exec("UPDATE NOM SET PARAMETRIZA = 's'"));
      break;
    case TypeKind::kNoNomRow:
      // No policy is named, so none is called: the table is taken when the
      // failed call is shown.
      ASSERT_TRUE(db.Exec("DELETE FROM NOM"));
      runtime.set_on_message([this](const MessageRecord& m) {
        if (m.caption == " No ubicada ") RecordTableAsThePolicyWould();
      });
      break;
    case TypeKind::kParametrised:
      ASSERT_TRUE(db.Exec("UPDATE NOM SET PARAMETRIZA = 'S'"));
      break;
  }
  for (const Member& m : kMembers) {
    const std::string code = std::string(m.code).substr(0, 4);
    AddMember(code, "1", {{"DESCRIPCION", "as read"}});
    AddChain("AGR", code, 100);
    if (m.origin != nullptr) SetOrigin(code, m.origin);
    SetConceptVariable("Cpn:Descripcion", code, "overridden");
  }
  Run();

  Codes expected_in;
  Codes expected_overridden;
  if (Param() == TypeKind::kParametrised) {
    expected_in = {"OG", "ON", "ONL", "OP", "OPL"};  // chain order: CAD key
    expected_overridden = {"OP", "OPL"};
  } else {
    expected_in = {"OB", "OBP", "OG", "ONON", "OP", "OPL", "OPX", "OX"};
  }
  EXPECT_EQ(SeenCodes(), expected_in);
  Codes overridden;
  for (const TbcEntry& e : SeenEntries()) {
    if (e.descripcion.view() == "overridden") overridden.emplace_back(TrimRight(e.codigo));
    else EXPECT_EQ(e.descripcion.view(), "as read") << e.codigo.str();
  }
  EXPECT_EQ(overridden, expected_overridden);
  EXPECT_EQ(policy().seen.n_cpt, static_cast<int32_t>(expected_in.size()));
}

INSTANTIATE_TEST_SUITE_P(PayrollTypes, OriginTest,
                         ::testing::Combine(kBackendValues,
                                            ::testing::Values(TypeKind::kNotParametrised,
                                                              TypeKind::kNoNomRow,
                                                              TypeKind::kParametrised)),
                         BackendCaseName<TypeKind>([](TypeKind kind) {
                           switch (kind) {
                             case TypeKind::kNotParametrised: return "NotParametrised";
                             case TypeKind::kNoNomRow: return "NoNomRow";
                             case TypeKind::kParametrised: return "Parametrised";
                           }
                           return "";
                         }));

TEST_P(ConceptTableTest, ThirteenOverridesReplaceTheConceptsAttributes) {
  SeedNetPay();
  ASSERT_TRUE(db.Exec("UPDATE NOM SET PARAMETRIZA = 'S'"));
  AddMember("PAR", "2",
            {{"DESCRIPCION", "read"}, {"PRIORIDAD", "1"}, {"MARCA_1", "a"}, {"MOD_PREST", "b"},
             {"MARCA_2", "c"}, {"TIEMPO", "1"}, {"VALOR", "2"}, {"FACTOR", "3"},
             {"POL_PERIOD", "rp"}, {"POL_RESTRIC", "rr"}, {"AGRUP_TRAB", "ra"},
             {"DATONM", "rd"}, {"ASOCIACION", "rs"}, {"TABLA", "rt"}});
  AddChain("AGR", "PAR", 100);
  SetOrigin("PAR", "P");
  const struct {
    const char* key;
    const char* answer;
  } kAnswers[] = {
      {"Cpn:Descripcion", "Descripcion de cuarenta caracteres, !!!!"},
      {"Cpn:Tipo", "12"},
      {"Cpn:Prioridad", "7"},
      {"Cpn:Mod_Prest", "MX"},
      {"Cpn:Tiempo", "2.5"},
      {"Cpn:Valor", "150.25"},
      {"Cpn:Factor", "12.5"},
      {"Cpn:Pol_period", "QUINCENAL"},
      {"Cpn:pol_restric", "RESTRINGE"},
      {"Cpn:agrup_trab", "AGRUPACION-DE-TRABAJO-LARGA"},
      {"Cpn:dato", "DATO-X"},
      {"Cpn:asociacion", "ASOC1"},
      {"Cpn:tabla", "T9X"},
  };
  for (const auto& a : kAnswers) SetConceptVariable(a.key, "PAR", a.answer);
  // Keys that differ only in case are other variables.
  SetConceptVariable("Cpn:tipo", "PAR", "9");
  SetConceptVariable("Cpn:Dato", "PAR", "WRONG");
  Run();

  const std::vector<TbcEntry> entries = SeenEntries();
  ASSERT_EQ(entries.size(), 1u);
  // Numbers are copied out of the packed entry before they are compared.
  const TbcEntry& e = entries[0];
  EXPECT_EQ(e.descripcion.view(), "Descripcion de cuarenta caract");
  EXPECT_EQ(e.tiponm.view(), "1");
  EXPECT_EQ(int32_t{e.prioridad}, 7);
  EXPECT_EQ(e.mod_prest.view(), "M");
  EXPECT_EQ(double{e.tiempo}, 2.5);
  EXPECT_EQ(double{e.valor}, 150.25);
  EXPECT_EQ(double{e.factor}, 12.5);
  EXPECT_EQ(e.pol_period.view(), "QUINC");
  EXPECT_EQ(e.pol_restric.view(), "RESTR");
  EXPECT_EQ(e.agrup_trab.view(), "AGRUPACION-DE-TRABAJ");
  EXPECT_EQ(e.datonm.view(), "DATO-X");
  EXPECT_EQ(e.asociacion.view(), "ASOC");
  EXPECT_EQ(e.tabla.view(), "T9");  // the concept's field holds 2
  // No override touches the marks or the code.
  EXPECT_EQ(e.marca_1.view(), "a");
  EXPECT_EQ(e.marca_2.view(), "c");
  EXPECT_EQ(e.codigo.view(), "PAR ");
}

TEST_P(ConceptTableTest, BlankFirstAnswerLeavesTheAttributeAsRead) {
  SeedNetPay();
  ASSERT_TRUE(db.Exec("UPDATE NOM SET PARAMETRIZA = 'S'"));
  AddMember("BLK", "2", {{"DESCRIPCION", "read"}, {"PRIORIDAD", "4"}, {"VALOR", "80"},
                         {"POL_PERIOD", "rp"}});
  AddChain("AGR", "BLK", 100);
  SetOrigin("BLK", "p");
  // Texts with trailing blanks, as a program that bypasses the schema's
  // checks can store them: blank answers still read as blank.
  ASSERT_TRUE(db.IgnoreChecks());
  // Set but blank: applied, they would clear the text and zero the numbers.
  SetConceptVariable("Cpn:Descripcion", "BLK", "   ");
  SetConceptVariable("Cpn:Prioridad", "BLK", " ");
  SetConceptVariable("Cpn:Valor", "BLK", "  ");
  SetConceptVariable("Cpn:Pol_period", "BLK", "");
  Run();

  const std::vector<TbcEntry> entries = SeenEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].descripcion.view(), "read");
  EXPECT_EQ(int32_t{entries[0].prioridad}, 4);
  EXPECT_EQ(double{entries[0].valor}, 80.0);
  EXPECT_EQ(entries[0].pol_period.view(), "rp");
}

TEST_P(ConceptTableTest, EntriesInTypeOrderWithTheSalaryConceptsPeriodPolicy) {
  SeedNetPay();
  ASSERT_TRUE(db.Exec("UPDATE VSY SET POL_PERIOD = 'MENSUAL'"));
  AddMember("D1", "2", {{"PRIORIDAD", "11"}, {"POL_PERIOD", "own1"}});
  AddMember("E1", "1",
            {{"PRIORIDAD", "-3"},
             {"DESCRIPCION", "Una descripcion de mas de treinta caracteres"},
             {"MARCA_1", "x"}, {"MOD_PREST", "y"}, {"MARCA_2", "z"}, {"TIEMPO", "1.5"},
             {"VALOR", "2.25"}, {"FACTOR", "33.5"}, {"POL_PERIOD", "own2"},
             {"POL_RESTRIC", "RES"}, {"AGRUP_TRAB", "AGRUP"}, {"DATONM", "DATO"},
             {"ASOCIACION", "ASO"}, {"TABLA", "TB"}});
  AddMember("F1", "2", {{"POL_PERIOD", "own3"}});
  AddMember("SUEL", "1", {{"POL_PERIOD", "QUINC"}});
  AddMember("X1", "");
  // Chain order (the CAD key): D1, E1, F1, F1, SUEL, X1; ZZ has no concept.
  AddChain("AGR", "D1", 100);
  AddChain("AGR", "E1", 100);
  AddChain("AGR", "F1", 100);
  AddChain("AGR", "F1", 50);
  AddChain("AGR", "SUEL", 100);
  AddChain("AGR", "X1", 100);
  AddChain("AGR", "ZZ", 100);
  Run();

  // Blank type first, then "1" and "2"; equal types in the order added.
  EXPECT_EQ(SeenCodes(), (Codes{"X1", "E1", "SUEL", "D1", "F1", "F1"}));
  EXPECT_EQ(policy().seen.n_cpt, 6);
  const std::vector<TbcEntry> entries = SeenEntries();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].tiponm.view(), " ");
  EXPECT_EQ(entries[2].pol_period.view(), "MENSU");  // VSY:POL_PERIOD, cut to 5
  EXPECT_EQ(entries[1].pol_period.view(), "own2");
  EXPECT_EQ(entries[3].pol_period.view(), "own1");
  EXPECT_EQ(int32_t{entries[3].prioridad}, 11);

  // E1 byte by byte, at the offsets policy libraries rely on.
  const std::string& raw = policy().seen.tab_c.at(1);
  auto real_at = [&](size_t offset) {
    double v;
    std::memcpy(&v, raw.data() + offset, sizeof v);
    return v;
  };
  auto text_at = [&](size_t offset, size_t width) {
    EXPECT_EQ(raw.at(offset + width), '\0') << "text at " << offset << " not terminated";
    return std::string(raw.data() + offset, ::strnlen(raw.data() + offset, width));
  };
  int32_t prioridad;
  std::memcpy(&prioridad, raw.data() + 1, sizeof prioridad);
  EXPECT_EQ(raw.substr(0, 1), "1");
  EXPECT_EQ(prioridad, -3);
  EXPECT_EQ(raw.substr(5, 4), "E1  ");
  EXPECT_EQ(text_at(9, 30), "Una descripcion de mas de trei");
  EXPECT_EQ(text_at(40, 1), "x");
  EXPECT_EQ(text_at(42, 1), "y");
  EXPECT_EQ(text_at(44, 1), "z");
  EXPECT_EQ(real_at(46), 1.5);
  EXPECT_EQ(real_at(54), 2.25);
  EXPECT_EQ(real_at(62), 33.5);
  EXPECT_EQ(text_at(70, 5), "own2");
  EXPECT_EQ(text_at(88, 5), "RES");
  EXPECT_EQ(text_at(115, 20), "AGRUP");
  EXPECT_EQ(text_at(136, 20), "DATO");
  EXPECT_EQ(text_at(157, 4), "ASO");
  EXPECT_EQ(text_at(162, 10), "TB");
}

TEST_P(ConceptTableTest, WalkProgressCountsFoundMembersAgainstAllChainRows) {
  SeedNetPay();
  // 20 chain rows: 6 of AGR, one of them without a concept, 14 of others.
  for (const char* code : {"M1", "M2", "M3", "M4", "M5"}) {
    AddMember(code, "1");
    AddChain("AGR", code, 100);
  }
  AddChain("AGR", "M0", 100);  // sorts first; absent from CPT
  for (int i = 0; i < 7; ++i) {
    AddChain("AAA", "M1", 100);
    AddChain("ZZZ", "M1", 100);
  }
  ASSERT_EQ(db.Count("CAD"), 20);
  Run();

  // The walk runs before any pass, with an empty progress text.
  std::vector<int32_t> walk;
  for (const ProgressRecord& p : runtime.progress()) {
    if (!p.nmbemp.empty()) break;
    walk.push_back(p.regcpt);
  }
  EXPECT_EQ(walk, (std::vector<int32_t>{5, 10, 15, 20, 25}));
  EXPECT_EQ(SeenCodes(), (Codes{"M1", "M2", "M3", "M4", "M5"}));
}

TEST_P(ConceptTableTest, AggregatorWithoutChainRowsLeavesTheTableEmpty) {
  SeedNetPay();
  AddMember("M1", "1");
  AddChain("OTRO", "M1", 100);
  Run();
  EXPECT_EQ(policy().calls, 1);
  EXPECT_TRUE(policy().seen.tab_c.empty());
  EXPECT_EQ(policy().seen.n_cpt, 0);
  for (const ProgressRecord& p : runtime.progress()) EXPECT_EQ(p.regcpt, 0);
}

TEST_P(ConceptTableTest, AdjustmentSumOnlyForUpperCaseA) {
  SeedNetPay();
  const struct {
    const char* suma_ajuste;
    int wsumaju;
  } kCases[] = {{"A", 1}, {"a", 0}, {"", 0}, {"S", 0}};
  for (const auto& c : kCases) {
    ASSERT_TRUE(db.Exec("UPDATE NOM SET SUMA_AJUSTE = " + SqlQuote(c.suma_ajuste)));
    policy().Reset();
    runtime.Clear();
    Run();
    EXPECT_EQ(policy().calls, 1) << c.suma_ajuste;
    EXPECT_EQ(policy().seen.wsumaju, c.wsumaju) << "SUMA_AJUSTE [" << c.suma_ajuste << "]";
  }
}

}  // namespace
}  // namespace payroll::test

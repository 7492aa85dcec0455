/*
 * Sets up and inspects net-pay runs. SetUp opens the recording policy library through a short
 * link, resets its state and points the run's parameters at it; the seeding helpers then insert
 * rows, many keyed by those same parameters; after a run, the readers decode what the library
 * recorded or query NVN and MLQ. A test therefore settles `params` first, seeds second and runs
 * last, because rows already written do not follow a later change. The seeding helpers use fatal
 * assertions, which end the helper but not the test that called it.
 */
#include "drx74/net_pay_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "payroll/globals.h"

namespace payroll::test {
namespace {

// Appends without looking for duplicates: a column named in both lists stays in twice, unlike in
// AddNovelty, which merges.
ColumnValues Join(ColumnValues a, const ColumnValues& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The run cuts library file names to 60 characters, and build folders can
// be deep: the scenarios reach the library through a short temporary folder
// holding a link to it, and an empty sub-folder.
class ShortPolicyFolder {
 public:
  ShortPolicyFolder() {
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and `templ` holds
    // the real folder name afterwards.
    std::string templ = (std::filesystem::temp_directory_path() / "drx74-XXXXXX").string();
    // On failure `dir_` stays empty, which SetUp tests for and which keeps the destructor from
    // deleting anything.
    if (::mkdtemp(templ.data()) == nullptr) return;
    dir_ = templ + "/";
    std::error_code ec;
    std::filesystem::create_symlink(RECORDING_POLICY_DIR "/REC.dll", dir_ + "REC.dll", ec);
    std::filesystem::create_directory(dir_ + "sub", ec);
  }
  ~ShortPolicyFolder() {
    std::error_code ignored;
    // Deletes the link itself, not the library it points to.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

std::string NetPayFixture::PolicyDir() {
  // Built on the first call and kept until the process exits, so the name stays the same between
  // SetUp and the run.
  static const ShortPolicyFolder folder;
  return folder.dir();
}
std::string NetPayFixture::PolicyFile() { return PolicyDir() + "REC.dll"; }

void NetPayFixture::SetUp() {
  RunFixture::SetUp();
  if (SetUpFailedOrSkipped()) return;
  ASSERT_FALSE(PolicyDir().empty()) << "no temporary policy folder";
  // Under /tmp the name takes 5 + 12 + 1 + 7 = 25 characters; a deep temporary folder could pass
  // 60.
  ASSERT_LE(PolicyFile().size(), 60u) << PolicyFile() << ": the run would cut the name";
  // Held open for the whole test, so that the state the library records
  // survives the run's own load and unload of the same file.
  library_ = dlopen(PolicyFile().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library_, nullptr) << dlerror();
  auto get = reinterpret_cast<recording_policy::State* (*)()>(
      dlsym(library_, RECORDING_POLICY_STATE_SYMBOL));
  ASSERT_NE(get, nullptr) << dlerror();
  // The state belongs to the library, so this pointer is valid until the dlclose in TearDown.
  policy_ = get();
  policy_->Reset();
  params.string = "NET";
  params.pathdll = PolicyDir();
}

// GoogleTest calls this even when SetUp failed, hence the null check. The library is closed last,
// after the base class has finished with the run.
void NetPayFixture::TearDown() {
  RunFixture::TearDown();
  if (library_ != nullptr) dlclose(library_);
}

void NetPayFixture::SeedNetPay(SalaryRunConfig config) {
  config.concepto = "NET";
  if (config.neto.empty()) config.neto = "NETO";
  if (config.cpt_agr_liq.empty()) config.cpt_agr_liq = "AGR";
  ASSERT_TRUE(Seed(config));
  // Without a WHERE clause this reaches the NOM rows that exist now, so it must follow Seed.
  ASSERT_TRUE(db.Exec("UPDATE NOM SET POLITICA = 'REC'"));
}

void NetPayFixture::AddMember(const std::string& codigo, const std::string& tiponm,
                              const ColumnValues& more) {
  ASSERT_TRUE(db.Insert("CPT", Join({{"CODIGO", codigo}, {"TIPONM", tiponm}}, more)));
}

void NetPayFixture::AddChain(const std::string& agrupador, const std::string& concepto,
                             double porcentaje) {
  ASSERT_TRUE(db.Insert("CAD", {{"AGRUPADOR", agrupador},
                                {"CONCEPTO", concepto},
                                {"PORCENTAJE", Num(porcentaje)}}));
}

void NetPayFixture::SetOrigin(const std::string& concepto, const std::string& origen) {
  SetConceptVariable("Origen", concepto, origen);
}

void NetPayFixture::SetConceptVariable(const std::string& key, const std::string& concepto,
                                       const std::string& valor) {
  // The variable is stored under type and class joined: "01" and "01" give "0101".
  ASSERT_TRUE(SetVariable(db, key, params.tipo_nom + params.clase_nom, "NM", concepto, valor));
}

void NetPayFixture::AddRunEmployee(const std::string& codigo, double salario,
                                   const std::string& f_ingreso) {
  Employee e;
  e.codigo = codigo;
  e.tipo_nom = params.tipo_nom;
  e.clase_nom = params.clase_nom;
  e.f_ingreso = f_ingreso;
  ASSERT_TRUE(AddEmployee(db, e));
  // A salary of 0 leaves the employee without any salary row, rather than with a row holding zero.
  if (salario != 0.0) {
    ASSERT_TRUE(AddSalary(db, codigo, "2020-01-01", salario));
  }
}

// Year and month come from `params` but the period does not: a test that changes `params.prd` must
// pass `periodo` too.
void NetPayFixture::AddResult(const std::string& empleado, const std::string& concepto,
                              double valor, const std::string& periodo) {
  ASSERT_TRUE(db.Insert("MLQ", {{"TIPO_NOM", params.tipo_nom},
                                {"CLASE_NOM", params.clase_nom},
                                {"ANO", params.ano},
                                {"MES", params.mes},
                                {"PERIODO", periodo},
                                {"EMPLEADO", empleado},
                                {"CONCEPTO", concepto},
                                {"VALOR", Num(valor)}}));
}

void NetPayFixture::AddNovelty(const std::string& empleado, const std::string& concepto,
                               double valor, const ColumnValues& more) {
  // `more` replaces the defaults it names and adds the other columns.
  ColumnValues row = {{"TIPO_NOM", params.tipo_nom}, {"CLASE_NOM", params.clase_nom},
                      {"ANO", params.ano},           {"MES", params.mes},
                      {"PERIODO", params.prd},       {"ENVIO", params.envio},
                      {"EMPLEADO", empleado},        {"CONCEPTO", concepto},
                      {"VALOR", Num(valor)}};
  for (const auto& [column, value] : more) {
    bool replaced = false;
    // The search also covers columns appended by earlier entries of `more`, so a column given
    // twice keeps its last value.
    for (auto& [c, v] : row) {
      if (c == column) {
        v = value;
        replaced = true;
      }
    }
    if (!replaced) row.emplace_back(column, value);
  }
  ASSERT_TRUE(db.Insert("NVN", row));
}

void NetPayFixture::RecordTableAsThePolicyWould() {
  policy_->seen.n_cpt = glo.n_cpt;
  policy_->seen.tab_c.clear();
  for (const TbcEntry& e : glo.tab_c) {
    // The explicit length keeps zero bytes inside the entry; SeenEntries relies on getting the
    // full sizeof(TbcEntry) back.
    policy_->seen.tab_c.emplace_back(reinterpret_cast<const char*>(&e), sizeof e);
  }
}

std::vector<TbcEntry> NetPayFixture::SeenEntries() const {
  std::vector<TbcEntry> entries;
  for (const std::string& raw : policy_->seen.tab_c) {
    EXPECT_EQ(raw.size(), sizeof(TbcEntry));
    TbcEntry e;
    // Copied out rather than cast, since a string's buffer need not be aligned for a TbcEntry.
    std::memcpy(&e, raw.data(), sizeof e);
    entries.push_back(e);
  }
  return entries;
}

std::vector<std::string> NetPayFixture::SeenCodes() const {
  std::vector<std::string> codes;
  for (const TbcEntry& e : SeenEntries()) codes.emplace_back(TrimRight(e.codigo));
  return codes;
}

// `column` goes into the SQL unquoted, so it must be a column name or expression. ENVIO is not
// filtered: rows of every shipment value in the period are returned.
std::vector<std::string> NetPayFixture::NoveltyColumn(const std::string& empleado,
                                                      const std::string& column) const {
  std::vector<std::string> values;
  const Rows rows = db.Query("SELECT " + column + " FROM NVN WHERE EMPLEADO = " +
                             SqlQuote(empleado) + " AND TIPO_NOM = " + SqlQuote(params.tipo_nom) +
                             " AND CLASE_NOM = " + SqlQuote(params.clase_nom) +
                             " AND ANO = " + SqlQuote(params.ano) + " AND MES = " +
                             SqlQuote(params.mes) + " AND PERIODO = " + SqlQuote(params.prd) +
                             " ORDER BY CONSECUTIVO");
  for (const auto& row : rows) values.push_back(row.at(0));
  return values;
}

// Type, class, year and month are not part of the filter, so employee, concept and period must
// identify one row.
double NetPayFixture::ResultValue(const std::string& empleado, const std::string& concepto,
                                  const std::string& periodo) const {
  return db.QueryDouble("SELECT VALOR FROM MLQ WHERE EMPLEADO = " + SqlQuote(empleado) +
                        " AND CONCEPTO = " + SqlQuote(concepto) + " AND PERIODO = " +
                        SqlQuote(periodo));
}

}  // namespace payroll::test

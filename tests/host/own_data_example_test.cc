// The README's worked example of an office's own data ("Your own data"):
// its CSV files, taken from the README itself, imported into a fresh
// database of each back end and run as the README says, give the figures it
// gives.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "support/on_each_backend.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

// The files of the section: "salary/EMP.csv" and the like, with their text.
std::map<std::string, std::string> ExampleFiles() {
  std::ifstream in(std::string(PAYROLL_SOURCE_DIR) + "/README.md");
  std::map<std::string, std::string> files;
  std::string line, name;
  bool in_section = false, in_block = false;
  while (std::getline(in, line)) {
    if (line.starts_with("### ")) in_section = line == "### 2. Your own data";
    if (!in_section) continue;
    if (in_block) {
      if (line == "```") in_block = false;
      else files[name] += line + "\n";
    } else if (line.size() > 2 && line.front() == '`' && line.back() == '`' && line.ends_with(".csv`")) {
      name = line.substr(1, line.size() - 2);
    } else if (line == "```csv") {
      in_block = !name.empty();
    } else if (!line.empty()) {
      name.clear();
    }
  }
  return files;
}

// Writes the files of one example (`folder`/TABLE.csv) into `dir`/`folder`
// and imports them as the README says.
void Import(const TempDatabase& db, const std::map<std::string, std::string>& files, const TempFolder& dir,
            const std::string& folder) {
  ASSERT_EQ(::mkdir(dir.File(folder).c_str(), 0700), 0);
  for (const auto& [name, text] : files) {
    if (name.starts_with(folder + "/")) std::ofstream(dir.File(name)) << text;
  }
  const CommandResult r = RunCommand({"import", "--db", db.path(), "--all", dir.File(folder)});
  ASSERT_EQ(r.status, 0) << r.err;
}

class OwnDataExampleTest : public ::testing::TestWithParam<Backend> {};

TEST_P(OwnDataExampleTest, RunsAsTheReadmeSays) {
  const std::map<std::string, std::string> files = ExampleFiles();
  ASSERT_EQ(files.count("salary/EMP.csv"), 1u);
  ASSERT_EQ(files.count("net-pay/CVR.csv"), 1u);
  TempDatabase db(GetParam());
  if (db.unavailable()) GTEST_SKIP() << db.error();
  ASSERT_TRUE(db.ok()) << db.error();

  TempFolder dir;
  Import(db, files, dir, "salary");
  CommandResult r = RunCommand({"run", "--db", db.path(), "--type", "01", "--class", "01", "--year", "2026",
                                "--month", "03", "--period", "01", "--dispatch", "01", "--concept", "0001",
                                "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(db.Query("SELECT EMPLEADO, CONCEPTO, HORAS, VALOR FROM NVN ORDER BY EMPLEADO"),
            (payroll::test::Rows{{"E001", "0001", "120.0", "1000000.0"}, {"E002", "0001", "56.0", "350000.0"}}));

  TempDatabase net(GetParam());
  ASSERT_TRUE(net.ok()) << net.error();
  Import(net, files, dir, "net-pay");
  r = RunCommand({"run", "--db", net.path(), "--type", "02", "--class", "01", "--year", "2026", "--month", "03",
                  "--period", "01", "--dispatch", "01", "--concept", "0900", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(net.Query("SELECT EMPLEADO, CONCEPTO, VALOR FROM NVN ORDER BY EMPLEADO"),
            (payroll::test::Rows{{"E101", "0900", "1140000.0"}, {"E102", "0900", "1476000.0"}}));
  EXPECT_EQ(net.Query("SELECT CONCEPTO, VALOR FROM MLQ WHERE EMPLEADO = 'E101' ORDER BY CONCEPTO"),
            (payroll::test::Rows{{"0001", "1200000.0"}, {"0101", "48000.0"}, {"0150", "12000.0"}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, OwnDataExampleTest, kBackendValues, BackendParamName);

}  // namespace
}  // namespace host::test

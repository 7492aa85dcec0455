// Net-pay run scenarios: a seeded net-pay payroll type whose policy is the
// recording test library, with helpers for chains, results and novelties.
#ifndef TESTS_DRX74_NET_PAY_FIXTURE_H_
#define TESTS_DRX74_NET_PAY_FIXTURE_H_

#include <string>

#include <gtest/gtest.h>

#include "drx74/recording_policy.h"
#include "payroll/concept_entry.h"
#include "support/on_each_backend.h"
#include "support/run_setup.h"

namespace payroll::test {

// The run every scenario starts from, on each back end (NetPayTest): type 01, class 01, 2024-03 period 01
// (2024-03-01 to 2024-03-30), run concept NET, aggregator AGR, salary
// concept SUEL, no rounding, policy REC in the recording library's folder.
class NetPayFixture : public RunFixture {
 protected:
  using RunFixture::RunFixture;
  void SetUp() override;
  void TearDown() override;

  // Seeds the run's configuration and its NOM row with policy REC.
  void SeedNetPay(SalaryRunConfig config = {});

  // Rows of the fixture tables; every other column blank or zero.
  void AddMember(const std::string& codigo, const std::string& tiponm,
                 const ColumnValues& more = {});
  void AddChain(const std::string& agrupador, const std::string& concepto, double porcentaje);
  void SetOrigin(const std::string& concepto, const std::string& origen);
  void SetConceptVariable(const std::string& key, const std::string& concepto,
                          const std::string& valor);
  // An active employee of the run's type and class with a salary of 3000
  // (a salary novelty of 3000 in the run) unless `salario` is 0.
  void AddRunEmployee(const std::string& codigo, double salario = 3000.0,
                      const std::string& f_ingreso = "2020-01-15");
  // A liquidation result in the run's period, unless `periodo` says otherwise.
  void AddResult(const std::string& empleado, const std::string& concepto, double valor,
                 const std::string& periodo = "01");
  // A novelty row as an earlier run would have left it.
  void AddNovelty(const std::string& empleado, const std::string& concepto, double valor,
                  const ColumnValues& more = {});

  // The recording library's state; the folder the run loads it from (with
  // its separator; a sub-folder "sub/" is beside the library).
  recording_policy::State& policy() { return *policy_; }
  static std::string PolicyDir();
  static std::string PolicyFile();

  // Fills the policy's record of GLO:TAB_C and GLO:N_CPT from the globals,
  // for runs in which no policy gets called.
  void RecordTableAsThePolicyWould();
  // The entries the policy saw, decoded.
  std::vector<TbcEntry> SeenEntries() const;
  std::vector<std::string> SeenCodes() const;

  // NVN values of a column for one employee of the run's period, ordered by
  // CONSECUTIVO.
  std::vector<std::string> NoveltyColumn(const std::string& empleado,
                                         const std::string& column) const;
  double ResultValue(const std::string& empleado, const std::string& concepto,
                     const std::string& periodo = "01") const;

 private:
  void* library_ = nullptr;
  recording_policy::State* policy_ = nullptr;
};

using NetPayTest = OnEachBackend<NetPayFixture>;

}  // namespace payroll::test

#endif  // TESTS_DRX74_NET_PAY_FIXTURE_H_

// Micro benchmarks of the pieces a run repeats per employee: the writer's
// rounding, the progress percentage, the purge's literal formatter, and the
// store's fetch by key and short key-range scan (one employee's result rows
// of one concept, as the member sum reads them), and one employee's concept
// chain read from what the store holds.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "payroll/decimal.h"
#include "payroll/error.h"
#include "payroll/host/calc.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"

namespace {

using payroll::Decimal;

void BM_RoundToHundred(benchmark::State& state) {
  double v = 1234567.891;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Decimal::FromDouble(v).RoundToMultiple(100).ToDouble());
    v += 0.37;
  }
}
BENCHMARK(BM_RoundToHundred);

void BM_ProgressPercent(benchmark::State& state) {
  int32_t n = 0;
  for (auto _ : state) {
    const Decimal pct = Decimal::FromInt(int64_t{++n % 100000} * 100) / Decimal::FromInt(100000);
    benchmark::DoNotOptimize(pct.Truncate());
  }
}
BENCHMARK(BM_ProgressPercent);

void BM_Fnsqlfmt(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(payroll::FNSQLFMT("1010000148"));
}
BENCHMARK(BM_Fnsqlfmt);

// A temporary payroll database with the result rows of `employees`
// employees, six concepts each, and the concepts themselves, read inside
// one transaction as a run reads its tables.
class StoreFixture {
 public:
  explicit StoreFixture(int employees) {
    char tmpl[] = "/tmp/drx74-micro-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir_ = tmpl;
    if (!payroll::OpenDatabase(dir_ + "/p.db", payroll::OpenMode::kCreate) || !payroll::CreateSchema())
      std::abort();
    const std::string n = std::to_string(employees);
    if (!payroll::ExecuteSql(
            "BEGIN;"
            "WITH RECURSIVE e(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM e WHERE i + 1 < " + n + "), "
            "c(k) AS (VALUES ('0001'), ('0010'), ('0101'), ('0102'), ('0103'), ('0150')) "
            "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) "
            "SELECT '02', '01', '2026', '03', '02', printf('%d', 1010000000 + i * 37), k, 1000 "
            "FROM e, c ORDER BY random();"
            "INSERT INTO CPT (CODIGO, DESCRIPCION, TIPONM) VALUES ('0001', 'Salario', '1'), "
            "('0101', 'Salud', '2');"
            "COMMIT;"))
      std::abort();
    auto& t = payroll::Tables();
    if (!t.MLQ.Open() || !t.CPT.Open() || !payroll::BeginTransaction()) std::abort();
  }
  ~StoreFixture() {
    payroll::RollbackTransaction();
    payroll::CloseDatabase();
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
};

void BM_MemberScan(benchmark::State& state) {
  StoreFixture db(static_cast<int>(state.range(0)));
  auto& mlq = payroll::Tables().MLQ;
  int64_t i = 0;
  for (auto _ : state) {
    mlq.Clear(payroll::ClearMode::kLowest);
    mlq.rec.tipo_nom = "02";
    mlq.rec.clase_nom = "01";
    mlq.rec.ano = "2026";
    mlq.rec.mes = "03";
    mlq.rec.periodo = "02";
    mlq.rec.empleado = std::to_string(1010000000 + (i++ % state.range(0)) * 37);
    mlq.rec.concepto = "0101";
    payroll::IgnoreResult(mlq.Set(payroll::key::kMlqLlave));
    benchmark::DoNotOptimize(mlq.Next());  // the employee's row
    benchmark::DoNotOptimize(mlq.Next());  // the next concept's, which ends the scan
  }
}
BENCHMARK(BM_MemberScan)->Arg(10000)->Arg(100000);

void BM_FetchByKey(benchmark::State& state) {
  StoreFixture db(1);
  auto& cpt = payroll::Tables().CPT;
  for (auto _ : state) {
    cpt.Clear();
    cpt.rec.codigo = "0101";
    benchmark::DoNotOptimize(cpt.Fetch(payroll::key::kCptLlave));
  }
}
BENCHMARK(BM_FetchByKey);

// One employee's concept chain as the net pass reads it: the chain's
// members by a scan of CAD, each member's concept fetched from CPT, and a
// scan of the employee's results of that concept in MLQ, which holds none
// for the period (every member's scan finds nothing), all served from what
// the store holds once the first employee has read them.
void BM_ConceptChain(benchmark::State& state) {
  StoreFixture db(1000);
  if (!payroll::ExecuteSql(
          "INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) VALUES ('A', '0001', 100), "
          "('N', '0001', 100), ('N', '0010', 100), ('N', '0101', 100), ('N', '0102', 100), "
          "('N', '0103', 100), ('N', '0150', 50), ('Z', '0001', 100);"
          "INSERT INTO CPT (CODIGO, DESCRIPCION, TIPONM) VALUES ('0010', 'Extras', '1'), "
          "('0102', 'Pension', '2'), ('0103', 'Fondo', '2'), ('0150', 'Embargo', '2');"))
    std::abort();
  auto& t = payroll::Tables();
  if (!t.CAD.Open()) std::abort();
  int64_t i = 0;
  double sum = 0;
  for (auto _ : state) {
    const std::string empleado = std::to_string(1010000000 + (i++ % 100000) * 37);
    t.CAD.Clear(payroll::ClearMode::kLowest);
    t.CAD.rec.agrupador = "N";
    payroll::IgnoreResult(t.CAD.Set(payroll::key::kCadLlave));
    while (t.CAD.Next()) {
      if (t.CAD.rec.agrupador.view() != "N") break;
      t.CPT.Clear();
      t.CPT.rec.codigo = t.CAD.rec.concepto;
      if (!t.CPT.Fetch(payroll::key::kCptLlave)) continue;
      t.MLQ.Clear(payroll::ClearMode::kLowest);
      t.MLQ.rec.tipo_nom = "02";
      t.MLQ.rec.clase_nom = "01";
      t.MLQ.rec.ano = "2026";
      t.MLQ.rec.mes = "03";
      t.MLQ.rec.periodo = "03";
      t.MLQ.rec.empleado = empleado;
      t.MLQ.rec.concepto = t.CAD.rec.concepto;
      payroll::IgnoreResult(t.MLQ.Set(payroll::key::kMlqLlave));
      while (t.MLQ.Next()) sum += t.MLQ.rec.valor;
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ConceptChain);

}  // namespace

BENCHMARK_MAIN();

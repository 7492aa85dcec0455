// The benchmark's baseline: the database work of a DRX74 run written by hand
// on bare SQLite (one transaction, every statement prepared once, bound
// parameters), and a comparison of what two databases hold after a run.
//
//   drx74_baseline run --db FILE --type T --class C --year YYYY --month MM
//                      --period PP --dispatch NN --concept TEXT [--user NAME]
//   drx74_baseline compare --db FILE --against FILE
//   drx74_baseline employees --db FILE --type T --class C
//
// `run` writes what `drx74 run` writes: the salary novelties and, for a
// net-pay payroll, the liquidation results of the sample policy POL1 when the
// payroll type names it (NOM:POLITICA), the purge of each employee's
// novelties, the weighted results and the net novelty; then the dispatch
// totals row. A payroll type whose policy is blank is run as `drx74 run
// --on-fatal continue` runs it: the policy call fails, nothing is
// liquidated, and the net pass purges every employee's novelties and finds
// no results to net. Any other policy name is refused (exit 2). The arithmetic that the run does
// in decimal (proration, factor, rounding of values, the policy's
// percentages) uses the data module's Decimal, so that both programs write
// the same bits; everything that touches the database is plain sqlite3.
//
// `compare` checks NVN (without ID and F_GRABA), MLQ (without ID) and TEV
// (without ID, FECHA and HORA) row by row in a fixed order and exits 1 at
// the first difference. `employees` prints the number of employees of a
// payroll type and class (every status), the benchmark's unit.
//
// Exit status: 0 done (or identical); 1 a write failed or the databases
// differ; 2 usage or setup error.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "payroll/convert.h"
#include "payroll/decimal.h"

namespace {

using payroll::Decimal;

[[noreturn]] void Die(int status, const std::string& what) {
  std::fprintf(stderr, "drx74_baseline: %s\n", what.c_str());
  std::exit(status);
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A run value as a text field of `width` stores it: cut, no trailing blanks.
std::string Field(std::string_view v, size_t width) {
  return std::string(TrimRight(v.substr(0, std::min(v.size(), width))));
}

// A statement prepared once; Reset() readies it for the next use.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK)
      Die(2, std::string("cannot prepare: ") + sqlite3_errmsg(db) + "\n  " + sql);
  }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Text(int i, std::string_view v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Real(int i, double v) {
    sqlite3_bind_double(st_, i, v);
    return *this;
  }
  Stmt& Int(int i, int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  bool Row() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Die(1, std::string("step: ") + sqlite3_errmsg(db_));
    return false;
  }
  void Exec() {
    Row();
    Reset();
  }
  void Reset() { sqlite3_reset(st_); }
  std::string_view ColText(int c) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st_, c))) : "";
  }
  double ColReal(int c) const { return sqlite3_column_double(st_, c); }
  int64_t ColInt(int c) const { return sqlite3_column_int64(st_, c); }
  bool ColNull(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
  sqlite3_stmt* raw() const { return st_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK)
    Die(1, std::string(sql) + ": " + (msg ? msg : "?"));
}

sqlite3* Open(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    Die(2, path + ": " + (db ? sqlite3_errmsg(db) : "cannot open"));
  return db;
}

// Day number of a "YYYY-MM-DD" text (days since 1970-01-01); the empty date
// sorts before every date.
int64_t DayNumber(std::string_view s) {
  if (s.size() != 10) return INT64_MIN / 2;
  const int y0 = std::atoi(std::string(s.substr(0, 4)).c_str());
  const unsigned m = static_cast<unsigned>(std::atoi(std::string(s.substr(5, 2)).c_str()));
  const unsigned d = static_cast<unsigned>(std::atoi(std::string(s.substr(8, 2)).c_str()));
  const int y = y0 - (m <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return int64_t{era} * 146097 + doe - 719468;
}

std::string Today(const char* fmt) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

int64_t RoundingUnit(std::string_view redondeo) {
  const std::string_view u = TrimRight(redondeo);
  if (u == "1") return 1;
  if (u == "10") return 10;
  if (u == "100") return 100;
  if (u == "1000") return 1000;
  return 0;
}

struct RunArgs {
  std::string db, tipo, clase, ano, mes, prd, envio, concepto, user = "bench";
};

// The run's settings, read once.
struct Settings {
  std::string concepto;     // run concept, 4 characters
  std::string cpt_salario;  // VSY:CPT_SALARIO, 4 characters
  Decimal factor;           // CPT:FACTOR of the run concept, 2 places; 0 or less is 100
  int32_t dias = 0;
  std::string ctl_ing, redondeo, grb_hrs, neto, agr_liq;
  std::string f_inicial, f_final;
  int64_t day_inicial = 0, day_final = 0;
  double horas_dia = 0, dias_base = 0;
  bool parametriza = false;
  bool pol1 = false;  // NOM:POLITICA is POL1; blank: no policy
};

// A member of the aggregator's chain as the policy is handed it.
struct PolicyConcept {
  std::string codigo;
  double valor = 0, factor = 0;
};

// A chain row whose member concept exists, as the net weighs it.
struct ChainMember {
  std::string concepto;
  double porcentaje = 0;
  bool adds = false;  // CPT:TIPONM "1"
};

class Baseline {
 public:
  Baseline(sqlite3* db, RunArgs a) : db_(db), a_(std::move(a)) {
    a_.tipo = Field(a_.tipo, 4);
    a_.clase = Field(a_.clase, 4);
    a_.ano = Field(a_.ano, 4);
    a_.mes = Field(a_.mes, 2);
    a_.prd = Field(a_.prd, 2);
    a_.envio = Field(a_.envio, 2);
    a_.user = Field(a_.user, 30);
  }

  void Run() {
    Exec(db_, "BEGIN");
    LoadSettings();
    today_ = Today("%Y-%m-%d");
    insert_nvn_.Text(8, a_.tipo).Text(9, a_.clase).Text(10, a_.ano).Text(11, a_.mes);
    insert_nvn_.Text(12, a_.prd).Text(13, a_.envio).Text(14, s_.f_final).Text(15, today_);
    SalaryNovelties();
    if (!net_pay()) {
      TotalsRow();
      Exec(db_, "COMMIT");
      return;
    }
    if (s_.grb_hrs != "S") net_horas_ = 0.0;
    LoadChain();
    if (s_.pol1) Policy();
    Nets();
    TotalsRow();
    Exec(db_, "COMMIT");
  }

  int64_t rows() const { return numero_; }
  int64_t without_salary() const { return without_salary_; }

 private:
  bool net_pay() const { return !TrimRight(s_.neto).empty(); }

  // A configuration variable: the concept's own row, then (flag 1) the row
  // without concept; blank when neither exists.
  std::string Var(std::string_view name, std::string_view scope, std::string_view group,
                  std::string_view concept_code, bool fallback) {
    Stmt& q = cvr_;
    for (int pass = 0; pass < (fallback ? 2 : 1); ++pass) {
      q.Text(1, name).Text(2, scope).Text(3, group).Text(4, pass == 0 ? concept_code : "");
      const bool found = q.Row();
      std::string v = found ? std::string(q.ColText(0)) : std::string();
      q.Reset();
      if (found) return v;
    }
    return {};
  }

  void LoadSettings() {
    {
      Stmt q(db_, "SELECT CPT_SALARIO FROM VSY ORDER BY ID LIMIT 1");
      if (q.Row()) s_.cpt_salario = Field(q.ColText(0), 4);
    }
    s_.concepto = Field(a_.concepto, 4);
    {
      Stmt q(db_, "SELECT FACTOR FROM CPT WHERE CODIGO = ?");
      q.Text(1, s_.concepto);
      if (!q.Row()) Die(1, "Concepto No Ubicado " + s_.concepto);
      s_.factor = Decimal::FromDouble(q.ColReal(0)).RoundToPlaces(2);
      if (s_.factor <= Decimal()) s_.factor = Decimal::FromInt(100);
    }
    const std::string scope = a_.tipo + a_.clase;
    s_.dias = payroll::TextToInt32(Var("Dias", scope, "Nm", s_.concepto, true));
    if (s_.dias < 1) Die(1, "the period has no days (Dias)");
    s_.ctl_ing = Var("Ctl_Ing", scope, "Nm", s_.concepto, false);
    s_.redondeo = Var("Redondeo", scope, "Nm", s_.concepto, false);
    s_.grb_hrs = Var("Grb_Hrs", "No", "No", s_.concepto, false);
    s_.neto = Var("Neto", scope, "Nm", s_.concepto, false);
    if (net_pay()) {
      s_.agr_liq = Field(Var("Cpt_Agr_Liq", "Ag", "Ag", s_.concepto, true), 4);
      if (s_.agr_liq.empty()) Die(1, "a net-pay run without aggregator");
    }
    {
      Stmt q(db_,
             "SELECT F_INICIAL, F_FINAL FROM CPR WHERE TIPO_NOM = ? AND CLASE_NOM = ? AND ANO = ? "
             "AND MES = ? AND PERIODO = ?");
      q.Text(1, a_.tipo).Text(2, a_.clase).Text(3, a_.ano).Text(4, a_.mes).Text(5, a_.prd);
      if (!q.Row()) Die(2, "no calendar row (CPR) for the period");
      s_.f_inicial = q.ColText(0);
      s_.f_final = q.ColText(1);
      s_.day_inicial = DayNumber(s_.f_inicial);
      s_.day_final = DayNumber(s_.f_final);
    }
    {
      Stmt q(db_, "SELECT HORAS_DIA, DIAS_BASE FROM TNM WHERE TIPO_NOM = ? AND CLASE_NOM = ?");
      q.Text(1, a_.tipo).Text(2, a_.clase);
      if (q.Row()) {
        s_.horas_dia = q.ColReal(0);
        s_.dias_base = q.ColReal(1);
      }
    }
    {
      Stmt q(db_, "SELECT PARAMETRIZA, POLITICA FROM NOM WHERE TIPO_NOM = ? AND CLASE_NOM = ?");
      q.Text(1, a_.tipo).Text(2, a_.clase);
      std::string politica;
      if (q.Row()) {
        s_.parametriza = TrimRight(q.ColText(0)) == "S";
        politica = TrimRight(q.ColText(1));
      }
      s_.pol1 = politica == "POL1";
      if (net_pay() && !s_.pol1 && !politica.empty())
        Die(2, "the baseline does the work of POL1 or of no policy, not of " + politica);
    }
  }

  // The fraction of the period an employee hired inside it earns, as the
  // run forms it: worked days over period days, both ends included.
  double Proration(int64_t hired) const {
    const int64_t worked = s_.day_final - hired + 1;
    const int64_t period = s_.day_final - s_.day_inicial + 1;
    if (period <= 0 || worked >= period) return 1.0;
    if (worked <= 0) return 0.0;
    return (Decimal::FromInt(worked) / Decimal::FromInt(period)).ToDouble();
  }

  double Rounded(double v) const {
    return unit_ == 0 ? v : Decimal::FromDouble(v).RoundToMultiple(unit_).ToDouble();
  }

  void InsertNovelty(std::string_view empleado, std::string_view concepto, double valor,
                     double horas, std::string_view ref_1, std::string_view ref_2) {
    const double v = Rounded(valor);
    insert_nvn_.Real(1, static_cast<double>(consecutivo_))
        .Text(2, empleado)
        .Text(3, concepto)
        .Real(4, horas)
        .Real(5, v)
        .Text(6, ref_1)
        .Text(7, ref_2)
        .Exec();
    ++consecutivo_;
    ++numero_;
    valores_ += v;
    horas_ += horas;
  }

  void SalaryNovelties() {
    unit_ = RoundingUnit(s_.redondeo);
    const double dias = static_cast<double>(s_.dias);
    const double f = (s_.factor / Decimal::FromInt(100)).ToDouble();
    const double net_hours = ((dias * s_.horas_dia) * s_.factor.ToDouble()) / 100.0;
    const bool prorate = s_.ctl_ing == "S";
    const bool hours = s_.grb_hrs == "S";
    const std::string concepto = net_pay() ? s_.cpt_salario : s_.concepto;

    // Active employees of the type and class hired by the period end, in
    // key order, with the latest salary in force at the period end (the
    // first of equal dates) or NULL.
    Stmt q(db_,
           "SELECT E.CODIGO, E.F_INGRESO, E.REF_1, E.REF_2, "
           "(SELECT H.SALARIO FROM HSL H WHERE H.EMPLEADO = E.CODIGO AND H.F_VIGENCIA = "
           "(SELECT max(F_VIGENCIA) FROM HSL WHERE EMPLEADO = E.CODIGO AND F_VIGENCIA <= ?1) "
           "ORDER BY H.ID LIMIT 1) "
           "FROM EMP E WHERE E.TIPO_NOM = ?2 AND E.CLASE_NOM = ?3 AND ifnull(E.ESTADO, '') = '' "
           "AND ifnull(E.F_INGRESO, '') <= ?1 ORDER BY E.CODIGO, E.ID");
    q.Text(1, s_.f_final).Text(2, a_.tipo).Text(3, a_.clase);
    while (q.Row()) {
      const std::string_view hired_text = q.ColText(1);
      const int64_t hired = DayNumber(hired_text);
      double proporcion = 1.0;
      if (prorate && !hired_text.empty() && hired > s_.day_inicial) proporcion = Proration(hired);
      const double salario = q.ColNull(4) ? 0.0 : q.ColReal(4);
      const double salario_dia = s_.dias_base > 0.0 ? salario / s_.dias_base : 0.0;
      if (q.ColNull(4) || !(salario_dia > 0.0)) {
        ++without_salary_;
        continue;
      }
      const double valor = ((salario_dia * dias) * f) * proporcion;
      double horas = hours ? ((dias * s_.horas_dia) * f) * proporcion : 0.0;
      net_horas_ = horas;
      if (!(valor > 0.0)) continue;
      if (net_pay()) horas = net_hours;
      net_horas_ = horas;
      InsertNovelty(q.ColText(0), concepto, valor, horas, q.ColText(2), q.ColText(3));
    }
  }

  // The chain of the aggregator once: the policy's concept list (origins
  // and the overrides that change what it writes) and the members the net
  // weighs.
  void LoadChain() {
    Stmt chain(db_,
               "SELECT C.CONCEPTO, C.PORCENTAJE, P.TIPONM, P.VALOR, P.FACTOR FROM CAD C "
               "JOIN CPT P ON P.CODIGO = C.CONCEPTO WHERE C.AGRUPADOR = ? "
               "ORDER BY C.CONCEPTO, C.ID");
    chain.Text(1, s_.agr_liq);
    const std::string scope = a_.tipo + a_.clase;
    std::vector<std::pair<std::string, PolicyConcept>> by_type;  // TIPONM, concept
    while (chain.Row()) {
      const std::string code(chain.ColText(0));
      std::string tiponm(chain.ColText(2));
      members_.push_back({code, chain.ColReal(1), tiponm == "1"});

      std::string origen = Var("Origen", scope, "NM", code, false);
      const auto is = [&](char letter) {
        return !origen.empty() && std::toupper(static_cast<unsigned char>(origen[0])) == letter &&
               TrimRight(std::string_view(origen).substr(1)).empty();
      };
      bool take, override_it = false;
      if (s_.parametriza) {
        override_it = is('P');
        take = override_it || is('N') || is('G');
      } else {
        take = !is('N');
      }
      if (!take) continue;
      PolicyConcept pc{code, chain.ColReal(3), chain.ColReal(4)};
      if (override_it) {
        const auto set = [&](const char* key) {
          std::string v = Var(key, scope, "NM", code, false);
          return TrimRight(v).empty() ? std::string() : v;
        };
        if (std::string v = set("Cpn:Tipo"); !v.empty()) tiponm = v.substr(0, 1);
        if (std::string v = set("Cpn:Valor"); !v.empty()) pc.valor = payroll::TextToReal(v);
        if (std::string v = set("Cpn:Factor"); !v.empty()) pc.factor = payroll::TextToReal(v);
      }
      by_type.emplace_back(tiponm.empty() ? " " : tiponm.substr(0, 1), pc);
    }
    std::stable_sort(by_type.begin(), by_type.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [type, pc] : by_type) {
      bool seen = false;
      for (const PolicyConcept& p : policy_) seen = seen || p.codigo == pc.codigo;
      if (!seen) policy_.push_back(pc);
    }
  }

  // What POL1 writes: per active employee of the type and class, its
  // results of the period replaced by one row per concept of the list.
  void Policy() {
    Stmt emp(db_,
             "SELECT CODIGO FROM EMP WHERE TIPO_NOM = ? AND CLASE_NOM = ? "
             "AND ifnull(ESTADO, '') = '' ORDER BY CODIGO, ID");
    Stmt del(db_,
             "DELETE FROM MLQ WHERE TIPO_NOM = ?1 AND CLASE_NOM = ?2 AND ANO = ?3 AND MES = ?4 "
             "AND PERIODO = ?5 AND EMPLEADO = ?6");
    Stmt salary(db_,
                "SELECT VALOR FROM NVN WHERE TIPO_NOM = ?1 AND CLASE_NOM = ?2 AND EMPLEADO = ?6 "
                "AND ANO = ?3 AND MES = ?4 AND PERIODO = ?5 AND CONCEPTO = ?7");
    Stmt add(db_,
             "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (Stmt* s : {&del, &salary, &add})
      s->Text(1, a_.tipo).Text(2, a_.clase).Text(3, a_.ano).Text(4, a_.mes).Text(5, a_.prd);
    salary.Text(7, s_.cpt_salario);
    const Decimal hundred = Decimal::FromInt(100);
    emp.Text(1, a_.tipo).Text(2, a_.clase);
    while (emp.Row()) {
      const std::string_view code = emp.ColText(0);
      del.Text(6, code).Exec();
      salary.Text(6, code);
      Decimal sum;
      while (salary.Row()) sum = sum + Decimal::FromDouble(salary.ColReal(0));
      salary.Reset();
      const double sueldo = sum.ToDouble();
      const Decimal sueldo_dec = Decimal::FromDouble(sueldo);
      add.Text(6, code);
      for (const PolicyConcept& pc : policy_) {
        double valor;
        if (pc.codigo == s_.cpt_salario) {
          valor = sueldo;
        } else if (pc.factor > 0.0) {
          valor = (sueldo_dec * Decimal::FromDouble(pc.factor) / hundred).RoundToPlaces(2).ToDouble();
        } else if (pc.valor > 0.0) {
          valor = pc.valor;
        } else {
          continue;
        }
        add.Text(7, pc.codigo).Real(8, valor).Exec();
      }
    }
  }

  // Per active employee: the purge of the period's novelties, the members'
  // results weighted and rewritten, and the net novelty when positive.
  void Nets() {
    Stmt emp(db_,
             "SELECT CODIGO, REF_1, REF_2 FROM EMP WHERE TIPO_NOM = ? AND CLASE_NOM = ? "
             "AND ifnull(ESTADO, '') = '' ORDER BY CODIGO, ID");
    Stmt purge(db_,
               "DELETE FROM NVN WHERE TIPO_NOM = ?1 AND CLASE_NOM = ?2 AND EMPLEADO = ?6 "
               "AND ANO = ?3 AND MES = ?4 AND PERIODO = ?5");
    Stmt results(db_,
                 "SELECT ID, CONCEPTO, VALOR FROM MLQ WHERE TIPO_NOM = ?1 AND CLASE_NOM = ?2 "
                 "AND ANO = ?3 AND MES = ?4 AND PERIODO = ?5 AND EMPLEADO = ?6 "
                 "ORDER BY CONCEPTO, ID");
    Stmt rewrite(db_, "UPDATE MLQ SET VALOR = ? WHERE ID = ?");
    for (Stmt* s : {&purge, &results})
      s->Text(1, a_.tipo).Text(2, a_.clase).Text(3, a_.ano).Text(4, a_.mes).Text(5, a_.prd);

    struct Result {
      int64_t id;
      std::string concepto;
      double valor;
    };
    std::vector<Result> rows;
    emp.Text(1, a_.tipo).Text(2, a_.clase);
    while (emp.Row()) {
      const std::string_view code = emp.ColText(0);
      purge.Text(6, code).Exec();
      rows.clear();
      results.Text(6, code);
      while (results.Row())
        rows.push_back({results.ColInt(0), std::string(results.ColText(1)), results.ColReal(2)});
      results.Reset();
      double neto = 0.0;
      for (const ChainMember& m : members_) {
        for (Result& r : rows) {
          if (r.concepto != m.concepto) continue;
          r.valor = (m.porcentaje / 100.0) * r.valor;
          neto += m.adds ? r.valor : -r.valor;
          rewrite.Real(1, r.valor).Int(2, r.id).Exec();
        }
      }
      if (neto > 0.0) InsertNovelty(code, s_.concepto, neto, net_horas_, emp.ColText(1), emp.ColText(2));
    }
  }

  void TotalsRow() {
    if (numero_ == 0) return;
    Stmt q(db_,
           "INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALORES, NUMERO, "
           "USUARIO, FECHA, HORA, ESTADO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '1')");
    q.Text(1, a_.tipo).Text(2, a_.clase).Text(3, a_.ano).Text(4, a_.mes).Text(5, a_.prd);
    q.Text(6, a_.envio).Real(7, horas_);
    q.Text(8, Decimal::FromDouble(valores_).RoundToPlaces(2).ToString(2));
    q.Real(9, static_cast<double>(numero_)).Text(10, a_.user).Text(11, today_);
    q.Text(12, Today("%H:%M:%S")).Exec();
  }

  sqlite3* db_;
  RunArgs a_;
  Settings s_;
  std::string today_;
  int64_t unit_ = 0;
  int64_t consecutivo_ = 1;
  int64_t numero_ = 0;
  double valores_ = 0.0;
  double horas_ = 0.0;
  double net_horas_ = 0.0;  // WRK:HORAS as the salary pass leaves it
  int64_t without_salary_ = 0;
  std::vector<PolicyConcept> policy_;
  std::vector<ChainMember> members_;
  Stmt cvr_{db_,
            "SELECT VALOR FROM CVR WHERE NOMBRE = ? AND AMBITO = ? AND GRUPO = ? AND CONCEPTO = ?"};
  // The run's fixed values (8 to 15) are bound once; a reset keeps them.
  Stmt insert_nvn_{db_,
                   "INSERT INTO NVN (CONSECUTIVO, EMPLEADO, CONCEPTO, HORAS, VALOR, REF_1, REF_2, "
                   "TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, FECHA, F_GRABA) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)"};
};

}  // namespace

namespace {

// One table's rows in a fixed order, compared column by column.
struct Compared {
  const char* table;
  const char* columns;
  const char* order;
};

constexpr Compared kCompared[] = {
    {"NVN",
     "TIPO_NOM, CLASE_NOM, CONSECUTIVO, ENVIO, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, HORAS, VALOR, "
     "FECHA, REF_1, REF_2",
     "CONSECUTIVO, TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR"},
    {"MLQ", "TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR",
     "TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR"},
    {"TEV",
     "TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALORES, NUMERO, USUARIO, ESTADO",
     "TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, NUMERO"},
};

bool SameValue(sqlite3_stmt* a, sqlite3_stmt* b, int c) {
  const int ta = sqlite3_column_type(a, c), tb = sqlite3_column_type(b, c);
  if (ta != tb) return false;
  switch (ta) {
    case SQLITE_NULL: return true;
    case SQLITE_INTEGER: return sqlite3_column_int64(a, c) == sqlite3_column_int64(b, c);
    case SQLITE_FLOAT: return sqlite3_column_double(a, c) == sqlite3_column_double(b, c);
    default: {
      const int na = sqlite3_column_bytes(a, c), nb = sqlite3_column_bytes(b, c);
      return na == nb && std::memcmp(sqlite3_column_blob(a, c), sqlite3_column_blob(b, c),
                                     static_cast<size_t>(na)) == 0;
    }
  }
}

std::string RowText(sqlite3_stmt* st) {
  std::string s;
  for (int c = 0; c < sqlite3_column_count(st); ++c) {
    if (c > 0) s += '|';
    if (sqlite3_column_type(st, c) == SQLITE_FLOAT) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(st, c));
      s += buf;
    } else if (const unsigned char* t = sqlite3_column_text(st, c)) {
      s += reinterpret_cast<const char*>(t);
    } else {
      s += "NULL";
    }
  }
  return s;
}

// 0 when both databases hold the same rows, 1 at the first difference.
int Compare(const std::string& path_a, const std::string& path_b) {
  sqlite3* a = Open(path_a);
  sqlite3* b = Open(path_b);
  int status = 0;
  for (const Compared& t : kCompared) {
    const std::string sql =
        std::string("SELECT ") + t.columns + " FROM " + t.table + " ORDER BY " + t.order;
    Stmt qa(a, sql.c_str());
    Stmt qb(b, sql.c_str());
    int64_t n = 0;
    bool differ = false;
    for (;;) {
      const bool ra = qa.Row(), rb = qb.Row();
      if (!ra && !rb) break;
      ++n;
      if (ra != rb) {
        std::fprintf(stderr, "MISMATCH %s: row %lld only in %s: %s\n", t.table,
                     static_cast<long long>(n), ra ? path_a.c_str() : path_b.c_str(),
                     RowText(ra ? qa.raw() : qb.raw()).c_str());
        differ = true;
        break;
      }
      for (int c = 0; c < sqlite3_column_count(qa.raw()); ++c) {
        if (SameValue(qa.raw(), qb.raw(), c)) continue;
        std::fprintf(stderr, "MISMATCH %s row %lld, column %s:\n  %s: %s\n  %s: %s\n", t.table,
                     static_cast<long long>(n), sqlite3_column_name(qa.raw(), c), path_a.c_str(),
                     RowText(qa.raw()).c_str(), path_b.c_str(), RowText(qb.raw()).c_str());
        differ = true;
        break;
      }
      if (differ) break;
    }
    if (differ) {
      status = 1;
    } else {
      std::printf("%s: %lld rows identical\n", t.table, static_cast<long long>(n));
    }
  }
  sqlite3_close_v2(a);
  sqlite3_close_v2(b);
  return status;
}

const char kUsage[] =
    "Usage: drx74_baseline run --db FILE --type T --class C --year YYYY --month MM\n"
    "                          --period PP --dispatch NN --concept TEXT [--user NAME]\n"
    "       drx74_baseline compare --db FILE --against FILE\n"
    "       drx74_baseline employees --db FILE --type T --class C\n"
    "\n"
    "run: the database work of a drx74 run on bare SQLite (see bench/baseline.cc).\n"
    "compare: exit 0 when NVN, MLQ and TEV hold the same rows in both databases\n"
    "(IDs, NVN:F_GRABA and the totals row's date and time aside), 1 otherwise.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::map<std::string, std::string> opt;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, 2) != "--" || i + 1 >= argc) Die(2, "bad argument: " + std::string(arg));
    opt[std::string(arg.substr(2))] = argv[++i];
  }
  const auto need = [&](const char* name) {
    auto it = opt.find(name);
    if (it == opt.end()) Die(2, std::string("missing --") + name + "\n" + kUsage);
    return it->second;
  };
  if (command == "compare") return Compare(need("db"), need("against"));
  if (command == "employees") {
    sqlite3* db = Open(need("db"));
    {
      Stmt q(db, "SELECT count(*) FROM EMP WHERE TIPO_NOM = ? AND CLASE_NOM = ?");
      q.Text(1, Field(need("type"), 4)).Text(2, Field(need("class"), 4));
      std::printf("%lld\n", static_cast<long long>(q.Row() ? q.ColInt(0) : 0));
    }
    sqlite3_close_v2(db);
    return 0;
  }
  if (command != "run") Die(2, "unknown command: " + std::string(command));

  RunArgs a;
  a.db = need("db");
  a.tipo = need("type");
  a.clase = need("class");
  a.ano = need("year");
  a.mes = need("month");
  a.prd = need("period");
  a.envio = need("dispatch");
  a.concepto = need("concept");
  if (opt.count("user")) a.user = opt["user"];

  const auto start = std::chrono::steady_clock::now();
  sqlite3* db = Open(a.db);
  sqlite3_busy_timeout(db, 5000);
  int64_t rows, without_salary;
  {
    Baseline run(db, a);
    run.Run();
    rows = run.rows();
    without_salary = run.without_salary();
  }
  sqlite3_close_v2(db);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rows %lld, employees without salary %lld, %.3f s\n", static_cast<long long>(rows),
              static_cast<long long>(without_salary), seconds);
  return 0;
}

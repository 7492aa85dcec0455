/*
 * Writes and reads a test's table rows through TempDatabase, with numbers crossing as text in both
 * directions. The insert helpers hand back the database's own assertion result, and SeedSalaryRun
 * chains them and stops at the first failure without undoing the rows before it. The readers turn
 * whole tables into structs filled by column position. A further pair makes and drops a trigger
 * that refuses inserts, written in the SQL dialect of the database's back end.
 */
#include "support/fixtures.h"

#include <cstdlib>
#include <sstream>

namespace payroll::test {
namespace {

// Text that does not start with a number, the empty string included, reads as 0, so a reader's 0
// does not prove that a 0 was stored.
double Real(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

std::string Num(double v) {
  std::ostringstream out;
  // 17 significant digits bring any IEEE double back unchanged. The stream's default of 6 would
  // write 1234567.89 as 1.23457e+06.
  out.precision(17);
  out << v;
  return out.str();
}

::testing::AssertionResult RefuseInserts(TempDatabase& db, const std::string& name,
                                         const std::string& table, const std::string& condition,
                                         const std::string& message) {
  if (db.backend() == Backend::kSqlite) {
    // The name, table and condition go into the SQL as they stand; only the message is quoted.
    // ABORT undoes the refused statement but leaves an open transaction, with its earlier changes,
    // in place.
    return db.Exec("CREATE TRIGGER " + name + " BEFORE INSERT ON " + table +
                   (condition.empty() ? std::string() : " WHEN " + condition) +
                   " BEGIN SELECT RAISE(ABORT, " + SqlQuote(message) + "); END");
  }
  // The message is passed as the argument of a '%' format, so a percent sign inside it is not
  // taken for a placeholder.
  const std::string raise = "RAISE EXCEPTION '%', " + SqlQuote(message) + ";";
  const std::string body =
      condition.empty() ? raise : "IF " + condition + " THEN " + raise + " END IF;";
  // A PostgreSQL trigger can only call a function, so the function has to exist first. RETURN NEW
  // lets a row that misses the condition go in; returning null from a BEFORE trigger would drop
  // the row without an error.
  if (auto r = db.Exec("CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN " +
                       body + " RETURN NEW; END$$");
      !r) {
    return r;
  }
  // Without FOR EACH ROW PostgreSQL makes a statement trigger, which has no NEW row for the
  // condition to test.
  return db.Exec("CREATE TRIGGER " + name + " BEFORE INSERT ON " + table +
                 " FOR EACH ROW EXECUTE FUNCTION " + name + "()");
}

::testing::AssertionResult DropRefusal(TempDatabase& db, const std::string& name,
                                       const std::string& table) {
  if (db.backend() == Backend::kSqlite) return db.Exec("DROP TRIGGER " + name);
  // PostgreSQL names triggers per table, hence the ON clause. The trigger goes first because the
  // function cannot be dropped while a trigger depends on it.
  return db.Exec("DROP TRIGGER " + name + " ON " + table + "; DROP FUNCTION " + name + "()");
}

std::vector<NoveltyRow> ReadNovelties(const TempDatabase& db) {
  std::vector<NoveltyRow> rows;
  for (const auto& r : db.Query(
           "SELECT CONSECUTIVO, TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, EMPLEADO, "
           "CONCEPTO, HORAS, VALOR, FECHA, REF_1, F_GRABA, REF_2 FROM NVN "
           "ORDER BY CONSECUTIVO, ID")) {
    // The braces fill NoveltyRow by position, so the select list, these indexes and the order of
    // the struct's fields have to change together. Columns 0, 9 and 10 are its numbers.
    rows.push_back({Real(r[0]), r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], Real(r[9]),
                    Real(r[10]), r[11], r[12], r[13], r[14]});
  }
  return rows;
}

std::vector<TotalsRow> ReadTotals(const TempDatabase& db) {
  std::vector<TotalsRow> rows;
  for (const auto& r : db.Query(
           "SELECT TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALORES, NUMERO, "
           "USUARIO, FECHA, HORA, ESTADO FROM TEV ORDER BY ID")) {
    // HORAS (6) and NUMERO (8) are converted; VALORES (7), between them, is passed on as text so
    // that a test sees its exact stored form.
    rows.push_back({r[0], r[1], r[2], r[3], r[4], r[5], Real(r[6]), r[7], Real(r[8]), r[9],
                    r[10], r[11], r[12]});
  }
  return rows;
}

::testing::AssertionResult AddEmployee(TempDatabase& db, const Employee& e) {
  return db.Insert("EMP", {{"CODIGO", e.codigo},
                           {"NOMBRE_1", e.nombre_1},
                           {"NOMBRE_2", e.nombre_2},
                           {"F_INGRESO", e.f_ingreso},
                           {"TIPO_NOM", e.tipo_nom},
                           {"CLASE_NOM", e.clase_nom},
                           {"REF_1", e.ref_1},
                           {"ESTADO", e.estado},
                           {"REF_2", e.ref_2}});
}

::testing::AssertionResult AddSalary(TempDatabase& db, const std::string& empleado,
                                     const std::string& f_vigencia, double salario) {
  return db.Insert("HSL",
                   {{"EMPLEADO", empleado}, {"F_VIGENCIA", f_vigencia}, {"SALARIO", Num(salario)}});
}

::testing::AssertionResult AddConcept(TempDatabase& db, const std::string& codigo,
                                      double factor, const std::string& descripcion) {
  return db.Insert("CPT",
                   {{"CODIGO", codigo}, {"DESCRIPCION", descripcion}, {"FACTOR", Num(factor)}});
}

::testing::AssertionResult SetVariable(TempDatabase& db, const std::string& nombre,
                                       const std::string& ambito, const std::string& grupo,
                                       const std::string& concepto, const std::string& valor) {
  return db.Insert("CVR", {{"NOMBRE", nombre},
                           {"AMBITO", ambito},
                           {"GRUPO", grupo},
                           {"CONCEPTO", concepto},
                           {"VALOR", valor}});
}

::testing::AssertionResult SeedSalaryRun(TempDatabase& db, const SalaryRunConfig& c) {
  // Type and class are joined without a separator: "01" and "01" give the scope "0101".
  const std::string scope = c.tipo_nom + c.clase_nom;
  struct Setting {
    const char* name;
    std::string scope;
    const char* group;
    // Refers to a field of the caller's config, which outlives this local array.
    const std::string& value;
  };
  const Setting settings[] = {
      {"Dias", scope, "Nm", c.dias},           {"Ctl_Ing", scope, "Nm", c.ctl_ing},
      {"Redondeo", scope, "Nm", c.redondeo},   {"N_Var_Sys", "No", "No", c.n_var_sys},
      {"Grb_Hrs", "No", "No", c.grb_hrs},      {"Neto", scope, "Nm", c.neto},
      {"Cpt_Agr_Liq", "Ag", "Ag", c.cpt_agr_liq},
  };
  for (const Setting& s : settings) {
    // An empty setting leaves no CVR row at all, which differs from a row with an empty value. The
    // defaults write four rows (Dias, Ctl_Ing, N_Var_Sys, Grb_Hrs) and skip Redondeo, Neto and
    // Cpt_Agr_Liq.
    if (s.value.empty()) continue;
    if (auto r = SetVariable(db, s.name, s.scope, s.group, c.concepto, s.value); !r) return r;
  }
  if (auto r = db.Insert("VSY", {{"CPT_SALARIO", c.cpt_salario}}); !r) return r;
  if (auto r = db.Insert("PRF", {{"NOMBRE", "Empresa de prueba"}}); !r) return r;
  if (auto r = AddConcept(db, c.concepto, c.factor, "Salario"); !r) return r;
  if (auto r = db.Insert("CPR", {{"TIPO_NOM", c.tipo_nom},
                                 {"CLASE_NOM", c.clase_nom},
                                 {"ANO", c.ano},
                                 {"MES", c.mes},
                                 {"PERIODO", c.periodo},
                                 {"F_INICIAL", c.f_inicial},
                                 {"F_FINAL", c.f_final},
                                 {"MES_CONTABLE", c.mes_contable},
                                 {"F_CIERRE", c.f_cierre}});
      !r) {
    return r;
  }
  if (auto r = db.Insert("TNM", {{"TIPO_NOM", c.tipo_nom},
                                 {"CLASE_NOM", c.clase_nom},
                                 {"HORAS_DIA", Num(c.horas_dia)},
                                 {"DIAS_BASE", Num(c.dias_base)}});
      !r) {
    return r;
  }
  return db.Insert("NOM", {{"TIPO_NOM", c.tipo_nom}, {"CLASE_NOM", c.clase_nom},
                           {"DESCRIPCION", "Nomina de prueba"}});
}

}  // namespace payroll::test

/*
 * Holds the command line's reference texts as data and turns them into help output. Two tables,
 * one of commands and one of topics, are built on first use and never change afterwards, so
 * pointers and references into them stay good for the rest of the program. MainHelp and
 * CommandHelp read the command table and pass its texts through a small layout layer: Paragraphs
 * splits a text at blank lines, Fill wraps prose, OptionLines sets options in two columns, and
 * Synopsis builds the usage line from the same option entries. The layout functions share no state
 * but a common width and return new strings, so they can be called in any order.
 */
#include "command_table.h"

#include <algorithm>

#ifndef DRX74_VERSION
// Applies when the build defines no version. A definition given by the build must be a quoted
// string, because CommandVersion returns it as a string view.
#define DRX74_VERSION "0.0.0"
#endif

namespace host {

namespace {

// Options that several commands share, with one text each.
constexpr OptionSpec kDb = {
    "db", '\0', "FILE", true,
    "the payroll database: an SQLite file, or a PostgreSQL server as postgresql://..., "
    "pg:CONNINFO or a libpq connection string (\"host=/run/postgresql dbname=payroll\"), "
    "whose payroll tables are in the schema public or the one its setting schema=NAME "
    "names (?schema=NAME in a URI); default: the value of DRX74_DB",
    "DRX74_DB"};
// An entry gives, in order, the long name, the one-letter name ('\0' for none), the value's name
// in the help, whether it is required, the help text and, last, an environment variable or {}. The
// length limits here are words for the reader; nothing in this table enforces them.
constexpr OptionSpec kType = {"type", '\0', "T", true, "payroll type, 1 to 4 bytes", {}};
// Like the type, year, month and period entries, it is required by check, run, report and remove,
// while log takes it through Optional as a filter.
constexpr OptionSpec kClass = {"class", '\0', "C", true, "payroll class, 1 to 4 bytes", {}};
constexpr OptionSpec kYear = {"year", '\0', "YYYY", true, "year, 4 digits", {}};
// The leading-zero rule is stated here as a promise to the user. The table only describes it, so a
// change to how months are read must be made in this text too.
constexpr OptionSpec kMonth = {
    "month", '\0', "MM", true,
    "month, 01 to 12 (a lone digit is taken with a leading zero: 3 is 03)",
    {}};
constexpr OptionSpec kPeriod = {
    "period", '\0', "PP", true,
    "period within the month, 1 to 2 bytes (a lone digit: 1 is 01)", {}};
// Required as it stands, which is how run and remove use it. check and report wrap it in Optional
// with a help text of their own, since there it only narrows or tests something.
constexpr OptionSpec kDispatch = {
    "dispatch", '\0', "NN", true, "dispatch number, 1 to 2 bytes (a lone digit: 1 is 01)",
    {}};
// A switch: the value name is left empty, so OptionLabel and Synopsis print the bare "--csv" with
// nothing after it.
constexpr OptionSpec kCsv = {"csv", '\0', {}, false, "write CSV instead of a table", {}};
// Shared by report, list and log. check and run have json entries of their own, because they write
// one object in place of findings or a summary and this help text would not describe that.
constexpr OptionSpec kJson = {"json", '\0', {}, false, "write JSON instead of a table", {}};

// Makes a command's own variant of a shared option. The argument is taken by value, so the shared
// constant keeps its settings, and the name, value name and environment variable carry over
// unchanged.
OptionSpec Optional(OptionSpec option, std::string_view help) {
  option.required = false;
  // The entry keeps a view, not a copy of the characters, and the command table lives as long as
  // the program. Pass string literals here; a temporary string would leave the view dangling.
  option.help = help;
  return option;
}

}  // namespace

std::string_view CommandVersion() { return DRX74_VERSION; }

// MainHelp sets this between "drx74: " and " (DRX74).", so the phrase has no capital at the start
// and no full stop at the end.
std::string_view CommandPurpose() {
  return "generate the payroll novelties of a run and keep its database";
}

// Uses the same form as the table descriptions: "\n\n" separates paragraphs, and line lengths in
// the source mean nothing, because the adjacent literals are joined into one string.
std::string_view CommandOverview() {
  return "drx74 is the host of DRX74, the batch procedure that generates the payroll "
         "novelties of one payroll run: for the run's payroll type, class, period and "
         "dispatch it writes one salary novelty per eligible employee into NVN, for net-pay "
         "payrolls calls the payroll type's policy library and replaces each employee's "
         "novelties by one net novelty, and appends the dispatch's totals row to TEV.\n"
         "\n"
         "Around the run it creates payroll databases (init, demo), checks what a run would "
         "do (check), lists, reports and "
         "removes dispatches (list, report, remove), and gives a server role the rights of "
         "runs or of reading (grant). Diagnostics and the run's messages go "
         "to standard error, results to standard output.";
}

// The order of the entries is the order in which MainHelp lists the commands. Each entry gives the
// name, the one-line summary, the description, the options, the exit status text ({} for none)
// and, where the command takes any, its operands.
const std::vector<CommandSpec>& Commands() {
  // A local static is initialised once, on the first call, even with several threads, and so
  // cannot be read before it is built by another file's start-up code. In the descriptions, a
  // paragraph that starts with two blanks is printed as it stands; the rest is wrapped again, so a
  // single line end inside prose is lost.
  static const std::vector<CommandSpec> commands = {
      {"init",
       "create the payroll schema in a database, or upgrade an older one",
       "Creates the payroll schema (tables, keys and the rules every row must keep) in the "
       "database, creating an SQLite file when it does not exist. An existing payroll "
       "database of the current schema is left unchanged (on a server, MLQ without a fill "
       "factor of its own is given that of a new database, and init says so); one made by an "
       "earlier version is "
       "checked and upgraded in one transaction, keeping every row. When some row holds a "
       "value that the current schema refuses, nothing is changed and each such value is "
       "listed (table, row ID, column, value, rule): correct them and run init again. An "
       "existing file that is not a payroll database is refused.",
       {kDb},
       {}},
      {"demo",
       "create a database with sample data ready to run",
       "Creates the database as a payroll database with sample data for the year 2026 "
       "(default 600 employees). An SQLite file must not exist or must be empty; a server "
       "database must hold no payroll yet.\n"
       "\n"
       "  type 01 class 01  salary-only payroll, run concept 0001\n"
       "  type 02 class 01  net-pay payroll, run concept 0900, policy POL1\n"
       "  periods           01 (1st to 15th) and 02 (16th to month end), every month\n"
       "\n"
       "Then, for example:\n"
       "\n"
       "  drx74 run --db FILE --type 01 --class 01 --year 2026 --month 03 --period 01 \\\n"
       "            --dispatch 01 --concept 0001\n"
       "  drx74 run --db FILE --type 02 --class 01 --year 2026 --month 03 --period 01 \\\n"
       "            --dispatch 01 --concept 0900\n"
       "  drx74 report --db FILE --type 02 --class 01 --year 2026 --month 03 --period 01",
       {kDb,
        {"employees", '\0', "N", false, "number of employees, 1 to 10000000 (default 600)", {}}},
       {}},
      {"check",
       "read what a run would read, and say whether it would write a dispatch",
       "Reads what a run of the period and concept would read, with the run's own code, "
       "and writes nothing: the calendar row (CPR), the run concept (CPT) and its settings "
       "as the run reads them (Dias, Ctl_Ing, Redondeo, N_Var_Sys, Grb_Hrs, Neto, "
       "Cpt_Agr_Liq, each with the scope it was found in), for a net-pay run the payroll "
       "type (NOM), the aggregator's chain (CAD) and the policy library (found, trusted, "
       "loadable, its entry and ABI version; loaded, its entry not called), and the "
       "employees of the type and class: those the run takes and those it reports.\n"
       "\n"
       "Each finding has a level (error: a run would write no dispatch or stop at a "
       "fatal-error prompt; warning: an employee would be reported, or a setting looks "
       "wrong; note), a code of the README's table, where it is (table and key values) "
       "and what to do. The last line says whether a run would write a dispatch, and for "
       "how many employees. With --dispatch, a dispatch that exists is an error unless "
       "--replace is given, as for the run.",
       {kDb,
        kType,
        kClass,
        kYear,
        kMonth,
        kPeriod,
        Optional(kDispatch, "the dispatch a run would write: one that exists is an error"),
        {"concept", '\0', "TEXT", true, "its first 4 characters are the run concept", {}},
        {"policy-dir", '\0', "DIR", false,
         "folder of the policy libraries (default: as for run)", {}},
        {"replace", '\0', {}, false, "a run would be given --replace", {}},
        {"json", '\0', {}, false, "write the findings as one JSON object", {}}},
       "0 a run would write a dispatch; 1 it would not (an error was found); 2 usage or "
       "setup error (arguments, a database that cannot be opened or is not a payroll "
       "database); 5 standard output could not be written."},
      {"run",
       "generate the novelties of one payroll run",
       "Generates the payroll novelties of one run and its dispatch totals row. The "
       "period's calendar row (CPR) must exist. Messages of the run go to standard error, "
       "one line each (on a terminal the first few of each kind, the rest counted), the "
       "summary to standard output: employees processed, novelties written and their "
       "value, novelties the net pass purged, messages by kind with their counts, the time "
       "taken.\n"
       "\n"
       "On a terminal a status line shows the phase (salary pass, concept chain, policy, "
       "net pass), the run's employees done, the rate, the time taken and the time left "
       "(TERM=dumb: no escape sequences; NO_COLOR: no colours).\n"
       "\n"
       "A run is one transaction: it commits whole, with its totals row, or leaves the "
       "database as it was. Every run leaves its log in the database (drx74 log): in the "
       "run's transaction when it commits, on its own when it does not.\n"
       "\n"
       "A dispatch that already has a totals row for the same type, class, year, month and "
       "period is refused unless --replace is given.",
       {kDb,
        kType,
        kClass,
        kYear,
        kMonth,
        kPeriod,
        kDispatch,
        {"concept", '\0', "TEXT", true, "its first 4 characters are the run concept", {}},
        {"user", '\0', "NAME", false, "user recorded in the totals row (default: login name)",
         {}},
        {"policy-dir", '\0', "DIR", false,
         "folder of the policy libraries (default: the policies folder beside this command, "
         "else the installed one)",
         {}},
        {"on-fatal", '\0', "end|continue", false,
         "answer to a fatal-error prompt: end (exit 3) or continue. Without it the operator "
         "is asked on a terminal, and the run ends elsewhere.",
         {}},
        {"replace", '\0', {}, false,
         "run a dispatch again: its old novelties and totals row are removed inside the run's "
         "transaction, so that they stay unless the new run commits",
         {}},
        {"dry-run", '\0', {}, false,
         "run the whole run, its policy call included, then roll it back: the same messages "
         "and summary, exit 0 when the run would have committed, nothing written but the "
         "run's log",
         {}},
        {"quiet", 'q', {}, false, "no progress line", {}},
        {"wait", '\0', "SECONDS", false,
         "how long to wait for another run that is writing to the database before giving "
         "up with nothing written, 0 to 86400 (default 60)",
         {}},
        {"json", '\0', {}, false,
         "write the summary as one JSON object, at every exit status: outcome, exit_status, "
         "the reason's code when nothing was written",
         {}},
        {"messages", '\0', "FILE", false,
         "write the run's messages to FILE (replaced) instead of standard error; "
         "fatal-error prompts go to both",
         {}}},
       "0 the run and its totals row were committed; 1 the run ended without a totals row; "
       "2 usage or setup error, or the dispatch already exists; 3 ended at a fatal-error "
       "prompt; 4 the database refused or lost the run (still locked after --wait, "
       "read-only, a failed write or commit, a lost connection); 5 standard output could "
       "not be written. Only 0 leaves anything of the run in the database."},
      {"report",
       "show the novelties and dispatch totals of a period",
       "Shows the novelties of the period (dispatch, employee, name, concept, hours, "
       "value), a total per concept and the period's dispatch totals rows. With --dispatch "
       "only that dispatch.\n"
       "\n"
       "With --csv one CSV table whose first column, kind, tells the rows apart: novelty, "
       "concept_total, dispatch_total. With --json one object with the period and the "
       "arrays novelties, concepts and dispatches. With --html FILE a page that needs "
       "nothing else (nothing fetched; one script of its own, which sorts the employees' "
       "tables by a click on a heading, the page reading whole without it): the dispatch "
       "totals with a line for the rows a net pass purged, the totals per concept, a chart "
       "of how the employees' values are spread and the table of employees, amounts with "
       "their digits grouped; \"-\" writes it to standard output.\n"
       "\n"
       "With --employee CODE the employee's novelties of the period and, for each net-pay "
       "run concept among the period's novelties, the employee's liquidation results (MLQ) "
       "of the members of its aggregator's chain: the value, the chain's percentage, the "
       "weighted value the net pass added or deducted, and the net they sum to beside the "
       "net novelty. CSV tells its rows apart by kind (novelty, result, net); --html "
       "writes the same as a page.\n"
       "\n"
       "With --compare YYYY-MM-PP or --compare-dispatch NN the selection (the period, or "
       "--dispatch) against another of the same type and class: per employee the value "
       "(the sum of the novelties) here and there, the difference and its percentage, "
       "employees new and gone, largest changes first, and the totals per concept "
       "compared. CSV kinds: employee, concept_total, total. With --html the page adds "
       "the comparison.",
       {kDb, kType, kClass, kYear, kMonth, kPeriod,
        Optional(kDispatch, "only this dispatch, 1 to 2 bytes (a lone digit: 1 is 01)"),
        kCsv, kJson,
        {"html", '\0', "FILE", false, "write the report as one HTML page to FILE", {}},
        {"employee", '\0', "CODE", false,
         "only this employee: the novelties and, for a net-pay run, the liquidation results "
         "and their weights that made the net",
         {}},
        {"compare", '\0', "YYYY-MM-PP", false,
         "compare with another period of the same type and class (every dispatch of it "
         "unless --compare-dispatch)",
         {}},
        {"compare-dispatch", '\0', "NN", false,
         "compare with this dispatch (of the --compare period, else of the report's own)", {}},
        {"min-change", '\0', "PCT", false,
         "with a comparison, only the employees whose value changed by at least PCT percent "
         "(new and gone ones always)",
         {}}},
       {}},
      {"list",
       "list the dispatches in a database",
       "Lists the dispatch totals rows of the database, newest first: type, class, year, "
       "month, period, dispatch, rows, value, user, date and time.",
       {kDb, kCsv, kJson},
       {}},
      {"log",
       "list the runs the database's log holds, or show one with its messages",
       "Lists the runs of the run's log (RUN), newest first: every drx74 run that opened the "
       "database leaves one, dry or not, committed or not, with its outcome (committed, "
       "dry-run, ended-without-totals, ended-at-prompt, refused, lost), exit status, reason, "
       "user and start. --type, --class, --year, --month and --period keep only the runs of "
       "those values. With --run ID one run, every field of it, and its messages (RMS) in the "
       "order the run gave them, with the employee and a fatal-error prompt's answer.",
       {kDb, Optional(kType, "only runs of this payroll type"), Optional(kClass, "only runs of this class"),
        Optional(kYear, "only runs of this year"), Optional(kMonth, "only runs of this month"),
        Optional(kPeriod, "only runs of this period"),
        {"run", '\0', "ID", false, "show this run (its number in the list) with its messages", {}}, kCsv, kJson},
       {}},
      {"remove",
       "remove one dispatch: its novelties and totals row",
       "Removes one dispatch, its novelties (NVN) and its totals row (TEV), in one "
       "transaction: all of it or, when the database refuses any part, nothing. It first "
       "shows what it will remove and, on a terminal, asks for confirmation. Elsewhere "
       "(a script, a pipe) it removes nothing unless --yes is given.",
       {kDb, kType, kClass, kYear, kMonth, kPeriod, kDispatch,
        {"yes", 'y', {}, false, "remove without asking", {}}},
       "0 removed; 1 not confirmed, nothing removed; 2 usage or setup error, or no such "
       "dispatch; 4 the database refused the removal, nothing removed; 5 standard output "
       "could not be written."},
      {"export",
       "write a table, or every table, of a payroll database as CSV",
       "Writes the table TABLE (any case: emp is EMP) as CSV to FILE, or to standard output "
       "without FILE or with \"-\"; with --all DIR every table of the payroll schema as "
       "DIR/TABLE.csv, the folder created when it is missing. The first row names every "
       "column, ID first, in the schema's order; then one row per row of the table, in ID "
       "order. Values are in the form the schema holds them: texts as stored, dates "
       "YYYY-MM-DD, times HH:MM:SS, an empty date or time as an empty field, decimals with "
       "their places (350.50), and reals in the shortest form that reads back as the same "
       "number (1423500, 0.1). Fields that hold a comma, a quote or a line end are quoted "
       "(RFC 4180). drx74 import reads the files back.\n"
       "\n"
       "Every table is read in one snapshot: a run that commits meanwhile is wholly in the "
       "files or not at all. A file the command creates is readable by its owner only; an "
       "existing file is replaced and keeps its mode. On a terminal a progress line shows "
       "the table, the rows written and the rate. When anything fails, the files it created "
       "are removed.\n"
       "\n"
       "  drx74 export --db payroll.db EMP employees.csv\n"
       "  drx74 export --db payroll.db --all backup/",
       {kDb,
        {"all", '\0', "DIR", false, "write every table of the schema as DIR/TABLE.csv", {}},
        {"quiet", 'q', {}, false, "no progress line", {}}},
       "0 written; 2 usage or setup error (no such table, a database that cannot be opened, "
       "is not a payroll database or has an earlier schema version, a file or folder that "
       "cannot be created); 4 the database could not be read; 5 standard output or a file "
       "could not be written.",
       "[TABLE [FILE]]"},
      {"copy",
       "copy a whole payroll database into another, on either back end",
       "Copies every table of the payroll schema from the database --db into the database "
       "--to, keeping every row's ID: an SQLite file to a PostgreSQL server, a server to a "
       "file, or a file to a file. The target must be a payroll database of the current "
       "schema (made with 'drx74 init') that holds no rows, unless --replace is given.\n"
       "\n"
       "The source is read as one snapshot, so that a run that commits meanwhile is wholly "
       "in the copy or not at all; it is not locked, and runs go on. The target is written "
       "in one transaction: the whole copy, or, when anything fails, nothing. The rows go "
       "through in blocks, so memory stays the same whatever the size. On a terminal a "
       "progress line shows the table, the rows copied and the rate. At the end it prints "
       "the rows copied per table.\n"
       "\n"
       "  drx74 init --db postgresql://server/payroll\n"
       "  drx74 copy --db payroll.db --to postgresql://server/payroll",
       {{"db", '\0', "FILE", true,
         "the payroll database to copy from, written as for every command; default: the "
         "value of DRX74_DB",
         "DRX74_DB"},
        {"to", '\0', "FILE", true, "the payroll database to copy into, written as --db", {}},
        {"replace", '\0', {}, false,
         "empty every table of the target first, in the copy's transaction", {}},
        {"quiet", 'q', {}, false, "no progress line", {}}},
       "0 copied; 2 usage or setup error (a database that cannot be opened, is not a payroll "
       "database or has an earlier schema version, a target that holds rows without "
       "--replace, the same database twice); 4 the target refused or lost the copy, or the "
       "source could not be read, nothing written; 5 standard output could not be written."},
      {"grant",
       "give a server role the rights to run payrolls or to read them",
       "Grants the role --role of the PostgreSQL server exactly the rights that runs (--run) "
       "or reading (--read) need on the payroll schema of the database: for reading (report, "
       "list) USAGE on the schema and SELECT on every payroll table; for runs (run, remove) "
       "also INSERT, UPDATE and DELETE on NVN, MLQ, TEV and the run's log (RUN, RMS) and USAGE on the sequences of "
       "their IDs. It grants nothing else and takes nothing away (REVOKE does). All of it is "
       "granted in one transaction, or, when the server refuses any of it (the tables are "
       "not the session's role's, there is no such role), nothing. Creating and upgrading "
       "the schema (init, demo) stays its owner's. The role's name is taken as written "
       "(Ana is not ana). An SQLite file has no roles and is refused: its mode says who may "
       "read or write it.\n"
       "\n"
       "  drx74 grant --db 'pg:host=db dbname=payroll schema=acct' --role clerk --run",
       {kDb,
        {"role", '\0', "ROLE", true, "the server role to grant the rights to", {}},
        {"run", '\0', {}, false, "the rights of a run (and of remove)", {}},
        {"read", '\0', {}, false, "the rights to read (report, list)", {}}},
       "0 granted; 2 usage or setup error (not one of --run and --read, an SQLite file, a "
       "database that cannot be opened or is not a payroll database); 4 the server refused "
       "the grant, nothing granted; 5 standard output could not be written."},
      {"import",
       "load a table's rows from CSV files",
       "Adds the rows of the CSV file FILE (- reads standard input) to the payroll table "
       "TABLE, or with --all DIR the rows of every TABLE.csv file of the folder DIR to its "
       "table, all in one transaction: every row or, when anything is refused, nothing.\n"
       "\n"
       "The first row names the columns: the SQL names of the table's columns, in any case "
       "and order; a column not named takes its empty value, and ID may be named to keep "
       "the rows' ids (otherwise the database gives them). Fields are separated by commas, "
       "a field with a comma, a quote or a line end is quoted (a quote inside doubled); "
       "UTF-8 with or without a byte-order mark, LF or CRLF line ends.\n"
       "\n"
       "Values are written as the database holds them: texts as they stand, dates "
       "YYYY-MM-DD, times HH:MM:SS, numbers with a point and no grouping (1234.5); an "
       "empty field is the column's empty value (blank, empty date, zero).\n"
       "\n"
       "Every value that breaks its column's rule is listed with its file, line, column, "
       "the value as written and the rule (the first 100, with the count of the others), "
       "as is every unknown column, row of too many or too few fields, text that is not "
       "UTF-8 and row the database refuses (a duplicate key); then nothing is imported.",
       {kDb,
        {"all", '\0', "DIR", false, "import every TABLE.csv file of the folder DIR", {}},
        {"replace", '\0', {}, false,
         "empty each table imported into first, in the same transaction", {}},
        {"quiet", 'q', {}, false, "no progress line", {}}},
       "0 imported; 2 usage or setup error, or the input was refused (every refusal is "
       "listed), nothing imported; 4 the database refused or lost the import, nothing "
       "imported; 5 standard output could not be written.",
       "[TABLE FILE]"},
  };
  return commands;
}

// Looks for an exact match, case included and with no abbreviations: "rep" does not find report.
// The result points into the static table and is not the caller's to free. An unknown name gives
// nullptr, and so does "help", which has no entry.
const CommandSpec* FindCommand(std::string_view name) {
  // The loop variable must stay a reference. With a copy, the address returned below would point
  // at an object that ends with the loop pass.
  for (const CommandSpec& command : Commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Each topic is a heading and a text in the paragraph form of the command descriptions. EXIT
// STATUS says again what MainHelp and several commands' own exit status texts say, so a change to
// the meaning of a code has to be made in all of them.
const std::vector<TopicSpec>& Topics() {
  // The forms of a --db target are in a block that starts with two blanks and has a blank line on
  // either side; without these its lines would be run together as prose.
  static const std::vector<TopicSpec> topics = {
      {"DATABASES",
       "--db names an SQLite database file, or a PostgreSQL server database as one of:\n"
       "\n"
       "  postgresql://host/payroll         a libpq URI (also postgres://)\n"
       "  pg:host=/run/postgresql dbname=p  pg: and a libpq connection string\n"
       "  host=/run/postgresql dbname=p     a libpq connection string alone\n"
       "\n"
       "A target that libpq reads as a connection string (keyword=value pairs of keywords "
       "it knows) is one; when a file of that very name exists the target is refused as "
       "ambiguous: write ./NAME for the file or pg:NAME for the server.\n"
       "\n"
       "The payroll tables of a server database are in the schema public, or in the one the "
       "target names with the setting schema=NAME (pg:host=db dbname=p schema=acct; "
       "postgresql://db/p?schema=acct, percent-encoded), which drx74 reads and libpq never "
       "sees. Every command works in that schema only: its session's search_path is the "
       "schema and then pg_temp, with pg_catalog before both, so that nothing another role "
       "creates elsewhere is reached. init and demo create the schema when it is absent; the "
       "other commands refuse a schema that is not there. 'drx74 grant' gives a role the "
       "rights of runs or of reading.\n"
       "\n"
       "A password written in a target on the command line is visible to other users of the "
       "machine in the process list, and drx74 says so: keep it in libpq's password file "
       "(~/.pgpass, or the file PGPASSFILE names) or name the connection in its service "
       "file (~/.pg_service.conf, then pg:service=NAME). Messages show a target without its "
       "password.\n"
       "\n"
       "The tables refuse any value that their records cannot hold (a text longer than its "
       "field or with a trailing blank, a date that is not a real YYYY-MM-DD, a salary that "
       "is not a number), whoever writes them. A database made by an earlier version of the "
       "schema is refused by every command but init, which checks it and upgrades it keeping "
       "every row, or lists the rows to correct."},
      {"ENVIRONMENT",
       "DRX74_DB is the database of a command given no --db. NO_COLOR and TERM=dumb keep "
       "the run's progress line plain. The PG* variables of libpq apply to server "
       "targets."},
      {"EXIT STATUS",
       "0 success; 1 a run ended without its totals row, or a removal was not confirmed; 2 "
       "usage or setup error (arguments, a database that cannot be opened, is not a "
       "payroll database or has an earlier schema version, rows that stop an upgrade, no "
       "calendar row, an existing or missing dispatch); 3 a run was "
       "ended at a fatal-error prompt; 4 the database refused the work, nothing was "
       "written; 5 standard output could not be written."},
  };
  return topics;
}

namespace {

// The last column that wrapped text may use, counted from 1. Fill and Synopsis keep to it;
// indented blocks and command summaries are not wrapped, so their authors must keep them short
// enough.
constexpr size_t kWidth = 79;

// Words of `text` filled into lines of at most kWidth columns, the first
// starting after `first` columns already used, the others indented by
// `indent`.
std::string Fill(std::string_view text, size_t indent, size_t first) {
  // Words are the runs between blanks and line ends, so repeated blanks shrink to one and line
  // ends in the text have no effect. Empty or all-blank text gives an empty string, and the result
  // never ends in a line end; callers add it.
  std::string out;
  // Counts bytes, which equals screen columns for ASCII text. A multi-byte character would count
  // more than once and make its line break early.
  size_t column = first;
  // True until a word stands on the current line, including the first line when the caller has
  // already printed something there: the caller's own text supplies any gap, so no blank is added.
  bool line_start = true;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
    // Reached when the text ends in blanks; without this exit an empty word would be added, with a
    // stray blank before it.
    if (i >= text.size()) break;
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    const std::string_view word = text.substr(i, end - i);
    // The 1 is the blank that would go before the word. From column 74 a four-letter word still
    // fits (74 + 1 + 4 = 79) and a five-letter one moves down. A word at the start of a line is
    // never moved, so one that is too long for any line runs over the edge instead of leaving an
    // empty line above it.
    if (!line_start && column + 1 + word.size() > kWidth) {
      out += '\n' + std::string(indent, ' ');
      // The indent counts as used width, so later lines break at the same right edge as the first.
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_start = false;
    i = end;
  }
  return out;
}

// Paragraphs of a table text, as --help shows them.
std::string Paragraphs(std::string_view text) {
  // Each paragraph ends in a line end and one empty line stands between two of them. The result
  // therefore always ends in a line end, even for empty text, which gives a single one.
  std::string out;
  size_t start = 0;
  // The bound includes text.size(), so that empty text still makes one pass; substr accepts a
  // start equal to the size and gives an empty view.
  while (start <= text.size()) {
    // Exactly two line ends separate paragraphs. With three, the third would begin the next
    // paragraph, and an indented block would no longer start with two blanks and would be wrapped
    // as prose.
    size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view paragraph = text.substr(start, end - start);
    // Added before a paragraph instead of after it, so that the text does not end in an empty
    // line.
    if (!out.empty()) out += "\n";
    // Only the start of the paragraph is tested, and the choice holds for all its lines. That is
    // why the demo text puts "Then, for example:" in a paragraph of its own: joined to the
    // commands below it, it would cause them to be wrapped too.
    if (paragraph.starts_with("  ")) {
      out += std::string(paragraph) + "\n";
    } else {
      out += Fill(paragraph, 0, 0) + "\n";
    }
    // Steps over the two line ends. After the last paragraph end is text.size(), so start becomes
    // size + 2 and the loop stops.
    start = end + 2;
  }
  return out;
}

// Without a short name, four blanks take the place of "-q, ", so that the long names of all
// options start in the same column.
std::string OptionLabel(const OptionSpec& option) {
  std::string label = option.short_name != '\0'
                          ? std::string("-") + option.short_name + ", --"
                          : std::string("    --");
  label += option.name;
  // Gives for example "    --db FILE", while a switch such as quiet stays "-q, --quiet".
  if (option.takes_value()) label += ' ' + std::string(option.value);
  return label;
}

// "  -q, --quiet        text", the text in a column of its own.
std::string OptionLines(const std::vector<OptionSpec>& options) {
  // Width of the label column, including the two blanks before the label and at least two after
  // it. It is also the indent of wrapped help lines, so changing it moves both together.
  constexpr size_t kColumn = 24;
  std::string out;
  // Appends one option to out, which it captures by reference; the table's options and the fixed
  // help row go through it, so they are laid out alike.
  auto line = [&](const std::string& label, std::string_view help) {
    std::string l = "  ";
    l += label;
    // A label of up to 20 characters shares its line with the help text. "    --policy-dir DIR"
    // has exactly 20: 2 + 20 + 2 = 24 fits. "    --on-fatal end|continue" has 27, so it gets a
    // line of its own and its text starts on the next one.
    if (l.size() + 2 > kColumn) {
      out += l + "\n";
      l = std::string(kColumn, ' ');
    } else {
      // Cannot wrap below zero, since the test above leaves at least two columns to fill. For "-q,
      // --quiet" l holds 13 characters and 11 blanks follow.
      l += std::string(kColumn - l.size(), ' ');
    }
    // Both branches leave l exactly kColumn wide, which is why that value is given as the columns
    // already used as well as the indent.
    out += l + Fill(help, kColumn, kColumn) + "\n";
  };
  for (const OptionSpec& option : options) line(OptionLabel(option), option.help);
  // No command lists this option in its table entry, so it is added here, after the command's own
  // options.
  line("-h, --help", "show this help");
  return out;
}

}  // namespace

// Builds the usage line from the option table, so that it cannot differ from the option list below
// it. The lead is the number of columns the caller has already printed on the line; a wrong value
// shifts both the break points and the indent.
std::string Synopsis(const CommandSpec& command, size_t lead) {
  const std::string head = std::string("drx74 ").append(command.name);
  // Continuation lines start under the first option, one blank after the command name. For run
  // after "Usage: " that is 7 + 9 + 1 = 17 columns.
  const size_t indent = lead + head.size() + 1;
  std::string out = head;
  size_t column = lead + out.size();
  // An option and its value are kept as one word, so a line never breaks between "--db" and
  // "FILE". Fill splits at every blank and could not be used for this.
  std::vector<std::string> words;
  for (const OptionSpec& option : command.options) {
    std::string word = "--";
    word += option.name;
    if (option.takes_value()) word += ' ' + std::string(option.value);
    // The brackets go round the value as well, as in "[--dispatch NN]". The --db option is marked
    // required and so has no brackets, although its help text offers DRX74_DB as the default.
    if (!option.required) word = "[" + word + "]";
    words.push_back(std::move(word));
  }
  // Operands come after all options and are taken as written, with their own brackets. "[TABLE
  // [FILE]]" is one word here despite its inner blank.
  if (!command.operands.empty()) words.emplace_back(command.operands);
  for (const std::string& word : words) {
    // For run with a lead of 7, the line stands at column 68 after "--month MM"; "--period PP"
    // would need 68 + 1 + 11 = 80, so it opens the next line.
    if (column + 1 + word.size() > kWidth) {
      out += '\n' + std::string(indent, ' ');
      // No blank is added after a break, because the indent already includes the one that follows
      // the command name.
      column = indent;
    } else {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out;
}

// The command list comes from the table, so a new entry appears here by itself; the exit status
// summary and the options are written out by hand and have to be kept in step.
std::string MainHelp() {
  std::string out = "Usage: drx74 COMMAND [OPTIONS]\n       drx74 help COMMAND\n\n";
  out += "drx74: " + std::string(CommandPurpose()) + " (DRX74).\n\nCommands:\n";
  for (const CommandSpec& command : Commands()) {
    std::string name(command.name);
    // Pads names to a column of eight: "init" gets four blanks, "export" two. The min keeps the
    // unsigned subtraction from wrapping, so a name of seven letters or more still gets one blank
    // and merely pushes its summary to the right. Summaries are not wrapped: after these ten
    // columns, 69 characters are the most that stay within 79.
    out += "  " + name + std::string(8 - std::min<size_t>(name.size(), 7), ' ') +
           std::string(command.summary) + "\n";
  }
  // Written by hand because help is not in the command table; its blanks must match the padding of
  // the rows above.
  out += "  help    describe a command (as 'drx74 COMMAND --help')\n";
  out +=
      "\nOptions:\n"
      "  -h, --help     show this help\n"
      "  -V, --version  show the versions of the command, the schema, SQLite and libpq\n"
      "\n";
  // The option rows above are added directly because their column layout would be lost in
  // wrapping; this prose goes through Paragraphs so that it fills the same width as the other
  // texts.
  out += Paragraphs(
      "--db FILE is an SQLite file or a PostgreSQL server target: postgresql://..., "
      "postgres://..., pg:CONNINFO, or a libpq connection string such as "
      "\"host=/run/postgresql dbname=payroll\". Without --db a command uses DRX74_DB.\n"
      "\n"
      "Exit status: 0 success; 1 a run ended without its totals row, or a removal was not "
      "confirmed; 2 usage or setup error; 3 a run was ended at a fatal-error prompt; 4 the "
      "database refused the work; 5 standard output could not be written.\n"
      "\n"
      "'man drx74' has the whole manual.");
  return out;
}

// Puts together one command's page in the order usage, description, options, exit status.
// Paragraphs and OptionLines end in a line end, so the single line ends added between the parts
// become empty lines.
std::string CommandHelp(const CommandSpec& command) {
  std::string out = "Usage: ";
  // The 7 is the length of "Usage: " and must change with that text, or the continuation lines
  // will not line up.
  out += Synopsis(command, 7) + "\n\n";
  out += Paragraphs(command.description);
  out += "\nOptions:\n" + OptionLines(command.options);
  // Commands such as init and list leave this text empty and get no section, instead of a label
  // with nothing after it.
  if (!command.exit_status.empty()) {
    // The label is joined on before wrapping so that its 13 characters count towards the first
    // line. The temporary string lasts until Paragraphs has returned a string of its own, so the
    // view passed in stays valid.
    out += '\n' + Paragraphs("Exit status: " + std::string(command.exit_status));
  }
  return out;
}

}  // namespace host

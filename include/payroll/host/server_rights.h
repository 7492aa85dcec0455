// The rights a role needs on a PostgreSQL server for each kind of command,
// checked and granted on the payroll schema of the connected database.
//
// Reading (report, list): USAGE on the payroll schema and SELECT on every
// payroll table. A run (run, remove): that, and INSERT, UPDATE and DELETE on
// the tables a run writes (kRunWrites) with USAGE on the sequences of their
// IDs. Creating and upgrading the schema (init, demo) is its owner's.
//
// An SQLite database has no roles: its rights are the file's mode.
//
// Host side. Both routines work on the calling thread's connection.
#ifndef PAYROLL_HOST_SERVER_RIGHTS_H_
#define PAYROLL_HOST_SERVER_RIGHTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "payroll/export.h"

namespace payroll {

enum class Rights {
  kRead,  // report, list
  kRun,   // run, remove
};

// The tables a run writes: its novelties, the policy's results that the net
// pass weighs, the dispatch totals, and the run's log (RUN, RMS), which
// every run writes. A policy library that writes other
// tables needs rights on those too.
inline constexpr const char* kRunWrites[] = {"NVN", "MLQ", "TEV", "RUN", "RMS"};

// The rights of `rights` that the session's role lacks, in a fixed order,
// each one as "USAGE on schema acct", "INSERT on NVN" or "USAGE on the
// sequence of NVN's IDs", and in `role` the role's name; both empty on
// SQLite and when the role has them all (a payroll table that is not there
// is left to the schema check). False with the error indicator set when
// the server's catalogue cannot be read. Writes nothing.
[[nodiscard]] PAYROLL_DATA_API bool MissingRights(Rights rights, std::vector<std::string>* missing,
                                                  std::string* role);

// Grants the role named `role` exactly the rights of `rights`, in one
// transaction: all of them or, when the server refuses one (the session's
// role does not own the tables, no such role), none. The role's name is
// quoted as an identifier ("Ana" is not ana). Grants nothing else and takes
// nothing away. False with the error indicator set when it fails; on SQLite
// (kDriverError) it grants nothing.
[[nodiscard]] PAYROLL_DATA_API bool GrantRights(std::string_view role, Rights rights);

}  // namespace payroll

#endif  // PAYROLL_HOST_SERVER_RIGHTS_H_

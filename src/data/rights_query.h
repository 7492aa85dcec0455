// The read of MissingRights (payroll/host/server_rights.h) as a query and
// the judgment of its rows, for a caller that asks it together with other
// reads in one Store::QueryTexts. PostgreSQL only: SQLite has no roles.
#ifndef PAYROLL_DATA_RIGHTS_QUERY_H_
#define PAYROLL_DATA_RIGHTS_QUERY_H_

#include <string>
#include <vector>

#include "payroll/host/server_rights.h"

namespace payroll {

// One query that reads, on the session's search path as it stands, the
// role, the schema the session is pinned to and every right MissingRights
// judges. It writes nothing and fails only when the server cannot answer.
std::string RightsQuery();

// The rights of `rights` that the query's `rows` say the role lacks, and
// the role's name, as MissingRights gives them. Sets no error.
void RightsFrom(Rights rights, const std::vector<std::vector<std::string>>& rows, std::vector<std::string>* missing,
                std::string* role);

}  // namespace payroll

#endif  // PAYROLL_DATA_RIGHTS_QUERY_H_

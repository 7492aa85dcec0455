// The payroll schema's setting of a server target, and the password in one.
#include "server_target.h"

#include <string>

#include <gtest/gtest.h>

#include "payroll/host/database.h"

namespace payroll {
namespace {

// A removed setting takes one neighbouring separator with it: "host=db schema=acct dbname=payroll"
// becomes "host=db dbname=payroll", while a setting at the front leaves the blank that followed
// it. In a URI the "?" goes too when schema was the only parameter.
TEST(ServerTargetTest, TheSchemaSettingIsTakenOutAndTheRestLeftForLibpq) {
  struct Case {
    const char* target;
    const char* conninfo;
    // "public" when the target names no schema, or when its quoting cannot be read.
    const char* schema;
  };
  // Values are expected unescaped: in key=value form a backslash keeps the next character, in a
  // URI %XX is decoded, in names as well, so %73chema counts as schema.
  const Case cases[] = {
      {"host=/run/postgresql dbname=payroll", "host=/run/postgresql dbname=payroll", "public"},
      {"host=db schema=acct dbname=payroll", "host=db dbname=payroll", "acct"},
      {"schema=acct host=db", " host=db", "acct"},
      {"host=db schema = 'Pay \\'26\\\\x'", "host=db", "Pay '26\\x"},
      {"host=db schema=a\\ b user=ana", "host=db user=ana", "a b"},
      {"host=db schemas=x", "host=db schemas=x", "public"},  // libpq refuses it
      {"host=db schema='acct", "host=db schema='acct", "public"},  // nor can libpq read it
      {"postgresql://ana@db/payroll", "postgresql://ana@db/payroll", "public"},
      {"postgresql://db/payroll?schema=acct", "postgresql://db/payroll", "acct"},
      {"postgresql://db/p?sslmode=require&schema=Pay%2026&user=ana",
       "postgresql://db/p?sslmode=require&user=ana", "Pay 26"},
      {"postgres://db/p?schema=x%22y", "postgres://db/p", "x\"y"},
      {"postgresql://db/p?%73chema=acct", "postgresql://db/p", "acct"},
  };
  for (const Case& c : cases) {
    ServerTarget split;
    std::string error;
    // An unreadable target must still succeed, passed on unchanged.
    ASSERT_TRUE(SplitServerTarget(c.target, &split, &error)) << c.target << ": " << error;
    EXPECT_EQ(split.conninfo, c.conninfo) << c.target;
    EXPECT_EQ(split.schema, c.schema) << c.target;
  }
}

TEST(ServerTargetTest, ASchemaSettingThatCannotBeTrustedIsRefused) {
  const std::string long_name(kMaxSchemaName + 1, 'a');
  // In turn: a schema given twice, an empty one, a cut-off percent escape and an encoded NUL.
  const char* const targets[] = {
      "host=db schema=a schema=b",
      "host=db schema=''",
      "postgresql://db/p?schema=",
      "postgresql://db/p?schema=a&schema=b",
      "postgresql://db/p?schema=a%2",
      "postgresql://db/p?schema=a%00b",
  };
  for (const char* target : targets) {
    ServerTarget split;
    std::string error;
    EXPECT_FALSE(SplitServerTarget(target, &split, &error)) << target;
    EXPECT_NE(error, "") << target;
  }
  ServerTarget split;
  std::string error;
  EXPECT_FALSE(SplitServerTarget("host=db schema=" + long_name, &split, &error));
  // Dropping one character leaves exactly kMaxSchemaName, the longest name accepted.
  EXPECT_TRUE(SplitServerTarget("host=db schema=" + long_name.substr(1), &split, &error)) << error;
}

// Only a "pg:" prefix or a URI scheme makes the target a connection string to search.
TEST(ServerTargetTest, APasswordWrittenInTheTargetIsFound) {
  struct Case {
    const char* target;
    // An empty password counts as none, and passfile only names a file.
    bool holds;
  };
  // URI parameter names are compared after decoding: pass%77ord is password.
  const Case cases[] = {
      {"payroll.db", false},
      {"password=x.db", false},  // a file name
      {"pg:host=db dbname=payroll", false},
      {"pg:host=db password=s3cret", true},
      {"pg:host=db password = 'a b'", true},
      {"pg:host=db password=''", false},
      {"pg:host=db passfile=/home/ana/.pgpass", false},
      {"pg:host=db password='s3cret", true},  // unreadable, but it was written
      {"postgresql://ana:s3cret@db/payroll", true},
      {"postgresql://ana@db/payroll", false},
      {"postgresql://ana:@db/payroll", false},
      {"postgresql://db/payroll?sslmode=require&password=s3cret", true},
      {"postgresql://db/payroll?pass%77ord=s3cret", true},
      {"postgresql://db/payroll?passfile=x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TargetHoldsPassword(c.target), c.holds) << c.target;
}

}  // namespace
}  // namespace payroll

// Targets of OpenDatabase as messages may show them: never a password.
#include <string>

#include <gtest/gtest.h>

#include "payroll/error.h"
#include "payroll/host/database.h"

namespace payroll {
namespace {

TEST(DisplayTargetTest, PasswordsAreLeftOutAndTheRestIsKept) {
  struct Case {
    const char* target;
    const char* shown;
  };
  const Case cases[] = {
      {"/data/payroll.db", "/data/payroll.db"},
      {"password=x.db", "password=x.db"},  // a file name
      {"pg:host=/run/postgresql dbname=payroll", "pg:host=/run/postgresql dbname=payroll"},
      {"pg:host=db password=s3cret dbname=payroll", "pg:host=db dbname=payroll"},
      {"pg:password=s3cret host=db", "pg:host=db"},
      {"pg:host=db password = 'it\\'s s3cret' user=ana", "pg:host=db user=ana"},
      {"pg:host=db password='a b c'", "pg:host=db"},
      {"pg:host=db password=a\\ b user=ana", "pg:host=db user=ana"},
      {"pg:host=db passwordx s3cret", "pg:host=db ..."},     // unreadable from there on
      {"pg:host=db password='s3cret", "pg:host=db ..."},     // unterminated quote
      {"postgresql://ana:s3cret@db:5432/payroll", "postgresql://ana@db:5432/payroll"},
      {"postgres://ana:s3cret@db", "postgres://ana@db"},
      {"postgresql://ana@db/payroll?sslmode=require", "postgresql://ana@db/payroll?sslmode=require"},
      {"postgresql://db/payroll?password=s3cret&sslmode=require", "postgresql://db/payroll?sslmode=require"},
      {"postgresql://db/payroll?sslmode=require&password=s3cret", "postgresql://db/payroll?sslmode=require"},
      {"postgresql://ana:p@ss@db/payroll", "postgresql://ana@db/payroll"},
  };
  for (const Case& c : cases) {
    const std::string shown = DisplayTarget(c.target);
    EXPECT_EQ(shown, c.shown) << c.target;
    // Catches a leak even if an expected text above were mistyped to contain the password.
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << c.target;
  }
}

TEST(DisplayTargetTest, AConnectionStringLibpqCannotReadIsRefusedWithoutEchoingIt) {
  // libpq's own message would quote the piece after the blank.
  EXPECT_FALSE(OpenDatabase("pg:host=/nonexistent password=se cret"));
  EXPECT_EQ(ErrorCode(), kDriverError);
  // An unquoted blank ends the value, so libpq reads se as the password and cret as a word without
  // an equals sign. Searching for cret alone finds the leak even when just that piece is quoted.
  EXPECT_EQ(FileError().find("cret"), std::string::npos) << FileError();
  EXPECT_FALSE(DatabaseIsOpen());
}

}  // namespace
}  // namespace payroll

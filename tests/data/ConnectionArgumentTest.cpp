// Arguments from outside the program: which are files, which connection
// strings, and which are refused without a word of their text shown.
#include "data/ConnectionArgument.h"

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "data/ConnectionString.h"

namespace data {
namespace {

// Must not contain the marker SECRET in capitals, because With searches again from the start after
// each replacement and would never finish.
constexpr const char* kSecret = "s3cr3t-Pw0rd";
// The label given to the reader for the argument. The refusal test looks for it in each message,
// so the user learns which setting was refused without seeing its text.
const std::string kName = "DATABASE 参数";

// Puts kSecret in place of each SECRET marker (6 characters), so "DSN=SECRET;dsn=pg" becomes
// "DSN=s3cr3t-Pw0rd;dsn=pg". The expected words hold no marker and are compared as written.
std::string With(const char* pattern) {
  std::string s = pattern;
  for (size_t at; (at = s.find("SECRET")) != std::string::npos;) s.replace(at, 6, kSecret);
  return s;
}

// What comes before the first '=' matters: "./Provider=x" has its slash there and is a file, while
// "driver={SQLite3};Database=/tmp/x;PWD=" has it later and stays an ODBC string. Key names match
// in any case and with spaces around them, and Provider need not come first. A single empty
// password key is accepted.
TEST(ConnectionArgumentTest, FilesAndStringsAreToldApart) {
  struct Case {
    const char* argument;
    ProviderFamily family;
    bool isFile;
  } cases[] = {
      {"t.db", ProviderFamily::DatabaseFile, true},
      {"/tmp/a;b 'c\".db", ProviderFamily::DatabaseFile, true},
      {"./Provider=x", ProviderFamily::DatabaseFile, true},   // a path before the '='
      {"/srv/x=1.db", ProviderFamily::DatabaseFile, true},
      {"/srv/a;b=c.db", ProviderFamily::DatabaseFile, true},  // a path, whatever it holds
      {"../Data Source=x", ProviderFamily::DatabaseFile, true},
      {"Provider=Microsoft.ACE.OLEDB.16.0;Data Source=t.accdb", ProviderFamily::DatabaseFile, true},
      {"  provider = microsoft.jet.oledb.4.0 ;Data Source=t.mdb", ProviderFamily::DatabaseFile, true},
      {"Data Source=srv;Provider=SQLOLEDB.1;User ID=sa", ProviderFamily::SqlServer, false},
      {"Provider =SQLOLEDB.1;User ID=sa;Password=", ProviderFamily::SqlServer, false},
      {"Provider=MSDASQL;DSN=pg", ProviderFamily::Odbc, false},
      {"Provider=MSDASQL.1;Driver={PostgreSQL Unicode};Server=127.0.0.1", ProviderFamily::Odbc, false},
      {"DSN=pg;UID=me", ProviderFamily::Odbc, false},
      {"Driver={MariaDB Unicode};Server=h;Database='it''s'", ProviderFamily::Odbc, false},
      {"driver={SQLite3};Database=/tmp/x;PWD=", ProviderFamily::Odbc, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const ConnectionArgument a = ReadConnectionArgument(c.argument, kName);
    EXPECT_EQ(a.family, c.family);
    EXPECT_EQ(a.isFile, c.isFile);
    // Files take no password here, even when written as a full Provider string; the two server
    // families do.
    EXPECT_EQ(TakesPassword(a), c.family == ProviderFamily::SqlServer || c.family == ProviderFamily::Odbc);
    // The string the connection opens names the same provider family.
    const ConnectionString cs = ConnectionString::Parse(a.connectionString);
    // "t.db" and "DSN=pg;UID=me" name no provider, yet must lead to different families here, so
    // the string built for them has to carry one.
    EXPECT_EQ(ProviderFamilyOf(cs.GetOr("Provider")), c.family);
  }
  // A file keeps its exact name; an ODBC string travels whole.
  EXPECT_EQ(ConnectionString::Parse(ReadConnectionArgument("/tmp/a;b 'c\".db", kName).connectionString)
                .GetOr("Data Source"),
            "/tmp/a;b 'c\".db");
  // The semicolon inside the ODBC text must not split it: DSN and UID stay together as one value
  // of the outer string.
  EXPECT_EQ(ConnectionString::Parse(ReadConnectionArgument("DSN=pg;UID=me", kName).connectionString)
                .GetOr("Extended Properties"),
            "DSN=pg;UID=me");
}

// SECRET also stands in data source and provider values, so no part of the text may be echoed, not
// only passwords. A password key written twice is refused even when both are empty, and a later
// empty one does not hide an earlier value. The password refusal comes before the format one: an
// unclosed quote after Password= reports the password, after Data Source= the format. For MSDASQL,
// Data Source counts as a DSN, so it clashes with one inside Extended Properties.
TEST(ConnectionArgumentTest, RefusalsNameTheArgumentAndShowNoneOfIt) {
  struct Case {
    const char* argument;
    const char* words;
  } cases[] = {
      {"Provider =SQLOLEDB.1;Data Source=h;User ID=sa;Password=SECRET", "不能在命令行上写密码"},
      {"Data Source=h;Provider=SQLOLEDB.1;User ID=sa;Password=SECRET", "不能在命令行上写密码"},
      {"Provider=SQLOLEDB.1;Data Source=h;User ID=sa;Password=SECRET;Password=", "不能在命令行上写密码"},
      {"Provider=SQLOLEDB.1;Data Source=h;User ID=sa;Password=;PASSWORD=", "不能在命令行上写密码"},
      {"Provider=SQLOLEDB.1;pwd = \"SECRET;x\"", "不能在命令行上写密码"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=t.mdb;Jet OLEDB:Database Password=SECRET",
       "不能在命令行上写密码"},
      {"Provider=MSDASQL;Extended Properties=\"DSN=pg;PWD={SECRET}\"", "不能在命令行上写密码"},
      {"Provider=MSDASQL;DSN=pg;Password={SECRET}", "不能在命令行上写密码"},
      {"DSN=pg;PWD={SECRET;x}", "不能在命令行上写密码"},
      {"Driver={x};Password=SECRET", "不能在命令行上写密码"},
      {"Provider=SQLOLEDB.1;Password='SECRET", "不能在命令行上写密码"},  // unclosed quote
      {"Provider=SQLOLEDB.1;Data Source=SECRET;data source=h", "“Data Source”写了不止一次"},
      {"Provider=MSDASQL;Data Source=SECRET;Extended Properties=\"DSN=pg\"", "“DSN”写了不止一次"},
      {"DSN=SECRET;dsn=pg", "“dsn”写了不止一次"},
      {"Provider=SQLOLEDB.1;Data Source='SECRET", "格式不对"},
      {"DSN={SECRET", "格式不对"},
      {"Provider=No.SECRET;Data Source=x", "未知的数据提供程序"},
      {"Data Source=SECRET;User ID=sa", "没有指定数据提供程序"},
      {"Provider=MSDASQL;Extended Properties='DSN={SECRET'", "格式不对"},
  };
  for (const Case& c : cases) {
    const std::string argument = With(c.argument);
    SCOPED_TRACE(argument);
    try {
      ReadConnectionArgument(argument, kName);
      // Without this, an accepted argument would pass unnoticed, since the checks run only in the
      // handler.
      ADD_FAILURE() << "accepted";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::InvalidArgument);
      EXPECT_NE(e.Message().find(c.words), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(kName), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().find(kSecret), std::string::npos) << e.Message();
      // Detail is a second text the exception carries, so it is searched for the secret as well.
      EXPECT_EQ(e.Detail().find(kSecret), std::string::npos) << e.Detail();
    }
  }
}

TEST(ConnectionArgumentTest, APasswordFromElsewhereIsAddedOnce) {
  ConnectionArgument sql = ReadConnectionArgument("Provider=SQLOLEDB.1;User ID=sa;Password=;", kName);
  // The password holds the separator and both quote characters, so it reads back unchanged only if
  // it is quoted when added. The argument already has an empty Password, which must not win over
  // the new one.
  AddPassword(sql, "a;b'\"c");
  EXPECT_EQ(ConnectionString::Parse(sql.connectionString).GetOr("Password"), "a;b'\"c");

  ConnectionArgument odbc = ReadConnectionArgument("DSN=pg;PWD=", kName);
  AddPassword(odbc, "");  // the data source's own setting applies
  EXPECT_FALSE(ConnectionString::Parse(odbc.connectionString).Get("Password"));
  // Uses the same object again: the empty password before it must have left the string fit to take
  // a real one.
  AddPassword(odbc, "pw");
  // The password is found under the outer Password key, beside the ODBC text rather than only
  // within it.
  EXPECT_EQ(ConnectionString::Parse(odbc.connectionString).GetOr("Password"), "pw");
}

}  // namespace
}  // namespace data

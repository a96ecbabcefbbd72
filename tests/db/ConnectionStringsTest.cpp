/*
 * Compares composed connection strings with their exact expected text, then parses them back to
 * show that a value holding separators or quotes stays inside its own keyword. The Jet tests start
 * from a file path and the SQL Server tests from four login entries; both pass the result through
 * Keys and compare it with a fixed keyword list. The last test builds the data module and checks
 * its starting string and the global pointer that is set while the module exists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/ConnectionString.h"
#include "db/ConnectionStrings.h"
#include "db/dbReceivables.h"
#include "platform/SampleDatabase.h"

namespace {

using data::ConnectionString;

// Comparing the whole list, not single keywords, also catches a keyword that was added, lost or
// moved.
std::vector<std::string> Keys(const std::string& text) {
  std::vector<std::string> keys;
  const ConnectionString parsed = ConnectionString::Parse(text);
  for (const auto& entry : parsed.Entries()) keys.push_back(entry.key);
  return keys;
}

const std::vector<std::string> kJetKeys = {"Provider", "User ID", "Data Source", "Mode", "Extended Properties"};
const std::vector<std::string> kSqlServerKeys = {"Provider",        "intergrated Security", "Persist Security Info",
                                                 "Initial Catalog", "Data Source",          "User ID",
                                                 "Password"};

TEST(JetConnectionString, OrdinaryPathsGoInAsTheyAre) {
  EXPECT_EQ(db::JetConnectionString("/home/op/数据/pictures.mdb"),
            "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=/home/op/数据/pictures.mdb;"
            "Mode=Share Deny None;Extended Properties=");
  // Blanks and quote characters inside a path do not call for quoting; only the text as a whole
  // has to read back.
  EXPECT_EQ(db::JetConnectionString("/tmp/with space/it's \"here\".mdb"),
            "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=/tmp/with space/it's \"here\".mdb;"
            "Mode=Share Deny None;Extended Properties=");
}

TEST(JetConnectionString, APathThatWouldAddAKeywordIsQuoted) {
  // Unquoted, the semicolon would end Data Source at /tmp/a and start a second Provider keyword
  // with the value x.mdb.
  EXPECT_EQ(db::JetConnectionString("/tmp/a;Provider=x.mdb"),
            "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=\"/tmp/a;Provider=x.mdb\";"
            "Mode=Share Deny None;Extended Properties=");
}

TEST(JetConnectionString, EveryPathReadsBackWholeAndAddsNothing) {
  // Covers separators, both quote characters inside and at the start, blanks at either end, and
  // text that looks like another keyword of the same string.
  const std::string paths[] = {
      "/tmp/a;Mode=Read.mdb",   "/tmp/x;y\"z'.mdb",        "/tmp/trailing blank ", " /leading blank",
      "\"/starts with quote",   "'/starts with apostrophe", "/tmp/a=b.mdb",         "/tmp/semi;;colons;",
      "/tmp/Extended Properties=.mdb",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string text = db::JetConnectionString(path);
    EXPECT_EQ(ConnectionString::Parse(text).GetOr("Data Source"), path);
    EXPECT_EQ(ConnectionString::Parse(text).GetOr("Provider"), "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(Keys(text), kJetKeys);
  }
}

TEST(SqlServerConnectionString, ComposedFromTheFourEntriesInOrder) {
  // The login is given as server, database, user, password, but the string puts the database
  // before the server. The comma before the port needs no quotes.
  EXPECT_EQ(db::SqlServerConnectionString({"127.0.0.1,1433", "pictures", "sa", "secret"}),
            "Provider=SQLOLEDB.1;intergrated Security=SSPI;Persist Security Info=False;Initial Catalog=pictures;"
            "Data Source=127.0.0.1,1433;User ID=sa;Password=secret;");
  // Empty entries leave their keywords with empty values.
  EXPECT_EQ(db::SqlServerConnectionString({"", "", "", ""}),
            "Provider=SQLOLEDB.1;intergrated Security=SSPI;Persist Security Info=False;Initial Catalog=;"
            "Data Source=;User ID=;Password=;");
}

TEST(SqlServerConnectionString, NoValueCanChangeAnotherKeyword) {
  // In the third login every entry carries a character with a meaning in the syntax, so each of
  // the four values is tried, not just the password.
  const db::SqlServerLogin logins[] = {
      {"srv", "db", "sa", "pa;ss"},
      {"srv", "db", "sa", "p\"a'ss;Provider=evil"},
      {"srv;Password=x", "db;Data Source=other", "u'ser\"", "\"quoted\""},
      {"srv", "db", "sa", "'"},
  };
  for (const db::SqlServerLogin& login : logins) {
    SCOPED_TRACE(login.password);
    const std::string text = db::SqlServerConnectionString(login);
    const ConnectionString parsed = ConnectionString::Parse(text);
    EXPECT_EQ(parsed.GetOr("Data Source"), login.server);
    EXPECT_EQ(parsed.GetOr("Initial Catalog"), login.database);
    EXPECT_EQ(parsed.GetOr("User ID"), login.user);
    EXPECT_EQ(parsed.GetOr("Password"), login.password);
    EXPECT_EQ(parsed.GetOr("Provider"), "SQLOLEDB.1");
    EXPECT_EQ(Keys(text), kSqlServerKeys);
  }
}

TEST(DataModule, StartsClosedOnTheSampleDatabase) {
  ::setenv("XDG_DATA_HOME", "/srv/varnook-test-data", 1);
  ASSERT_EQ(DataModule1, nullptr);
  {
    // The inner scope destroys the module before the last check, which expects the global pointer
    // to be null again.
    db::TDataModule1 module;
    EXPECT_EQ(DataModule1, &module);
    EXPECT_FALSE(module.ADOConnMDB.Connected());
    EXPECT_EQ(module.ADOConnMDB.ConnectionString(),
              "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=/srv/varnook-test-data/varnook/sample.sqlite;"
              "Mode=Share Deny None;Extended Properties=");
    EXPECT_EQ(module.ADOConnMDB.ConnectionString(), db::JetConnectionString(platform::SampleDatabasePath()));
  }
  EXPECT_EQ(DataModule1, nullptr);
}

}  // namespace

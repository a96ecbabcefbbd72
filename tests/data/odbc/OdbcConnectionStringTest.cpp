// The MSDASQL connection string as the ODBC driver receives it.
#include "data/odbc/OdbcConnectionString.h"

#include <gtest/gtest.h>

#include "base/Exception.h"

namespace data::odbc {
namespace {

TEST(OdbcConnectionStringTest, MsdasqlKeywordsBecomeOdbcOnes) {
  struct Case {
    const char* oleDb;
    const char* odbc;
    const char* shown;
  } cases[] = {
      {"Provider=MSDASQL;Data Source=pg;User ID=me;Password=a}b;Persist Security Info=False",
       "DSN=pg;UID=me;PWD={a}}b};", "ODBC 数据源“pg”"},
      {"Provider=MSDASQL.1;Driver={PostgreSQL Unicode};Server=127.0.0.1;Initial Catalog=d b;Port=5432",
       "Driver=PostgreSQL Unicode;Server=127.0.0.1;DATABASE=d b;Port=5432;",
       "ODBC 数据源“PostgreSQL Unicode”的数据库“d b”"},
      // The ODBC string in Extended Properties, its braces read by ODBC
      // rules; a keyword after it replaces the same one inside.
      {"Provider=MSDASQL;Extended Properties=\"DSN=x;Database={a;b};PWD={p}}q}\";Password=new",
       "DSN=x;Database={a;b};PWD={new};", "ODBC 数据源“x”的数据库“a;b”"},
      // A value that would split or gain a keyword goes in braces.
      {"Provider=MSDASQL;Driver=\"{x}\";Database=\"a;PWD=evil\";Server=' h'",
       "Driver=x;Database={a;PWD=evil};Server={ h};", "ODBC 数据源“x”的数据库“a;PWD=evil”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oleDb);
    const OdbcConnectRequest r = MapMsdasqlConnectionString(ConnectionString::Parse(c.oleDb));
    EXPECT_EQ(r.connectionString, c.odbc);
    EXPECT_EQ(r.shownTarget, c.shown);
  }
  const OdbcConnectRequest r = MapMsdasqlConnectionString(ConnectionString::Parse(
      "Provider=MSDASQL;Extended Properties='DSN=x;PWD={p1}';Password=p2;Connect Timeout=4"));
  EXPECT_EQ(r.secrets, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(r.loginTimeoutSeconds, 4u);
}

TEST(OdbcConnectionStringTest, WhatCannotBePassedIsRefused) {
  for (const char* text : {
           "Provider=MSDASQL;Server=h;UID=me",                // no DSN or driver
           "Provider=MSDASQL;Extended Properties='DSN={x'",   // brace not closed
           "Provider=MSDASQL;DSN=x;'a{b'=1",                  // keyword ODBC cannot take
       }) {
    SCOPED_TRACE(text);
    EXPECT_THROW(MapMsdasqlConnectionString(ConnectionString::Parse(text)), base::Exception);
  }
  EXPECT_THROW(ParseOdbcConnectionString("Driver={x;PWD=1"), base::Exception);
}

}  // namespace
}  // namespace data::odbc

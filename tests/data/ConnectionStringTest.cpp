#include "data/ConnectionString.h"

#include <gtest/gtest.h>

#include "base/Exception.h"

namespace data {
namespace {

struct ParseCase {
  const char* text;
  std::vector<std::pair<const char*, const char*>> expected;  // key (any case) -> value
  size_t entries;
};

TEST(ConnectionStringTest, ParsesByOleDbRules) {
  const ParseCase cases[] = {
      // The string the connection dialog composes for an Access file: the path
      // with blanks and backslashes, and an empty last value.
      {"Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=C:\\My Files\\a b.mdb;"
       "Mode=Share Deny None;Extended Properties=",
       {{"provider", "Microsoft.Jet.OLEDB.4.0"},
        {"DATA SOURCE", "C:\\My Files\\a b.mdb"},
        {"Mode", "Share Deny None"},
        {"Extended Properties", ""}},
       5},
      // The SQL Server string: a misspelt keyword is kept and ignored by readers.
      {"Provider=SQLOLEDB.1;intergrated Security=SSPI;Persist Security Info=False;"
       "Initial Catalog=db;Data Source=srv;User ID=sa;Password=;",
       {{"Initial Catalog", "db"}, {"Password", ""}, {"intergrated security", "SSPI"}},
       7},
      // Keywords and unquoted values are trimmed.
      {"  provider = SQLOLEDB ;  data source =  my server  ", {{"Provider", "SQLOLEDB"},
                                                               {"Data Source", "my server"}},
       2},
      // Quoted values keep ';', '=' and blanks; a doubled quote stands for one.
      {"Password='a;b= c ';User ID=\"x\"\"y\"", {{"Password", "a;b= c "}, {"User ID", "x\"y"}}, 2},
      {"Password='it''s';x=\"'\"", {{"Password", "it's"}, {"x", "'"}}, 2},
      {"k = 'v' ;m=1", {{"k", "v"}, {"m", "1"}}, 2},
      // A later keyword replaces an earlier one, whatever its case.
      {"a=1;A=2", {{"a", "2"}}, 1},
      // Empty pieces and pieces without '=' are skipped.
      {";;a=1;;junk;b=2;", {{"a", "1"}, {"b", "2"}}, 2},
      {"", {}, 0},
      // "==" in a keyword is a literal '='.
      {"a==b=1", {{"a=b", "1"}}, 1},
      // Quotes inside an unquoted value are ordinary characters.
      {"Password=ab'c\"d", {{"Password", "ab'c\"d"}}, 1},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    ConnectionString cs = ConnectionString::Parse(c.text);
    EXPECT_EQ(cs.Entries().size(), c.entries);
    for (const auto& [key, value] : c.expected) {
      auto got = cs.Get(key);
      ASSERT_TRUE(got.has_value()) << key;
      EXPECT_EQ(*got, value) << key;
    }
  }
}

TEST(ConnectionStringTest, MissingKeywordIsAbsentAndFallbackApplies) {
  ConnectionString cs = ConnectionString::Parse("Provider=x");
  EXPECT_FALSE(cs.Get("Data Source").has_value());
  EXPECT_EQ(cs.GetOr("Data Source", "none"), "none");
  EXPECT_EQ(cs.GetOr("provider"), "x");
}

TEST(ConnectionStringTest, RefusesBrokenQuoting) {
  for (const char* text : {"Password='abc", "Password=\"abc;x=1", "Password='a'b;x=1",
                           "Password='it''s"}) {
    SCOPED_TRACE(text);
    try {
      ConnectionString::Parse(text);
      ADD_FAILURE() << "no error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::InvalidArgument);
      EXPECT_NE(e.Message().find("连接字符串"), std::string::npos) << e.Message();
    }
  }
}

TEST(ConnectionStringTest, QuotedValuesReadBackAsThemselves) {
  for (const char* value : {"", "plain", "a;b", " lead", "trail ", "it's", "say \"hi\"",
                            "both ' and \"; here", "'start", "\"start", "中文;路径"}) {
    SCOPED_TRACE(value);
    const std::string quoted = ConnectionString::QuoteValue(value);
    ConnectionString cs = ConnectionString::Parse("k=" + quoted + ";next=1");
    EXPECT_EQ(cs.GetOr("k", "<absent>"), value) << quoted;
    EXPECT_EQ(cs.GetOr("next"), "1");
  }
  EXPECT_EQ(ConnectionString::QuoteValue("plain"), "plain");
}

}  // namespace
}  // namespace data

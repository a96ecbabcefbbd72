// The SQLOLEDB connection string turned into FreeTDS's ODBC string, read
// back the way FreeTDS 1.3 reads it, so a value can never add a keyword.
#include "data/odbc/SqlServerConnectionString.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/Exception.h"

namespace data::odbc {
namespace {

// Folds ASCII letters only. The bytes of UTF-8 text lie outside A to Z and pass through unchanged,
// whatever the locale.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// FreeTDS 1.3's reading of an ODBC connection string: "key=value;" pieces;
// a value that starts with "{" runs to the first "}" directly followed by
// ";" (or to the end), with no unescaping. A repeated key counts twice.
std::multimap<std::string, std::string> ReadAsFreeTds13(const std::string& s) {
  // A multimap, so a keyword that appears twice is kept twice and One can see the repeat; a map
  // would hide it.
  std::multimap<std::string, std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t eq = s.find('=', i);
    // A rest without "=" holds no further keyword and ends the reading. The empty rest after the
    // final ";" never gets here, as the loop condition stops first.
    if (eq == std::string::npos) break;
    const std::string key = Lower(s.substr(i, eq - i));
    size_t j = eq + 1;
    std::string value;
    if (j < s.size() && s[j] == '{') {
      // Only "};" closes a braced value, so ";" and "=" inside it are plain text. In "PWD={a;b};"
      // the brace is at j = 4 and "};" at 8: the value is the 3 characters from 5, "a;b", and
      // reading goes on at 10.
      const size_t close = s.find("};", j);
      if (close == std::string::npos) {
        // Without "};" everything after the opening brace is the value, even a last "}": "{abc}"
        // at the very end reads as "abc}". A braced value therefore needs its ";" to read back
        // right.
        value = s.substr(j + 1);
        i = s.size();
      } else {
        value = s.substr(j + 1, close - j - 1);
        i = close + 2;
      }
    } else {
      // An unbraced value ends at the first ";", so a value that holds one survives only if the
      // mapping put it in braces.
      const size_t semi = s.find(';', j);
      value = s.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
      i = semi == std::string::npos ? s.size() : semi + 1;
    }
    out.emplace(key, value);
  }
  return out;
}

std::string One(const std::multimap<std::string, std::string>& m, const std::string& key) {
  EXPECT_EQ(m.count(key), 1u) << key;
  auto it = m.find(key);
  return it == m.end() ? "<none>" : it->second;
}

// One OLE DB string and the plain values expected after reading the mapped string back: quotes
// undone, blanks trimmed, server names normalised.
struct MappingCase {
  const char* name;
  const char* oledb;
  const char* server;
  const char* database;  // nullptr: no Database keyword
  const char* uid;
  const char* pwd;
};

// The server names show the normalising: "(local)", "." and an empty name become "localhost", and
// "tcp:" is dropped, while port and instance stay. The quoted values show OLE DB's rule that a
// doubled quote stands for one: 'a"b''c' is a"b'c.
const MappingCase kCases[] = {
    {"dialog string",
     "Provider=SQLOLEDB.1;intergrated Security=SSPI;Persist Security Info=False;Initial "
     "Catalog=testdb;Data Source=db.example;User ID=sa;Password=secret;",
     "db.example", "testdb", "sa", "secret"},
    {"host and port", "Provider=SQLOLEDB.1;Data Source=10.0.0.5,14330;User ID=u;Password=p;",
     "10.0.0.5,14330", nullptr, "u", "p"},
    {"named instance", "Provider=SQLOLEDB.1;Data Source=db\\SQLEXPRESS;User ID=u;Password=p;",
     "db\\SQLEXPRESS", nullptr, "u", "p"},
    {"local names", "Provider=SQLOLEDB.1;Data Source=(local);Initial Catalog=x;User ID=u;Password=p",
     "localhost", "x", "u", "p"},
    {"dot with instance", "Provider=SQLOLEDB.1;Data Source=.\\SQLEXPRESS;User ID=u;Password=p",
     "localhost\\SQLEXPRESS", nullptr, "u", "p"},
    {"tcp prefix", "Provider=SQLOLEDB.1;Data Source=tcp:db,1433;User ID=u;Password=p",
     "db,1433", nullptr, "u", "p"},
    {"empty server means this machine", "Provider=SQLOLEDB.1;Data Source=;User ID=u;Password=",
     "localhost", nullptr, "u", ""},
    {"blanks around entries",
     "  Provider = SQLOLEDB.1 ;  Initial Catalog =  sales  ; Data Source =  host  ;User ID = ann ; "
     "Password = pw ;",
     "host", "sales", "ann", "pw"},
    {"password with semicolon", "Provider=SQLOLEDB.1;Data Source=h;User ID=u;Password=\"se;cret\";",
     "h", nullptr, "u", "se;cret"},
    {"password with quotes", "Provider=SQLOLEDB.1;Data Source=h;User ID=u;Password='a\"b''c';", "h",
     nullptr, "u", "a\"b'c"},
    {"password that looks like more keywords",
     "Provider=SQLOLEDB.1;Data Source=h;User ID=u;Password=\"x;Server=evil;UID=sa\";", "h", nullptr,
     "u", "x;Server=evil;UID=sa"},
    {"password with an opening brace and equals", "Provider=SQLOLEDB.1;Data Source=h;User ID=u;Password=\"{a=1;b\"",
     "h", nullptr, "u", "{a=1;b"},
    {"password with blanks inside and around (quoted)",
     "Provider=SQLOLEDB.1;Data Source=h;User ID=u;Password=\" p w \"", "h", nullptr, "u", " p w "},
    {"user with semicolon and database with brace",
     "Provider=SQLOLEDB.1;Data Source=h;Initial Catalog=\"{db\";User ID=\"a;b\";Password=p", "h",
     "{db", "a;b", "p"},
    {"unicode values", "Provider=SQLOLEDB.1;Data Source=h;Initial Catalog=销售;User ID=用户;Password=密码;",
     "h", "销售", "用户", "密码"},
};

// Each case is checked twice over: One proves that a keyword has the right value and is not
// repeated, and the key set at the end proves that no other keyword is there.
TEST(SqlServerConnectionStringTest, MapsEveryEntryAndNoValueAddsAKeyword) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const OdbcConnectRequest r =
        MapSqlServerConnectionString(ConnectionString::Parse(c.oledb), "FreeTDS");
    const auto m = ReadAsFreeTds13(r.connectionString);
    EXPECT_EQ(One(m, "driver"), "FreeTDS");
    EXPECT_EQ(One(m, "server"), c.server);
    if (c.database) {
      EXPECT_EQ(One(m, "database"), c.database);
    } else {
      // Without Initial Catalog the keyword is left out, not sent with an empty value.
      EXPECT_EQ(m.count("database"), 0u);
    }
    EXPECT_EQ(One(m, "uid"), c.uid);
    // An empty password still has to produce its keyword: One fails on a missing Pwd, so "nothing
    // given" and "empty" are told apart.
    EXPECT_EQ(One(m, "pwd"), c.pwd);
    EXPECT_EQ(One(m, "tds_version"), "7.4");
    EXPECT_EQ(One(m, "textsize"), "2147483647");
    EXPECT_EQ(One(m, "encryption"), "require");
    EXPECT_EQ(One(m, "clientcharset"), "UTF-8");
    // Exactly these keywords and nothing a value smuggled in; the misspelt
    // integrated-security keyword asks for nothing.
    std::set<std::string> keys;
    // The set folds repeats into one entry, so it cannot find a doubled keyword; the counts inside
    // One do that.
    for (auto& [k, v] : m) keys.insert(k);
    std::set<std::string> expected = {"driver", "server", "uid", "pwd", "tds_version",
                                      "textsize", "encryption", "clientcharset"};
    if (c.database) expected.insert("database");
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(r.connectionString.find("Trusted"), std::string::npos);
    // Messages name server and database, never the password.
    EXPECT_NE(r.shownTarget.find(c.server), std::string::npos) << r.shownTarget;
    // An empty password is found at position 0 of any text, and one letter such as "p" can turn up
    // there by chance, so only longer passwords are searched for.
    if (std::string(c.pwd).size() > 1) {
      EXPECT_EQ(r.shownTarget.find(c.pwd), std::string::npos) << r.shownTarget;
    }
    // The password is listed in its plain form, without OLE DB quotes or ODBC braces. An empty one
    // is still one entry, not an empty list.
    EXPECT_EQ(r.secrets, std::vector<std::string>{c.pwd});
  }
}

// FreeTDS's reading has no escape for a closing brace, so the mapping refuses it in password, user
// and server alike. The first string holds no "};" and is refused all the same.
TEST(SqlServerConnectionStringTest, ValueWithClosingBraceIsRefusedWithoutShowingIt) {
  const char* strings[] = {
      "Provider=SQLOLEDB.1;Data Source=h;User ID=u;Password=\"ab}cd\"",
      "Provider=SQLOLEDB.1;Data Source=h;User ID=u;Password=\"ab};PWD=x\"",
      "Provider=SQLOLEDB.1;Data Source=h;User ID=\"u}\";Password=pw",
      "Provider=SQLOLEDB.1;Data Source=\"h}\";User ID=u;Password=pw",
  };
  for (const char* s : strings) {
    SCOPED_TRACE(s);
    try {
      MapSqlServerConnectionString(ConnectionString::Parse(s), "FreeTDS");
      // FAIL returns from the whole test, so the strings after an accepted one are not tried.
      FAIL() << "accepted";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::InvalidArgument);
      // The message may name the offending character but must not quote the value around it.
      EXPECT_NE(e.Message().find("}"), std::string::npos);
      EXPECT_EQ(e.Message().find("ab}cd"), std::string::npos);
      EXPECT_EQ(e.Message().find("ab};"), std::string::npos);
      EXPECT_EQ(e.Detail().find("ab"), std::string::npos);
    }
  }
}

// Three ways to give no user: an empty value, blanks that are trimmed away, and no keyword at all.
// Each must be refused while mapping, with a message that names the keyword to fill in.
TEST(SqlServerConnectionStringTest, EmptyUserIsRefusedBeforeConnecting) {
  for (const char* s : {"Provider=SQLOLEDB.1;Data Source=h;User ID=;Password=p",
                        "Provider=SQLOLEDB.1;Data Source=h;User ID=  ;Password=p",
                        "Provider=SQLOLEDB.1;Data Source=h;Password=p"}) {
    SCOPED_TRACE(s);
    try {
      MapSqlServerConnectionString(ConnectionString::Parse(s), "FreeTDS");
      FAIL() << "accepted";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::InvalidArgument);
      EXPECT_NE(e.Message().find("User ID"), std::string::npos);
    }
  }
}

TEST(SqlServerConnectionStringTest, DriverPathAndTimeout) {
  const auto r = MapSqlServerConnectionString(
      ConnectionString::Parse("Provider=SQLOLEDB.1;Data Source=h;Connect Timeout=4;User ID=u;Password=p"),
      "/usr/lib/x/odbc/libtdsodbc.so");
  // The driver argument may be a name or a library path; either one reaches the Driver keyword
  // unchanged.
  EXPECT_EQ(One(ReadAsFreeTds13(r.connectionString), "driver"), "/usr/lib/x/odbc/libtdsodbc.so");
  EXPECT_EQ(r.loginTimeoutSeconds, 4u);
  const auto d = MapSqlServerConnectionString(
      ConnectionString::Parse("Provider=SQLOLEDB.1;Data Source=h;User ID=u;Password=p"), "FreeTDS");
  // 15 seconds apply when the string has no Connect Timeout.
  EXPECT_EQ(d.loginTimeoutSeconds, 15u);
}

// Encryption is always required; the certificate is checked as SQL Server's
// OLE DB providers check it.
TEST(SqlServerConnectionStringTest, CertificateCheckingFollowsTheProvidersKeywords) {
  // Asking for encryption turns the check on and trusting the certificate turns it off again,
  // except with Encrypt=strict, where the check stays. A trust keyword alone, or with encryption
  // not asked for, starts no check.
  struct Case {
    const char* keywords;
    bool checks;
  } cases[] = {
      {"", false},
      {"Use Encryption for Data=true", true},
      {"use encryption for data = True;Trust Server Certificate=true", false},
      {"Encrypt=yes", true},
      {"Encrypt=Mandatory;TrustServerCertificate=yes", false},
      {"Encrypt=no", false},
      {"Encrypt=optional;TrustServerCertificate=no", false},
      {"Trust Server Certificate=false", false},
      {"Use Encryption for Data=false;Encrypt=yes", true},  // either spelling asking is enough
      {"Encrypt=strict;TrustServerCertificate=yes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywords);
    // The string has no Password: unlike a missing user, that is no reason to refuse.
    const auto r = MapSqlServerConnectionString(
        ConnectionString::Parse(std::string("Provider=SQLOLEDB.1;Data Source=h;User ID=u;") + c.keywords),
        "FreeTDS");
    EXPECT_EQ(r.checkCertificate, c.checks);
    const auto m = ReadAsFreeTds13(r.connectionString);
    EXPECT_EQ(One(m, "encryption"), "require");
    // With the check the server comes from FreeTDS's configuration file.
    EXPECT_EQ(m.count("servername"), c.checks ? 1u : 0u);
    // Exactly one of Servername and Server is present: with both, it would be open which of them
    // decides the host.
    EXPECT_EQ(m.count("server"), c.checks ? 0u : 1u);
    EXPECT_EQ(r.freetdsServerLines, c.checks ? "host = h\n" : "");
  }
  const auto named = MapSqlServerConnectionString(
      ConnectionString::Parse("Provider=SQLOLEDB.1;Data Source=db\\SQLEXPRESS;User ID=u;Encrypt=yes"), "FreeTDS");
  // The name is split at the backslash, and the instance line takes the place of a port line.
  EXPECT_EQ(named.freetdsServerLines, "host = db\ninstance = SQLEXPRESS\n");
  const auto port = MapSqlServerConnectionString(
      ConnectionString::Parse("Provider=SQLOLEDB.1;Data Source=db, 1500;User ID=u;Encrypt=yes"), "FreeTDS");
  // The blank after the comma is trimmed before the port is written.
  EXPECT_EQ(port.freetdsServerLines, "host = db\nport = 1500\n");
  // With the check on, the host is written into configuration lines, where "#" starts a comment,
  // so such a name is refused instead of being cut short.
  EXPECT_THROW(MapSqlServerConnectionString(
                   ConnectionString::Parse("Provider=SQLOLEDB.1;Data Source=h#x;User ID=u;Encrypt=yes"), "FreeTDS"),
               base::Exception);
  // "1x" makes sure that the whole word is judged, not just its first digit.
  for (const char* bad : {"Encrypt=maybe", "Trust Server Certificate=1x"}) {
    SCOPED_TRACE(bad);
    try {
      MapSqlServerConnectionString(
          ConnectionString::Parse(std::string("Provider=SQLOLEDB.1;Data Source=h;User ID=u;") + bad), "FreeTDS");
      // Unlike FAIL this does not leave the test, so the second value is tried as well.
      ADD_FAILURE() << "accepted";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::InvalidArgument);
      EXPECT_NE(e.Message().find("应为 true 或 false"), std::string::npos) << e.Message();
    }
  }
}

// Where the server is asked whether it encrypts after a refused connection.
TEST(SqlServerConnectionStringTest, HostAndPortOfTheServer) {
  // Port 1433 is the default for a plain name. It is 0 when the string gives no usable number: for
  // a named instance, and for "db,x", which still maps and still gives its host.
  struct Case {
    const char* source;
    const char* host;
    unsigned port;
  } cases[] = {{"db.example", "db.example", 1433},
               {"tcp:db.example, 14330", "db.example", 14330},
               {"(local)", "localhost", 1433},
               {"db\\SQLEXPRESS", "db", 0},
               {"db,x", "db", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const auto r = MapSqlServerConnectionString(
        ConnectionString::Parse(std::string("Provider=SQLOLEDB.1;User ID=u;Data Source=") + c.source), "FreeTDS");
    EXPECT_EQ(r.host, c.host);
    EXPECT_EQ(r.port, c.port);
  }
}

}  // namespace
}  // namespace data::odbc

// The SQL Server login is always encrypted: through FreeTDS and pytds
// against the TDS test server speaking TLS as SQL Server does; a server that
// declines encryption gets no login at all; the certificate is checked when
// the connection string asks for it. What the server received is read on
// its control port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "TdsTestServer.h"
#include "base/Exception.h"
#include "data/ConnectionString.h"
#include "data/odbc/OdbcProvider.h"

namespace data::odbc {
namespace {

using testing::Certificates;
using testing::Server;
using testing::TdsTestServer;

std::unique_ptr<Provider> Open(const TdsTestServer& server, const std::string& keywords = "") {
  return OpenSqlServer(ConnectionString::Parse(server.ConnectionString() + keywords));
}

// The message of the refusal to open, checked to hold no password.
std::string Refusal(const TdsTestServer& server, const std::string& keywords = "") {
  try {
    Open(server, keywords);
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Message().find(TdsTestServer::kPassword), std::string::npos) << e.Message();
    EXPECT_EQ(e.Detail().find(TdsTestServer::kPassword), std::string::npos) << e.Detail();
    return e.Message();
  }
  ADD_FAILURE() << "connected";
  return {};
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// SSL_CERT_FILE (the CA store the check uses) for the length of a scope.
class CaStore {
 public:
  explicit CaStore(const std::string& file) {
    if (const char* old = std::getenv("SSL_CERT_FILE")) previous_ = old;
    ::setenv("SSL_CERT_FILE", file.c_str(), 1);
  }
  ~CaStore() {
    if (previous_) {
      ::setenv("SSL_CERT_FILE", previous_->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
  }

 private:
  std::optional<std::string> previous_;
};

const char* kScenario = R"json({"tables": [{"name": "t", "columns": [
    {"name": "id", "type": "int", "nullable": false}, {"name": "data", "type": "varbinary(max)"}],
    "primary_key": ["id"], "rows": [[1, {"hex": "89504e470d0a"}]]}]})json";

TEST(SqlServerEncryptionTest, LoginAndQueriesTravelInsideTls) {
  Server().Load(kScenario);
  Server().Command("CLEAR");
  auto p = Open(Server());
  EXPECT_EQ(p->TableNames(), std::vector<std::string>{"t"});
  // FreeTDS asked for encryption (ON), the handshake came in PRELOGIN
  // packets, and everything from the login on came inside TLS.
  EXPECT_EQ(Server().Command("PRELOGIN"), std::vector<std::string>{"1"});
  const auto received = Server().Command("RECEIVED");
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received[0], "12");
  EXPECT_EQ(received[1], "12 handshake");
  EXPECT_TRUE(Contains(received, "10 tls"));
  for (const std::string& line : received) {
    EXPECT_TRUE(line == "12" || line == "12 handshake" || line.size() > 3) << line;  // nothing in clear
  }

  // pytds, a client of its own, over TLS with the test CA checked.
  Server().Command("CLEAR");
  const auto r = Server().CheckWithPytds("SELECT data FROM t WHERE id = 1", std::string("\x89PNG\r\n", 6));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Contains(Server().Command("RECEIVED"), "10 tls"));
}

TEST(SqlServerEncryptionTest, AServerThatDeclinesEncryptionGetsNoLogin) {
  TdsTestServer plain;  // no certificate: answers "encryption not supported"
  const std::string message = Refusal(plain);
  EXPECT_NE(message.find("服务器不提供加密连接"), std::string::npos) << message;
  const auto received = plain.Command("RECEIVED");
  EXPECT_FALSE(received.empty());
  for (const std::string& line : received) EXPECT_EQ(line, "12");  // PRELOGIN only, never a LOGIN7
}

TEST(SqlServerEncryptionTest, TheCertificateIsCheckedWhenAskedFor) {
  const auto& certs = Certificates();
  TdsTestServer selfSigned(certs.selfSignedCert, certs.selfSignedKey);
  TdsTestServer otherName(certs.otherNameCert, certs.otherNameKey);
  for (TdsTestServer* s : {&selfSigned, &otherName}) s->Load(kScenario);
  Server().Load(kScenario);

  // By default the connection is encrypted without checking, as SQL
  // Server's providers do, so a server's self-made certificate works.
  EXPECT_EQ(Open(selfSigned)->TableNames(), std::vector<std::string>{"t"});
  EXPECT_TRUE(Contains(selfSigned.Command("RECEIVED"), "10 tls"));
  EXPECT_EQ(Open(selfSigned, "Use Encryption for Data=true;Trust Server Certificate=true")->TableNames().size(), 1u);

  {
    const CaStore store(certs.caFile);
    // Signed by a CA of the store, for the host connected to: accepted.
    EXPECT_EQ(Open(Server(), "Encrypt=yes")->TableNames(), std::vector<std::string>{"t"});
    EXPECT_EQ(Open(Server(), "Use Encryption for Data=True")->TableNames().size(), 1u);
    // Self-signed, or signed for another name: refused before the login.
    for (TdsTestServer* s : {&selfSigned, &otherName}) {
      s->Command("CLEAR");
      const std::string message = Refusal(*s, "Encrypt=yes");
      EXPECT_NE(message.find("证书没有通过检查"), std::string::npos) << message;
      EXPECT_FALSE(Contains(s->Command("RECEIVED"), "10 tls"));
    }
  }
  // The test CA is not in the system's store.
  const std::string message = Refusal(Server(), "Encrypt=yes");
  EXPECT_NE(message.find("证书没有通过检查"), std::string::npos) << message;
}

}  // namespace
}  // namespace data::odbc

/*
 * Runs a Python TDS server as a child process for the tests and makes the TLS certificates it
 * needs with the openssl command. One server is shared by the whole test program: a googletest
 * environment starts it before the first test and deletes it after the last, and tests reach it
 * through an accessor. The constructor learns two ports from the child's first output line, one
 * for TDS clients and one for control. Control commands are single lines answered by lines up to
 * "END"; loading a scenario writes a file and sends its path. Two helpers run a second Python
 * script against the TDS port, to compare or dump what a query returns.
 */
#include "TdsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace data::odbc::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string Script(const char* name) {
  return std::string(VARNOOK_SOURCE_DIR) + "/tests/data/odbc/" + name;
}

// Reads one byte at a time so that nothing after the newline is taken: no buffer survives between
// calls, and the next line must still be in the descriptor. End of file or an error returns what
// was gathered so far, possibly an empty string.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

// mkdtemp writes the final name over the X's, so it needs the string's own writable buffer. The
// caller has to remove the folder.
std::string MakeScratch(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

void Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramResult r = RunCapture(argv);
  if (r.status != 0) throw std::runtime_error("openssl failed: " + r.output);
}

// Removes the certificates' folder when the program ends.
struct CertificateFolder {
  std::string path;
  ~CertificateFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

// Everything is generated on the first call, and later calls return the same paths. The folder is
// declared first because the initialiser of the certificates writes into it.
const TestCertificates& Certificates() {
  static CertificateFolder folder{MakeScratch("varnook-certs")};
  static const TestCertificates certs = [] {
    const std::string d = folder.path + "/";
    TestCertificates c{d + "ca.pem",   d + "server.pem", d + "server.key", d + "self.pem",
                       d + "self.key", d + "other.pem",  d + "other.key"};
    // With -nodes the private keys are written without a passphrase, so nothing has to prompt for
    // one.
    const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                          "-nodes"};
    const std::string names = "subjectAltName=IP:127.0.0.1,DNS:localhost";
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    Openssl(with({"req", "-x509", "-days", "2", "-subj", "/CN=Varnook Test CA", "-keyout", d + "ca.key",
                  "-out", c.caFile, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"},
                 key));
    // Makes a key and a request, then has the test CA sign it. The name serves as both the subject
    // and the file stem: "db.example" gives db.example.csr and db.example.ext.
    auto signedByCa = [&](const std::string& name, const std::string& extensions, const std::string& cert,
                          const std::string& keyFile) {
      Openssl(with({"req", "-subj", "/CN=" + name, "-keyout", keyFile, "-out", d + name + ".csr"}, key));
      {
        // The inner block closes the stream, so the extensions are on disk before openssl reads
        // them.
        std::ofstream ext(d + name + ".ext");
        ext << extensions << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
      }
      Openssl({"x509", "-req", "-days", "2", "-in", d + name + ".csr", "-CA", c.caFile, "-CAkey",
               d + "ca.key", "-CAcreateserial", "-extfile", d + name + ".ext", "-out", cert});
    };
    signedByCa("127.0.0.1", names, c.serverCert, c.serverKey);
    // Signed by the same CA but valid for another host name, so only the name check can tell it
    // from the server's certificate.
    signedByCa("db.example", "subjectAltName=DNS:db.example", c.otherNameCert, c.otherNameKey);
    // The names match here, but the test CA has not signed it.
    Openssl(with({"req", "-x509", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", names, "-keyout",
                  c.selfSignedKey, "-out", c.selfSignedCert},
                 key));
    return c;
  }();
  return certs;
}

TdsTestServer::TdsTestServer(const std::string& certFile, const std::string& keyFile)
    : encrypts_(!certFile.empty()) {
  scratch_ = MakeScratch("varnook-tds");
  int fds[2];
  // Close-on-exec keeps both pipe ends out of other child processes. The copy that dup2 puts on
  // descriptor 1 does not carry the flag, so the server keeps its standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> argv = {kPython, Script("tds_server.py"), "--user", kUser,
                                   "--password", kPassword, "--database", kDatabase};
  if (encrypts_) argv.insert(argv.end(), {"--cert", certFile, "--key", keyFile});
  std::vector<char*> args;
  // These pointers borrow the strings in argv, which must stay unchanged until the spawn call
  // returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, kPython, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start the TDS test server");
  }
  // Blocks until the server reports. The parent's write end is already closed, so a child that
  // dies early gives end of file here instead of an endless wait.
  const std::string ready = ReadLine(fds[0]);
  ::close(fds[0]);
  // "READY 40001 40002" sets port_ to 40001 and controlPort_ to 40002; fewer than two numbers
  // counts as a failed start.
  if (std::sscanf(ready.c_str(), "READY %d %d", &port_, &controlPort_) != 2) {
    throw std::runtime_error("the TDS test server did not start: " + ready);
  }
  control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(controlPort_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(control_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot reach the control port of the TDS test server");
  }
}

TdsTestServer::~TdsTestServer() {
  if (control_ >= 0) {
    // A destructor must not throw, so a failed QUIT is ignored and the wait below deals with the
    // process.
    try {
      Command("QUIT");
    } catch (...) {
    }
    ::close(control_);
  }
  if (pid_ > 0) {
    int status = 0;
    // Polls 50 times with 20 ms pauses, about one second, before the process is killed. Once it is
    // reaped, pid_ becomes -1 so that the kill cannot hit a reused process id.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch_, ec);
}

// Returns the answer without its closing line: "OK" followed by "END" gives one element, "OK".
std::vector<std::string> TdsTestServer::Command(const std::string& line) {
  const std::string out = line + "\n";
  if (::send(control_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    throw std::runtime_error("control port write failed");
  }
  std::vector<std::string> lines;
  for (;;) {
    std::string l = ReadLine(control_);
    if (l == "END") break;
    lines.push_back(l);
    // Also ends the loop when the connection closes, since ReadLine then keeps returning empty
    // strings and "END" never comes.
    if (lines.size() > 100000) throw std::runtime_error("control port answer too long");
  }
  return lines;
}

void TdsTestServer::Load(const std::string& scenarioJson) {
  const std::string path = scratch_ + "/scenario.json";
  {
    // Closed by the inner block before the command is sent, so the server finds the complete file.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << scenarioJson;
  }
  const auto answer = Command("LOAD " + path);
  if (answer != std::vector<std::string>{"OK"}) {
    throw std::runtime_error("scenario refused: " + (answer.empty() ? "" : answer[0]));
  }
}

std::string TdsTestServer::ConnectionString(const std::string& password) const {
  // The password is quoted and its inner quotes doubled, so a semicolon cannot end the value
  // early: a"b becomes "a""b".
  std::string quoted = "\"";
  for (char c : password) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return "Provider=SQLOLEDB.1;intergrated Security=SSPI;Persist Security Info=False;Initial Catalog=" +
         std::string(kDatabase) + ";Data Source=127.0.0.1," + std::to_string(port_) +
         ";User ID=" + kUser + ";Password=" + quoted + ";";
}

// The expected bytes travel in a file because an argument cannot hold a zero byte. The result is
// handed back as it is, so the caller must check its status.
ProgramResult TdsTestServer::CheckWithPytds(const std::string& sql, const std::string& expected) {
  const std::string path = scratch_ + "/expected.bin";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(expected.data(), static_cast<std::streamsize>(expected.size()));
  }
  std::vector<std::string> argv = {kPython, Script("tds_check.py"), "--port", std::to_string(port_),
                                   "--user", kUser, "--password", kPassword, "--database", kDatabase,
                                   "--sql", sql, "--expect", path};
  if (encrypts_) argv.insert(argv.end(), {"--cafile", Certificates().caFile});
  return RunCapture(argv);
}

std::vector<std::vector<std::optional<std::string>>> TdsTestServer::RowsWithPytds(const std::string& sql) {
  const std::string out = testsupport::ProgramOutput({kPython, Script("tds_check.py"), "--port",
                                                      std::to_string(port_), "--user", kUser, "--password",
                                                      kPassword, "--database", kDatabase, "--sql", sql, "--dump"});
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::optional<std::string>> row;
    std::string word;
    while (words >> word) {
      // A lone "-" is a null. Any other word loses its first character before decoding, so "x4142"
      // is decoded from "4142", and an empty value stays distinct from null.
      row.push_back(word == "-" ? std::nullopt : std::optional<std::string>(testsupport::HexDecode(word.substr(1))));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

TdsTestServer* g_server = nullptr;

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_server = new TdsTestServer(Certificates().serverCert, Certificates().serverKey);
  }
  void TearDown() override {
    delete g_server;
    g_server = nullptr;
  }
};

// Registers the environment during static initialisation, before the tests run. Googletest owns
// the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

}  // namespace

// Usable only between the environment's SetUp and TearDown; a call from a static initialiser
// throws.
TdsTestServer& Server() {
  if (!g_server) throw std::runtime_error("the TDS test server is not running");
  return *g_server;
}

}  // namespace data::odbc::testing

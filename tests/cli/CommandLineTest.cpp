// The program as a whole: exit codes, help, the schema commands, and where
// a password may (not) come from.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "TransferTestSupport.h"
#include "data/Connection.h"
#include "data/Field.h"
#include "data/FieldType.h"
#include "data/Table.h"

using cli_test::CliOptions;
using cli_test::Lines;
using cli_test::RunCli;
using transfer_test::ReadFile;
using transfer_test::ScratchDir;
using transfer_test::SqliteDb;
using transfer_test::WriteFile;

namespace {

constexpr const char* kSecret = "s3cr3t-Pw0rd";

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("t.db");
    SqliteDb db(db_);
    db.Exec("CREATE TABLE pics(id INTEGER PRIMARY KEY, name TEXT, data BLOB, memo CLOB)");
    db.Exec("INSERT INTO pics(name, data) VALUES('a', x'FFD8')");
    db.Exec("CREATE VIEW big AS SELECT id, data FROM pics");
    WriteFile(dir_.File("notes.txt"), "not a database");
  }
  ScratchDir dir_;
  std::string db_;
};

TEST_F(CommandLine, ExitCodes) {
  const std::string out = dir_.File("x");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* words;  // in standard error (or standard output for code 0)
  } cases[] = {
      {{}, 2, "用法"},
      {{"nosuch"}, 2, "没有“nosuch”这个命令"},
      {{"--help"}, 0, "用法：varnook-cli 命令"},
      {{"--version"}, 0, "varnook-cli "},
      {{"help", "dump"}, 0, "用法：varnook-cli dump FILE"},
      {{"export", "--help"}, 0, "--name-field"},
      {{"detect"}, 2, "没有指定要识别的文件"},
      {{"detect", "--bogus", db_}, 2, "不认识的选项“--bogus”"},
      {{"dump", db_, db_}, 2, "一次只显示一个文件"},
      {{"export", db_, "pics", "data", "--row", "0", "-o", out}, 2, "记录号“0”不对"},
      {{"export", db_, "pics", "data", "--row", "x1", "-o", out}, 2, "记录号“x1”不对"},
      {{"export", db_, "pics", "data", "--row", "1"}, 2, "没有用 -o 指定"},
      {{"export", db_, "pics", "data", "--all", "--row", "1", "-o", out}, 2, "三者之一"},
      {{"export", db_, "pics", "data", "--row", "1", "-o", out, "--name-field", "name"}, 2,
       "只能和 --all 一起用"},
      {{"export", db_, "  ", "data", "--row", "1", "-o", out}, 2, "没有指定表名称"},
      {{"fields", db_, " \t"}, 2, "没有指定表名称"},
      {{"replace", db_, "pics", "data", db_}, 2, "--row N"},
      {{"tables", db_, "extra"}, 2, "参数太多"},
      {{"tables", dir_.File("missing.db")}, 1, "已经打开数据库文件时出错"},
      {{"tables", dir_.File("notes.txt")}, 1, "已经打开数据库文件时出错"},
      {{"tables", "Provider=NoSuch.Provider;Data Source=x"}, 2, "未知的数据提供程序"},
      {{"tables", "Data Source=x;User ID=sa"}, 2, "没有指定数据提供程序"},
      {{"fields", db_, "nosuch"}, 1, "nosuch"},
      {{"export", db_, "pics", "nosuch", "--all", "-o", out}, 1, "ADOTable1: Field 'nosuch' not found"},
      {{"tables", db_}, 0, "pics"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    const std::string& where = c.code == 0 ? r.out : r.err;
    EXPECT_NE(where.find(c.words), std::string::npos) << where;
    if (c.code != 0) {
      EXPECT_EQ(r.err.rfind("varnook-cli: ", 0), 0u) << r.err;
    }
  }
}

// The command line needs no display: it links no Qt at all.
TEST(CommandLineProgram, LinksNoWindowLibrary) {
  const std::string libraries = transfer_test::RunCommand("ldd " + transfer_test::ShellQuote(cli_test::CliPath()));
  EXPECT_NE(libraries.find("libsqlite3"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libQt6"), std::string::npos) << libraries;
  ScratchDir dir;
  { SqliteDb db(dir.File("t.db")); db.Exec("CREATE TABLE t(x BLOB)"); }
  CliOptions o;
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  const auto r = RunCli({"tables", dir.File("t.db")}, o);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "t\n");
}

// The names and type texts the window's lists and label show, as the data
// layer gives them to the window.
TEST_F(CommandLine, TablesAndFieldsAsTheWindowListsThem) {
  const std::string nwind = transfer_test::CopyAccessFile("nwind.mdb", dir_);
  data::Connection connection;
  connection.SetConnectionString(transfer_test::JetConnectionString(nwind));
  connection.Open();

  auto r = RunCli({"tables", nwind});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), connection.GetTableNames());
  EXPECT_NE(r.out.find("Umsätze\n"), std::string::npos);

  for (const char* tableName : {"Employees", "Categories", "Umsätze"}) {
    SCOPED_TRACE(tableName);
    data::Table table(&connection);
    table.SetTableName(tableName);
    table.Open();
    std::vector<std::string> expected;
    for (const std::string& name : connection.GetFieldNames(tableName)) {
      expected.push_back(name + "\t" + data::FieldTypeText(table.FieldByName(name).DataType()));
    }
    r = RunCli({"fields", nwind, tableName});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.out), expected);
  }
  r = RunCli({"fields", nwind, "  Employees "});  // trimmed, as the window trims
  EXPECT_NE(r.out.find("Photo\t二进制数据\n"), std::string::npos);
  EXPECT_NE(r.out.find("Notes\t二进制数据\n"), std::string::npos);  // a memo is binary

  r = RunCli({"fields", "--json", db_, "pics"});
  ASSERT_EQ(r.code, 0) << r.err;
  WriteFile(dir_.File("f.json"), r.out);
  EXPECT_EQ(transfer_test::RunCommand(
                "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                "print(d[\"table\"], [(f[\"name\"], f[\"type\"], f[\"binary\"]) for f in d[\"fields\"]])' " +
                transfer_test::ShellQuote(dir_.File("f.json"))),
            "pics [('id', 'ftLargeint', False), ('name', 'ftWideString', False), "
            "('data', 'ftBlob', True), ('memo', 'ftWideString', False)]\n");
  r = RunCli({"tables", "--json", db_});
  EXPECT_EQ(r.out, "{\"tables\":[\"pics\",\"big\"]}\n");
}

// A database file given as a whole connection string, as the dialog
// composes it, works like the file itself.
TEST_F(CommandLine, AConnectionStringWorksLikeTheFile) {
  const auto r = RunCli({"tables", transfer_test::JetConnectionString(db_)});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "pics\nbig\n");
  // A path with the string's own separators in it is quoted, not split.
  const std::string odd = dir_.File("a;b 'c\".db");
  std::filesystem::copy_file(db_, odd);
  EXPECT_EQ(RunCli({"tables", odd}).out, "pics\nbig\n");
}

// Every Jet and ACE provider name the connection knows works here too.
TEST_F(CommandLine, EveryFileProviderNameWorks) {
  for (const char* provider : {"Microsoft.Jet.OLEDB.4.0", "Microsoft.ACE.OLEDB.12.0", "Microsoft.ACE.OLEDB.16.0"}) {
    SCOPED_TRACE(provider);
    const auto r = RunCli({"tables", std::string("Provider=") + provider + ";Data Source=" + db_});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "pics\nbig\n");
  }
}

TEST_F(CommandLine, APasswordOnTheCommandLineIsRefused) {
  for (const std::string& text : {
           std::string("Provider=SQLOLEDB.1;Data Source=127.0.0.1;User ID=sa;Password=") + kSecret,
           std::string("Provider=SQLOLEDB.1;Data Source=127.0.0.1;pwd=\"") + kSecret + "\"",
           std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + db_ +
               ";Jet OLEDB:Database Password=" + kSecret,
           // A blank before '=', the provider not first, a second empty
           // keyword after the password, an ODBC string.
           std::string("Provider =SQLOLEDB.1;Data Source=127.0.0.1;User ID=sa;Password=") + kSecret,
           std::string("Data Source=127.0.0.1;Provider=SQLOLEDB.1;User ID=sa;Password=") + kSecret,
           std::string("Provider=SQLOLEDB.1;Data Source=127.0.0.1;User ID=sa;Password=") + kSecret +
               ";Password=",
           std::string("Driver={PostgreSQL Unicode};Server=127.0.0.1;PWD={") + kSecret + "}",
       }) {
    SCOPED_TRACE(text.substr(0, 30));
    const auto r = RunCli({"tables", text});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("DATABASE 参数"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("不能在命令行上写密码"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(kSecret), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(kSecret), std::string::npos);
  }
  // The dialog's own string holds an empty Password: that is no password.
  const auto r = RunCli({"tables", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db_ +
                                       ";Password=;Extended Properties="});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(CommandLine, APasswordFromTheEnvironmentIsNeverShown) {
  CliOptions o;
  o.env["VARNOOK_PASSWORD"] = kSecret;
  const auto r = RunCli({"tables", "Provider=SQLOLEDB.1;Initial Catalog=db;Data Source=127.0.0.1,1;"
                                   "User ID=sa;Password=;"},
                        o);
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find(kSecret), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find(kSecret), std::string::npos);
}

// While the program runs, neither its command line nor its environment (as
// ps shows them) holds the password. A FIFO as the database file holds the
// program inside its open until the test lets it go.
TEST_F(CommandLine, APasswordIsNotInTheProcessList) {
  const std::string fifo = dir_.File("db.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  CliOptions o;
  o.env["VARNOOK_PASSWORD"] = kSecret;
  const std::string errFile = dir_.File("err");
  const pid_t pid = cli_test::StartCli({"tables", fifo}, o, {}, errFile);
  const int w = ::open(fifo.c_str(), O_WRONLY);  // returns once the program opened it
  ASSERT_GE(w, 0);

  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string cmdline = ReadFile(proc + "/cmdline");
  const std::string environ = ReadFile(proc + "/environ");
  const std::string ps = transfer_test::RunCommand("ps -ww -o pid=,args= e -p " + std::to_string(pid));
  EXPECT_NE(cmdline.find("tables"), std::string::npos);
  EXPECT_EQ(cmdline.find(kSecret), std::string::npos);
  EXPECT_EQ(environ.find(kSecret), std::string::npos);
  EXPECT_NE(ps.find("tables"), std::string::npos) << ps;
  EXPECT_EQ(ps.find(kSecret), std::string::npos) << ps;

  ASSERT_EQ(::write(w, "not a database at all", 21), 21);
  ::close(w);
  EXPECT_EQ(cli_test::WaitCli(pid), 1);
  const std::string err = ReadFile(errFile);
  EXPECT_NE(err.find("已经打开数据库文件时出错"), std::string::npos) << err;
  EXPECT_EQ(err.find(kSecret), std::string::npos);
}

// Without the variable, on a terminal, the password is asked for without
// echo, and it appears nowhere on the screen.
TEST_F(CommandLine, APasswordPromptDoesNotEcho) {
  std::vector<std::string> words{cli_test::CliPath(), "tables",
                                 "Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;User ID=sa;Password=;"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::unsetenv("VARNOOK_PASSWORD");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string screen;
  char buf[4096];
  const auto readSome = [&] {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) screen.append(buf, static_cast<size_t>(n));
    return n > 0;
  };
  while (screen.find("密码：") == std::string::npos && readSome()) {
  }
  ASSERT_NE(screen.find("密码："), std::string::npos) << screen;
  const std::string answer = std::string(kSecret) + "\n";
  ASSERT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  while (readSome()) {
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(screen.find(kSecret), std::string::npos) << screen;
}

// Long work shows a bar on standard error when that is a terminal (and
// nothing otherwise, as every other test here checks): a dump of a large
// sparse file, standard error on a terminal. The bar comes only after half
// a second, longer than the dump may take: its output goes into a pipe that
// is read only after a second.
TEST_F(CommandLine, ABarOnATerminalOnly) {
  const std::string big = dir_.File("big.bin");
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::ftruncate(fd, off_t{64} << 20), 0);
    ::close(fd);
  }
  std::vector<std::string> words{cli_test::CliPath(), "dump", big};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(output[1], 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(output[1]);
  std::thread slowReader([fd = output[0]] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<char> sink(1 << 20);
    while (::read(fd, sink.data(), sink.size()) > 0) {
    }
    ::close(fd);
  });
  std::string screen;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    screen.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  slowReader.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  EXPECT_NE(screen.find("\r["), std::string::npos) << screen;
  EXPECT_NE(screen.find("/64.0 MiB"), std::string::npos) << screen;
  EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K");  // the bar is gone at the end
}

}  // namespace

/*
 * Opens and closes the provider behind a connection and keeps the attached tables in step with it.
 * Opening parses the stored string and hands it to the test factory if one is set, else to
 * OpenProviderFor, which chooses by provider family and, for database files, by their first bytes.
 * Closing goes the other way: the tables are closed first, then the provider is dropped. tables_
 * holds plain pointers that the connection does not own, entered and removed through Attach and
 * Detach.
 */
#include "data/Connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "base/Trim.h"
#include "data/ProviderNames.h"
#include "data/Table.h"
#include "data/jet/reader/JetProvider.h"
#include "data/odbc/OdbcProvider.h"
#include "data/sqlite/SqliteProvider.h"

#ifndef VARNOOK_MDBTOOLS_VERSION
// Has to be a string literal, because Version() joins it to the literals beside it at compile
// time.
#define VARNOOK_MDBTOOLS_VERSION "?"
#endif

namespace data {
namespace {

using base::ErrorKind;
using base::Exception;

// An empty function means no override. Being a local static, it is constructed on first use and
// shared by every Connection.
Connection::ProviderFactory& FactoryOverride() {
  static Connection::ProviderFactory factory;
  return factory;
}

// A file name as it may appear in a message (a name from outside need not be
// valid UTF-8).
enum class FileKind { Jet, Sqlite, Other };

// Decides by the first bytes which provider reads the file. Throws when the
// file is missing or cannot be read.
FileKind SniffDatabaseFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Copied before the messages are built, since that work may change errno.
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      base::ThrowDatabaseFileMissing(base::SanitizeUtf8(path), err);
    }
    base::ThrowIOError("无法读取数据库文件" + base::QuotedPath(path), err);
  }
  if (S_ISDIR(st.st_mode)) {
    throw Exception::InvalidArgument(base::QuotedPath(path) + "是一个文件夹，不是数据库文件");
  }
  std::ifstream in(path, std::ios::binary);
  // The stream need not leave an errno behind; EACCES fills in when it is 0.
  if (!in) base::ThrowIOError("无法读取数据库文件" + base::QuotedPath(path), errno ? errno : EACCES);
  char head[20] = {};
  in.read(head, sizeof head);
  // A file shorter than 20 bytes sets failbit but not badbit, so it is no read error; the count
  // limits which signatures may be compared. An empty file gives 0 and ends as Other.
  const std::streamsize got = in.gcount();
  if (in.bad()) base::ThrowIOError("无法读取数据库文件" + base::QuotedPath(path), EIO);

  static const char kSqlite[] = "SQLite format 3";  // with its NUL: 16 bytes
  if (got >= 16 && std::memcmp(head, kSqlite, 16) == 0) return FileKind::Sqlite;
  static const unsigned char kJetMagic[4] = {0x00, 0x01, 0x00, 0x00};
  // 19 is the 4 magic bytes plus the 15 characters of the name after them.
  if (got >= 19 && std::memcmp(head, kJetMagic, 4) == 0 &&
      (std::memcmp(head + 4, "Standard Jet DB", 15) == 0 ||
       std::memcmp(head + 4, "Standard ACE DB", 15) == 0)) {
    return FileKind::Jet;
  }
  return FileKind::Other;
}

std::unique_ptr<Provider> OpenDatabaseFile(const ConnectionString& cs) {
  const std::string path = cs.GetOr("Data Source");
  // Trimming serves this test only; the path is opened with its blanks as given.
  if (base::Trim(path).empty()) {
    throw Exception::InvalidArgument("连接字符串没有指定数据库文件（Data Source）");
  }
  switch (SniffDatabaseFile(path)) {
    case FileKind::Jet:
      return jet::OpenJetDatabase(path);
    case FileKind::Sqlite:
      return sqlite::OpenSqliteDatabase(path);
    case FileKind::Other:
      break;
  }
  throw Exception::Unsupported("文件" + base::QuotedPath(path) +
                               "不是可识别的数据库文件（既不是 Access 也不是 SQLite 数据库）");
}

}  // namespace

std::unique_ptr<Provider> OpenProviderFor(const data::ConnectionString& cs) {
  const auto provider = cs.Get("Provider");
  if (!provider || provider->empty()) {
    throw Exception::InvalidArgument("连接字符串没有指定数据提供程序（Provider）");
  }
  switch (ProviderFamilyOf(*provider)) {
    case ProviderFamily::DatabaseFile:
      return OpenDatabaseFile(cs);
    case ProviderFamily::SqlServer:
      return odbc::OpenSqlServer(cs);
    case ProviderFamily::Odbc:
      return odbc::OpenMsdasql(cs);
    case ProviderFamily::Unknown:
      break;
  }
  throw Exception::Unsupported("未知的数据提供程序" + base::QuotedPath(*provider));
}

Connection::Connection() = default;

Connection::~Connection() {
  // The tables may outlive the connection: they are closed without posting
  // (nothing can be reported from a destructor) and forget it.
  for (Table* t : std::vector<Table*>(tables_)) {
    // Walks a copy of the list, so that a table detaching itself meanwhile cannot upset the loop.
    // Clearing connection_ afterwards keeps a surviving table from reaching the destroyed
    // connection.
    t->ConnectionClosing();
    t->connection_ = nullptr;
  }
}

void Connection::SetConnectionString(const std::string& text) {
  // Comes before the assignment: when a table refuses to close, the exception leaves the old
  // string with the connection that is still open.
  if (Connected()) Close();
  connectionString_ = text;
}

void Connection::SetConnected(bool open) {
  if (open) {
    if (Connected()) return;
    const data::ConnectionString cs = data::ConnectionString::Parse(connectionString_);
    std::unique_ptr<Provider> p =
        FactoryOverride() ? FactoryOverride()(cs) : OpenProviderFor(cs);
    // Reached only when parsing and opening have both succeeded, so an exception from either
    // leaves provider_ null.
    provider_ = std::move(p);
    return;
  }
  if (!Connected()) return;
  // Each table settles its record first; a refused post stops the close and
  // leaves the connection and that table open.
  for (Table* t : std::vector<Table*>(tables_)) t->Close();
  // Dropped last, as the tables may still need the provider to post their records. If the second
  // of three tables throws, the first is already closed and the third has not been touched.
  provider_.reset();
}

std::vector<std::string> Connection::GetTableNames() {
  Open();
  // OpenProvider() still checks: a test factory that returned nullptr leaves Open() without an
  // error, and the Closed exception comes from here.
  return OpenProvider().TableNames();
}

std::vector<std::string> Connection::GetFieldNames(const std::string& table) {
  Open();
  return OpenProvider().FieldNames(table);
}

std::string Connection::Version() {
  return std::string("Varnook 数据访问层 0.1 (SQLite ") + sqlite3_libversion() +
         ", mdbtools " VARNOOK_MDBTOOLS_VERSION ")";
}

Provider& Connection::OpenProvider() {
  if (!provider_) throw Exception("数据库连接没有打开", ErrorKind::Closed);
  return *provider_;
}

void Connection::Attach(Table* table) {
  // A table is entered once however often it attaches, so closing visits it once.
  if (std::find(tables_.begin(), tables_.end(), table) == tables_.end()) tables_.push_back(table);
}

void Connection::Detach(Table* table) {
  tables_.erase(std::remove(tables_.begin(), tables_.end(), table), tables_.end());
}

void Connection::SetProviderFactoryForTesting(ProviderFactory factory) {
  // Takes effect at the next opening; connections already open keep their provider.
  FactoryOverride() = std::move(factory);
}

}  // namespace data

// Thin, owning wrappers over the unixODBC handles, and the one place where an
// ODBC result code becomes a base::Exception.
//
// Every handle is freed by its destructor; a statement handle must be
// destroyed before its connection, and a connection before its environment
// (the owners below keep them alive in that order through shared_ptr).
// Errors: Check() throws base::Exception whose message is "<doing>时出错：" and
// the driver's own diagnostic text (the server's message), whose kind follows
// the SQLSTATE class, and whose detail holds SQLSTATE and native code. Every
// diagnostic text passes through the connection's Scrubber first, so a
// password never reaches a message. All text crossing the ODBC boundary goes
// through the wide (UTF-16) calls, so no driver or driver manager code page
// is involved.
//
// Threading: one thread at a time per environment and everything under it.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ByteSource.h"

namespace data::odbc {

static_assert(sizeof(SQLWCHAR) == 2, "unixODBC is expected to use 16-bit SQLWCHAR");

using WString = std::basic_string<SQLWCHAR>;

// UTF-8 -> UTF-16. Invalid UTF-8 sequences become U+FFFD.
WString ToWide(std::string_view utf8);
// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD.
std::string FromWide(const SQLWCHAR* text, size_t length);
inline std::string FromWide(const WString& text) { return FromWide(text.data(), text.size()); }

// Removes a secret from a text before it is shown. Built from the password of
// the connection; an empty scrubber changes nothing.
class Scrubber {
 public:
  Scrubber() = default;
  explicit Scrubber(std::vector<std::string> secrets);
  std::string operator()(std::string text) const;

 private:
  std::vector<std::string> secrets_;
};

struct Diagnostic {
  std::string sqlState;  // five characters, "" when the driver gave none
  SQLINTEGER native = 0;
  std::string message;   // scrubbed
};

// The diagnostic records of a handle, in order (at most a few).
std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle,
                                        const Scrubber& scrub);

// Throws for SQL_ERROR and SQL_INVALID_HANDLE (and any other code that is not
// a success, SQL_NO_DATA or SQL_NEED_DATA); returns rc otherwise.
SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const std::string& doing,
                const Scrubber& scrub);

// Builds the exception Check throws (also for callers that decide on their
// own that a call failed).
[[noreturn]] void ThrowDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle,
                                   const std::string& doing, const Scrubber& scrub);

class Environment {
 public:
  Environment();  // ODBC 3 behaviour
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  SQLHENV get() const { return env_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
};

// An open connection. Disconnects and frees on destruction.
class Dbc {
 public:
  // Connects with SQLDriverConnectW (no prompt). `shownTarget` names the
  // database in error messages (never the connection string).
  Dbc(std::shared_ptr<Environment> env, const std::string& connectionString,
      const std::string& shownTarget, Scrubber scrub, SQLUINTEGER loginTimeoutSeconds);
  ~Dbc();
  Dbc(const Dbc&) = delete;
  Dbc& operator=(const Dbc&) = delete;

  SQLHDBC get() const { return dbc_; }
  const Scrubber& Scrub() const { return scrub_; }
  SQLRETURN Check(SQLRETURN rc, const std::string& doing) const {
    return odbc::Check(rc, SQL_HANDLE_DBC, dbc_, doing, scrub_);
  }
  // SQLGetInfo for a string item; "" when the driver does not answer.
  std::string InfoString(SQLUSMALLINT item) const;

  // Whether the driver knows the connection to be lost (an answer that
  // cannot be had counts as not lost).
  bool Dead() const;

  // Autocommit off, the work of `body`, then commit; rolled back when body
  // throws or the commit fails. Autocommit is switched on again in every case.
  // While a batch is open (BeginBatch), InTransaction runs its body inside
  // the batch's transaction and leaves the commit or rollback to EndBatch.
  void InTransaction(const std::string& doing, const std::function<void()>& body);
  void BeginBatch(const std::string& doing);
  void EndBatch(bool commit, const std::string& doing);

 private:
  std::shared_ptr<Environment> env_;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  bool batch_ = false;
  Scrubber scrub_;
};

// A statement handle with a small toolkit for the calls this provider makes.
// Parameter buffers are owned by the statement and stay valid until the next
// ClearParams() or the statement's destruction.
class Stmt {
 public:
  explicit Stmt(const Dbc& dbc);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  SQLHSTMT get() const { return stmt_; }
  SQLRETURN Check(SQLRETURN rc, const std::string& doing) const {
    return odbc::Check(rc, SQL_HANDLE_STMT, stmt_, doing, dbc_->Scrub());
  }

  // A parameter: null, text (UTF-8, sent as UTF-16) or raw bytes, and the
  // SQL type the server should see.
  struct Param {
    enum class Kind { Null, Text, Bytes } kind = Kind::Null;
    std::string value;  // UTF-8 text or raw bytes
    // A long value (SQL_LONGVARBINARY, SQL_WLONGVARCHAR) that is sent at
    // execution, in pieces, straight from the caller's buffer: `value` then
    // stays empty and the buffer must outlive Execute.
    std::optional<std::string_view> streamed;
    // The same for raw bytes (kind Bytes only) read in pieces from a source,
    // which must outlive Execute; a source that fails on the way cancels the
    // statement as a driver's failure does.
    const base::ByteSource* streamedSource = nullptr;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
  };
  void BindParams(const std::vector<Param>& params, const std::string& doing);

  // SQLExecDirectW of `sql` with the bound parameters, then the streamed
  // ones handed over with SQLParamData / SQLPutData a piece at a time; a
  // failure on the way cancels the statement, and the server has changed
  // nothing. Returns false when the statement succeeded with SQL_NO_DATA
  // (an UPDATE that matched no row).
  bool Execute(const std::string& sql, const std::string& doing);
  // The rows the last statement changed (SQLRowCount).
  SQLLEN RowCount(const std::string& doing);
  // Moves to the next row; false at the end of the result set.
  bool Fetch(const std::string& doing);
  // Moves to the next result of a batch; false when there is none.
  bool MoreResults(const std::string& doing);
  SQLSMALLINT ColumnCount(const std::string& doing);

  struct ColumnDesc {
    std::string name;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    bool nullable = true;
  };
  ColumnDesc Describe(SQLUSMALLINT col, const std::string& doing);

  // The whole value of column `col` of the current row, read with
  // SQLGetData in chunks until SQL_NO_DATA: raw bytes (SQL_C_BINARY) or text
  // (SQL_C_WCHAR, returned as UTF-8). The reported column size plays no part.
  // Each column may be read once per row, in increasing column order.
  std::optional<std::string> GetBytes(SQLUSMALLINT col, const std::string& doing);
  std::optional<std::string> GetText(SQLUSMALLINT col, const std::string& doing);

  // Ends the current result (SQLCloseCursor, ignoring "no cursor open").
  void CloseCursor();

 private:
  bool ExecuteSteps(const std::string& sql, const std::string& doing);
  // Sends one streamed parameter with SQLPutData.
  void PutStreamed(size_t index, const std::string& doing);

  const Dbc* dbc_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  std::vector<std::vector<unsigned char>> paramData_;
  std::vector<SQLLEN> paramInd_;
  struct Streamed {
    Param::Kind kind;
    std::string_view value;
    const base::ByteSource* source = nullptr;  // raw bytes read in pieces, in place of value
  };
  std::vector<std::optional<Streamed>> streamed_;  // per parameter
  std::vector<SQLWCHAR> chunk_;  // the SQLGetData buffer, reused for every value
};

}  // namespace data::odbc

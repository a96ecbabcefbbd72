#include "data/odbc/OdbcApi.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/Exception.h"
#include "base/TextCodec.h"

namespace data::odbc {
namespace {

using base::ErrorKind;
using base::Exception;

constexpr size_t kChunkBytes = 256 * 1024;
// The piece of a streamed parameter handed to SQLPutData at a time.
constexpr size_t kPutBytes = 1024 * 1024;
// A first chunk's indicator may tell the whole length; it only pre-sizes the
// buffer, up to this much, so that a bogus length cannot force a huge
// allocation.
constexpr size_t kMaxReserve = 64 * 1024 * 1024;

bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// The driver's text without the "[vendor][component]" prefixes ODBC drivers
// put in front of the server's message.
std::string StripVendorPrefixes(std::string text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == '[') {
    const size_t close = text.find(']', pos);
    if (close == std::string::npos) break;
    pos = close + 1;
  }
  if (pos >= text.size()) return text;
  text.erase(0, pos);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

ErrorKind KindOf(const std::string& state, SQLINTEGER native) {
  if (native == 18456) return ErrorKind::Refused;  // SQL Server: login failed
  if (state.size() < 2) return ErrorKind::Generic;
  const std::string cls = state.substr(0, 2);
  if (state == "08S01" || state == "HYT00" || state == "HYT01") return ErrorKind::IO;
  if (cls == "08" || cls == "28" || cls == "23" || cls == "40" || cls == "44") {
    return ErrorKind::Refused;
  }
  if (state == "42S02" || state == "42S22" || state == "IM002") return ErrorKind::NotFound;
  if (cls == "22") return ErrorKind::InvalidArgument;
  if (cls == "42") return ErrorKind::Refused;
  return ErrorKind::Generic;
}

// FreeTDS's number for a server that cannot be reached (no such host, no
// server on the port), or a driver's plain "unable to connect" when nothing
// more precise was said.
bool IsUnreachable(const Diagnostic& d) {
  return d.native == 20009 || (d.sqlState == "08001" && d.native == 0);
}

// SQLSTATE 08S01, or FreeTDS's own numbers for a connection that broke
// (it reports them under the warning state 01000): 20002 connection failed,
// 20003 time-out, 20004 read failed, 20006 write failed, 20017 unexpected end
// of the stream, 20020 stream out of step.
bool IsBrokenConnection(const Diagnostic& d) {
  if (d.sqlState == "08S01") return true;
  switch (d.native) {
    case 20003: case 20004: case 20006: case 20017: case 20020:
      return d.sqlState.rfind("01", 0) == 0 || d.sqlState.rfind("08", 0) == 0 ||
             d.sqlState.rfind("HY", 0) == 0;
    default:
      return false;
  }
}

[[noreturn]] void ThrowInconsistent(const std::string& doing) {
  throw Exception(doing + "时出错：数据库驱动程序分段返回的字段值前后不一致", ErrorKind::Corrupt);
}

void AppendUnits(WString& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<SQLWCHAR>(0xD800 + (c >> 10)));
    out.push_back(static_cast<SQLWCHAR>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<SQLWCHAR>(c));
  }
}

// Converts the characters of s from byte `from` on into `out` (cleared
// first), as many as fit whole into `maxUnits` units; returns the byte where
// it stopped. A character's units are never split between two pieces.
size_t WidePiece(std::string_view s, size_t from, size_t maxUnits, WString& out) {
  out.clear();
  size_t i = from;
  while (i < s.size()) {
    const base::Utf8Char c = base::DecodeUtf8(s, i);
    if (out.size() + (c.codePoint >= 0x10000 ? 2 : 1) > maxUnits) break;
    AppendUnits(out, c.codePoint);
    i += c.length;
  }
  return i;
}

}  // namespace

WString ToWide(std::string_view s) {
  WString out;
  out.reserve(s.size());
  base::ForEachUtf16Unit(s, [&](char16_t unit) { out.push_back(static_cast<SQLWCHAR>(unit)); });
  return out;
}

std::string FromWide(const SQLWCHAR* text, size_t length) { return base::Utf16ToUtf8(text, length); }

Scrubber::Scrubber(std::vector<std::string> secrets) {
  for (auto& s : secrets) {
    if (!s.empty()) secrets_.push_back(std::move(s));
  }
}

std::string Scrubber::operator()(std::string text) const {
  for (const std::string& secret : secrets_) {
    // A long secret is removed wherever it appears; a short one only where it
    // stands on its own, so that "u" does not eat every letter u of a message.
    const bool anywhere = secret.size() >= 4;
    size_t pos = 0;
    while ((pos = text.find(secret, pos)) != std::string::npos) {
      const size_t end = pos + secret.size();
      const bool alone = (pos == 0 || !IsAlnum(static_cast<unsigned char>(text[pos - 1]))) &&
                         (end >= text.size() || !IsAlnum(static_cast<unsigned char>(text[end])));
      if (anywhere || alone) {
        text.replace(pos, secret.size(), "***");
        pos += 3;
      } else {
        pos = end;
      }
    }
  }
  return text;
}

std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle,
                                        const Scrubber& scrub) {
  std::vector<Diagnostic> out;
  if (handle == SQL_NULL_HANDLE) return out;
  for (SQLSMALLINT rec = 1; rec <= 8; ++rec) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, rec, state, &native, nullptr, 0, &len);
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
    WString text(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)) + 1, 0);
    rc = SQLGetDiagRecW(handleType, handle, rec, state, &native, text.data(),
                        static_cast<SQLSMALLINT>(text.size()), &len);
    if (!SQL_SUCCEEDED(rc)) break;
    text.resize(std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)),
                                 text.size() - 1));
    Diagnostic d;
    d.sqlState = FromWide(state, 5);
    if (d.sqlState.find('\0') != std::string::npos) d.sqlState.clear();
    d.native = native;
    d.message = scrub(StripVendorPrefixes(FromWide(text)));
    out.push_back(std::move(d));
  }
  return out;
}

void ThrowDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& doing,
                      const Scrubber& scrub) {
  const std::vector<Diagnostic> all = ReadDiagnostics(handleType, handle, scrub);
  // Warnings (class 01) only say what the errors say again; they are shown
  // when there is nothing else.
  std::vector<const Diagnostic*> shown;
  for (const auto& d : all) {
    if (d.sqlState.rfind("01", 0) != 0) shown.push_back(&d);
  }
  if (shown.empty()) {
    for (const auto& d : all) shown.push_back(&d);
  }
  // The detail lists every record, warnings too: FreeTDS gives its own
  // error number (20002 "connection failed" and the like) only in those.
  std::string text, detail;
  for (const auto& d : all) {
    if (!detail.empty()) detail += "; ";
    detail += d.sqlState + " (" + std::to_string(d.native) + ") " + d.message;
  }
  std::vector<std::string> seen;
  for (const Diagnostic* d : shown) {
    if (std::find(seen.begin(), seen.end(), d->message) != seen.end()) continue;
    seen.push_back(d->message);
    if (!text.empty()) text += "；";
    text += d->message;
  }
  if (text.empty()) text = "数据库驱动程序没有说明原因";
  ErrorKind kind = shown.empty() ? ErrorKind::Generic
                                 : KindOf(shown.front()->sqlState, shown.front()->native);
  // A broken connection is said in the tool's own words; the driver's text
  // follows.
  // The first record says what went wrong first (a refused login comes
  // before the driver's "unable to connect").
  if (!shown.empty() && IsUnreachable(*shown.front())) {
    text = "无法连接到数据库服务器（" + text + "）";
    kind = ErrorKind::IO;
  } else {
    for (const Diagnostic* d : shown) {
      if (!IsBrokenConnection(*d)) continue;
      text = "与数据库服务器的连接已中断（" + text + "）";
      kind = ErrorKind::IO;
      break;
    }
  }
  throw Exception(doing + "时出错：" + text, kind, detail);
}

SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const std::string& doing,
                const Scrubber& scrub) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA || rc == SQL_NEED_DATA) return rc;
  if (rc == SQL_INVALID_HANDLE) {
    throw Exception(doing + "时出错：数据库驱动程序报告句柄无效", ErrorKind::Generic);
  }
  ThrowDiagnostics(handleType, handle, doing, scrub);
}

// --- Environment ----------------------------------------------------------

Environment::Environment() {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    env_ = SQL_NULL_HENV;
    throw Exception("无法初始化 ODBC 驱动程序管理器", ErrorKind::Unsupported);
  }
  SQLRETURN rc = SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                               reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)),
                               0);
  if (!SQL_SUCCEEDED(rc)) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = SQL_NULL_HENV;
    throw Exception("无法初始化 ODBC 驱动程序管理器（不支持 ODBC 3）", ErrorKind::Unsupported);
  }
}

Environment::~Environment() {
  if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// --- Dbc ------------------------------------------------------------------

Dbc::Dbc(std::shared_ptr<Environment> env, const std::string& connectionString,
         const std::string& shownTarget, Scrubber scrub, SQLUINTEGER loginTimeoutSeconds)
    : env_(std::move(env)), scrub_(std::move(scrub)) {
  const std::string doing = "连接" + shownTarget;
  odbc::Check(SQLAllocHandle(SQL_HANDLE_DBC, env_->get(), &dbc_), SQL_HANDLE_ENV, env_->get(),
              doing, scrub_);
  if (loginTimeoutSeconds > 0) {
    // Not every driver takes it; a refusal only means no time limit.
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(loginTimeoutSeconds)),
                      0);
  }
  WString wide = ToWide(connectionString);
  SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, wide.data(), static_cast<SQLSMALLINT>(wide.size()),
                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  // The wide copy held the password: wipe it before anything can throw.
  std::fill(wide.begin(), wide.end(), SQLWCHAR(0));
  if (!SQL_SUCCEEDED(rc)) {
    try {
      Check(rc, doing);
      // SQL_NO_DATA (a prompt that was not shown) counts as a failure too.
      throw Exception(doing + "时出错：数据库驱动程序没有建立连接", ErrorKind::Refused);
    } catch (...) {
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      dbc_ = SQL_NULL_HDBC;
      throw;
    }
  }
  connected_ = true;
}

Dbc::~Dbc() {
  if (dbc_ == SQL_NULL_HDBC) return;
  if (connected_) SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

std::string Dbc::InfoString(SQLUSMALLINT item) const {
  SQLWCHAR buf[256] = {};
  SQLSMALLINT len = 0;
  SQLRETURN rc = SQLGetInfoW(dbc_, item, buf, sizeof buf, &len);
  if (!SQL_SUCCEEDED(rc)) return {};
  const size_t chars = std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)) / 2,
                                        std::size(buf) - 1);
  return FromWide(buf, chars);
}

bool Dbc::Dead() const {
  SQLUINTEGER dead = SQL_CD_FALSE;
  return SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
         dead == SQL_CD_TRUE;
}

void Dbc::BeginBatch(const std::string& doing) {
  Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_AUTOCOMMIT_OFF)),
                          0),
        doing);
  batch_ = true;
}

void Dbc::EndBatch(bool commit, const std::string& doing) {
  if (!batch_) return;
  batch_ = false;
  const SQLRETURN ended = SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK);
  if (commit && !SQL_SUCCEEDED(ended)) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                    reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_AUTOCOMMIT_ON)), 0);
  if (commit) Check(ended, doing);
}

void Dbc::InTransaction(const std::string& doing, const std::function<void()>& body) {
  if (batch_) {
    body();
    return;
  }
  Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_AUTOCOMMIT_OFF)),
                          0),
        doing);
  auto autocommitOn = [&] {
    return SQLSetConnectAttr(
        dbc_, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_AUTOCOMMIT_ON)), 0);
  };
  try {
    body();
    Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), doing);
  } catch (...) {
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    autocommitOn();
    throw;
  }
  Check(autocommitOn(), doing);
}

// --- Stmt -----------------------------------------------------------------

Stmt::Stmt(const Dbc& dbc) : dbc_(&dbc) {
  dbc.Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc.get(), &stmt_), "准备数据库语句");
}

Stmt::~Stmt() {
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

void Stmt::BindParams(const std::vector<Param>& params, const std::string& doing) {
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  paramData_.assign(params.size(), {});
  paramInd_.assign(params.size(), 0);
  streamed_.assign(params.size(), std::nullopt);
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    auto& buf = paramData_[i];
    SQLSMALLINT cType = SQL_C_WCHAR;
    if ((p.streamed || p.streamedSource) && p.kind != Param::Kind::Null) {
      // The value pointer is only the parameter's number, which
      // SQLParamData hands back; the length is the bytes of the C data,
      // for a driver that wants it beforehand (SQL_NEED_LONG_DATA_LEN).
      const bool text = p.kind == Param::Kind::Text;
      cType = text ? SQL_C_WCHAR : SQL_C_BINARY;
      size_t bytes = 0;
      if (p.streamedSource) {
        bytes = static_cast<size_t>(p.streamedSource->Size());
        streamed_[i] = Streamed{p.kind, {}, p.streamedSource};
      } else {
        bytes = text ? base::Utf16Length(*p.streamed) * sizeof(SQLWCHAR) : p.streamed->size();
        streamed_[i] = Streamed{p.kind, *p.streamed};
      }
      paramInd_[i] = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(bytes));
      Check(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType,
                             p.sqlType, p.columnSize, p.decimalDigits,
                             reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(i + 1)), 0,
                             &paramInd_[i]),
            doing);
      continue;
    }
    if (p.kind == Param::Kind::Text) {
      const WString w = ToWide(p.value);
      buf.resize(w.size() * sizeof(SQLWCHAR) + sizeof(SQLWCHAR), 0);
      if (!w.empty()) std::memcpy(buf.data(), w.data(), w.size() * sizeof(SQLWCHAR));
      paramInd_[i] = static_cast<SQLLEN>(w.size() * sizeof(SQLWCHAR));
    } else if (p.kind == Param::Kind::Bytes) {
      cType = SQL_C_BINARY;
      // One byte more than the value, so that an empty value still has a
      // buffer to point at.
      buf.resize(p.value.size() + 1, 0);
      if (!p.value.empty()) std::memcpy(buf.data(), p.value.data(), p.value.size());
      paramInd_[i] = static_cast<SQLLEN>(p.value.size());
    } else {
      buf.resize(2, 0);
      paramInd_[i] = SQL_NULL_DATA;
      cType = p.sqlType == SQL_LONGVARBINARY || p.sqlType == SQL_VARBINARY ||
                      p.sqlType == SQL_BINARY
                  ? SQL_C_BINARY
                  : SQL_C_WCHAR;
    }
    Check(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType,
                           p.sqlType, p.columnSize, p.decimalDigits, buf.data(),
                           static_cast<SQLLEN>(buf.size()), &paramInd_[i]),
          doing);
  }
}

bool Stmt::Execute(const std::string& sql, const std::string& doing) {
  try {
    return ExecuteSteps(sql, doing);
  } catch (const Exception& e) {
    // A driver may only say "unknown error" when the connection broke
    // while the statement was on its way (FreeTDS does).
    if (e.Kind() == ErrorKind::IO || !dbc_->Dead()) throw;
    const std::string prefix = doing + "时出错：";
    const std::string& text = e.Message();
    const std::string reason = text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
    throw Exception(prefix + "与数据库服务器的连接已中断（" + reason + "）", ErrorKind::IO, e.Detail());
  }
}

bool Stmt::ExecuteSteps(const std::string& sql, const std::string& doing) {
  WString w = ToWide(sql);
  SQLRETURN rc = SQLExecDirectW(stmt_, w.data(), static_cast<SQLINTEGER>(w.size()));
  Check(rc, doing);
  if (rc != SQL_NEED_DATA) return rc != SQL_NO_DATA;
  try {
    for (;;) {
      SQLPOINTER token = nullptr;
      rc = Check(SQLParamData(stmt_, &token), doing);
      if (rc != SQL_NEED_DATA) break;
      const auto number = reinterpret_cast<uintptr_t>(token);
      if (number == 0 || number > streamed_.size() || !streamed_[number - 1]) {
        throw Exception(doing + "时出错：数据库驱动程序要求的参数不存在", ErrorKind::Generic);
      }
      PutStreamed(number - 1, doing);
    }
  } catch (...) {
    // Leaves the need-data state, so that the transaction can be rolled
    // back.
    SQLCancel(stmt_);
    throw;
  }
  return rc != SQL_NO_DATA;
}

void Stmt::PutStreamed(size_t index, const std::string& doing) {
  const Streamed& p = *streamed_[index];
  if (p.source && p.source->Size() > 0) {
    // One piece at a time from the source into one buffer.
    const std::uint64_t size = p.source->Size();
    std::vector<char> piece(static_cast<size_t>(std::min<std::uint64_t>(kPutBytes, size)));
    for (std::uint64_t at = 0; at < size;) {
      const size_t n = static_cast<size_t>(std::min<std::uint64_t>(piece.size(), size - at));
      p.source->ReadAt(at, piece.data(), n);
      Check(SQLPutData(stmt_, piece.data(), static_cast<SQLLEN>(n)), doing);
      at += n;
    }
    return;
  }
  if (p.value.empty()) {
    static const char kNothing = 0;
    Check(SQLPutData(stmt_, const_cast<char*>(&kNothing), 0), doing);
    return;
  }
  if (p.kind == Param::Kind::Bytes) {
    for (size_t at = 0; at < p.value.size(); at += kPutBytes) {
      const size_t n = std::min(kPutBytes, p.value.size() - at);
      // SQLPutData does not write through its pointer.
      Check(SQLPutData(stmt_, const_cast<char*>(p.value.data() + at), static_cast<SQLLEN>(n)), doing);
    }
    return;
  }
  WString piece;
  piece.reserve(kPutBytes / sizeof(SQLWCHAR));
  for (size_t at = 0; at < p.value.size();) {
    at = WidePiece(p.value, at, kPutBytes / sizeof(SQLWCHAR), piece);
    Check(SQLPutData(stmt_, piece.data(), static_cast<SQLLEN>(piece.size() * sizeof(SQLWCHAR))), doing);
  }
}

SQLLEN Stmt::RowCount(const std::string& doing) {
  SQLLEN n = -1;
  Check(SQLRowCount(stmt_, &n), doing);
  return n;
}

bool Stmt::Fetch(const std::string& doing) { return Check(SQLFetch(stmt_), doing) != SQL_NO_DATA; }

bool Stmt::MoreResults(const std::string& doing) {
  return Check(SQLMoreResults(stmt_), doing) != SQL_NO_DATA;
}

SQLSMALLINT Stmt::ColumnCount(const std::string& doing) {
  SQLSMALLINT n = 0;
  Check(SQLNumResultCols(stmt_, &n), doing);
  return n;
}

Stmt::ColumnDesc Stmt::Describe(SQLUSMALLINT col, const std::string& doing) {
  SQLWCHAR name[512] = {};
  SQLSMALLINT nameLen = 0, nullable = SQL_NULLABLE_UNKNOWN;
  ColumnDesc d;
  Check(SQLDescribeColW(stmt_, col, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLen,
                        &d.sqlType, &d.size, &d.digits, &nullable),
        doing);
  d.name = FromWide(name, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLen, 0)),
                                           std::size(name) - 1));
  d.nullable = nullable != SQL_NO_NULLS;
  return d;
}

// Both readers call SQLGetData until SQL_NO_DATA. Each answer's indicator
// is the length still to come (or SQL_NO_TOTAL); a piece that held all of it
// completes the value. A driver that answers again after that, or whose
// remaining length does not shrink, would loop for ever: the value then ends
// where it was complete, or the read fails.

std::optional<std::string> Stmt::GetBytes(SQLUSMALLINT col, const std::string& doing) {
  std::string out;
  if (chunk_.empty()) chunk_.resize(kChunkBytes / sizeof(SQLWCHAR));
  const std::span<char> buf(reinterpret_cast<char*>(chunk_.data()), kChunkBytes);
  bool complete = false;
  SQLLEN previous = SQL_NO_TOTAL;
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_BINARY, buf.data(),
                              static_cast<SQLLEN>(buf.size()), &ind);
    if (Check(rc, doing) == SQL_NO_DATA || complete) break;
    if (ind == SQL_NULL_DATA) return std::nullopt;
    if (ind >= 0 && previous >= 0 && ind >= previous) ThrowInconsistent(doing);
    if (previous == SQL_NO_TOTAL && out.empty() && ind > 0 && static_cast<size_t>(ind) > buf.size()) {
      out.reserve(std::min(static_cast<size_t>(ind), kMaxReserve));
    }
    previous = ind;
    const bool fits = ind >= 0 && static_cast<size_t>(ind) <= buf.size();
    out.append(buf.data(), fits ? static_cast<size_t>(ind) : buf.size());
    complete = fits;
  }
  return out;
}

std::optional<std::string> Stmt::GetText(SQLUSMALLINT col, const std::string& doing) {
  WString out;
  constexpr size_t kUnits = kChunkBytes / sizeof(SQLWCHAR);
  if (chunk_.empty()) chunk_.resize(kUnits);
  std::vector<SQLWCHAR>& buf = chunk_;
  const size_t bytes = kChunkBytes;
  bool complete = false;
  SQLLEN previous = SQL_NO_TOTAL;
  for (;;) {
    SQLLEN ind = 0;
    buf[kUnits - 1] = 0xFFFF;  // tells a full piece from one that stopped short
    SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_WCHAR, buf.data(), static_cast<SQLLEN>(bytes), &ind);
    if (Check(rc, doing) == SQL_NO_DATA || complete) break;
    if (ind == SQL_NULL_DATA) return std::nullopt;
    if (ind >= 0 && previous >= 0 && ind >= previous) ThrowInconsistent(doing);
    if (previous == SQL_NO_TOTAL && out.empty() && ind > 0 && static_cast<size_t>(ind) > bytes) {
      out.reserve(std::min(static_cast<size_t>(ind), kMaxReserve) / sizeof(SQLWCHAR));
    }
    previous = ind;
    size_t units;
    if (ind >= 0 && static_cast<size_t>(ind) + sizeof(SQLWCHAR) <= bytes) {
      units = static_cast<size_t>(ind) / sizeof(SQLWCHAR);  // the whole rest fitted
      complete = true;
    } else if (buf[kUnits - 1] == 0) {
      units = kUnits - 1;  // a full piece: everything but the terminator
    } else {
      // A driver that left some room at the end: the piece ends at its
      // terminator.
      units = static_cast<size_t>(std::find(buf.begin(), buf.end(), SQLWCHAR(0)) - buf.begin());
    }
    out.append(buf.data(), units);
  }
  return FromWide(out);
}

void Stmt::CloseCursor() { SQLFreeStmt(stmt_, SQL_CLOSE); }

}  // namespace data::odbc

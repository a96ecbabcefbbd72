/*
 * Turns an MSDASQL string into the request an ODBC connect needs. MsdasqlEntries parses the
 * Extended Properties first and appends the outer keywords after them; MapMsdasqlConnectionString
 * then walks that one list, checks the keywords, writes the values in ODBC form and lets a later
 * entry replace an earlier one. The order of the list therefore decides which value wins. Input
 * that cannot be expressed ends in an InvalidArgument exception.
 */
#include "data/odbc/OdbcConnectionString.h"

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "base/Trim.h"

namespace data::odbc {
namespace {

using base::ErrorKind;
using base::Exception;

bool Same(std::string_view a, std::string_view b) { return ConnectionString::SameKeyword(a, b); }

// The keywords only the OLE DB side reads.
bool IsOleDbOnly(std::string_view key) {
  for (const char* k : {"Provider", "Extended Properties", "Persist Security Info", "Mode", "Prompt",
                        "Connect Timeout", "Connection Timeout", "General Timeout"}) {
    if (Same(key, k)) return true;
  }
  return false;
}

std::string OdbcKeyFor(const std::string& key) {
  static const std::pair<const char*, const char*> kRenamed[] = {
      {"Data Source", "DSN"}, {"User ID", "UID"}, {"Password", "PWD"}, {"Initial Catalog", "DATABASE"}};
  for (const auto& [oleDb, odbc] : kRenamed) {
    if (Same(key, oleDb)) return odbc;
  }
  return key;
}

// A value can be wrapped in braces but a keyword cannot, so one holding a delimiter would shift
// where pieces begin and end.
void CheckKey(const std::string& key) {
  if (key.find_first_of("=;{}") != std::string::npos || key.find('\0') != std::string::npos) {
    throw Exception("连接字符串中有 ODBC 无法接收的关键字（含有“=”、“;”或花括号）",
                    ErrorKind::InvalidArgument);
  }
}

// The value as an ODBC reader takes it back: plain when nothing in it could
// end or change the piece, else in braces.
std::string Written(const std::string& key, const std::string& value) {
  // An empty value is not plain and is written as {}. The casts keep UTF-8 bytes of 128 and up
  // from comparing as negative where char is signed, which would brace such values needlessly.
  const bool plain = !value.empty() && value.find_first_of(";{}") == std::string::npos &&
                     static_cast<unsigned char>(value.front()) > 32 &&
                     static_cast<unsigned char>(value.back()) > 32 && value.find('\0') == std::string::npos;
  if (plain && !ConnectionString::IsPasswordKeyword(key)) return value;
  if (value.find('\0') != std::string::npos) {
    throw Exception("连接字符串中“" + key + "”的值含有零字节，无法传给数据库驱动程序", ErrorKind::InvalidArgument);
  }
  std::string out = "{";
  for (char c : value) {
    // Doubling keeps the reader from taking an inner brace as the end: a}b;c becomes {a}}b;c}.
    if (c == '}') out.push_back('}');
    out.push_back(c);
  }
  out.push_back('}');
  return out;
}


}  // namespace

std::vector<OdbcEntry> ParseOdbcConnectionString(std::string_view text) {
  std::vector<OdbcEntry> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t eq = text.find('=', i);
    const size_t semi = text.find(';', i);
    // In DSN=a;junk;UID=b the piece junk meets its semicolon before the next equals sign and is
    // skipped; otherwise its text would run into the keyword UID.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A piece without '=': nothing to keep.
      if (semi == std::string_view::npos) break;
      i = semi + 1;
      continue;
    }
    OdbcEntry e;
    e.key = base::Trim(text.substr(i, eq - i));
    size_t j = eq + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    if (j < text.size() && text[j] == '{') {
      ++j;
      bool closed = false;
      while (j < text.size()) {
        if (text[j] == '}') {
          if (j + 1 < text.size() && text[j + 1] == '}') {
            e.value.push_back('}');
            j += 2;
            continue;
          }
          ++j;
          closed = true;
          break;
        }
        e.value.push_back(text[j++]);
      }
      if (!closed) {
        throw Exception("ODBC 连接字符串格式错误：花括号没有闭合", ErrorKind::InvalidArgument);
      }
      // Text between the closing brace and the next semicolon is dropped. The search starts past
      // the brace, so a semicolon inside the value does not end the piece.
      const size_t next = text.find(';', j);
      i = next == std::string_view::npos ? text.size() : next + 1;
    } else {
      const size_t next = text.find(';', j);
      e.value = base::Trim(text.substr(j, next == std::string_view::npos ? std::string_view::npos : next - j));
      i = next == std::string_view::npos ? text.size() : next + 1;
    }
    if (!e.key.empty()) out.push_back(std::move(e));
  }
  return out;
}

bool NamesOdbcSource(const std::vector<OdbcEntry>& entries) {
  for (const OdbcEntry& e : entries) {
    if (Same(e.key, "DSN") || Same(e.key, "FILEDSN") || Same(e.key, "Driver")) return true;
  }
  return false;
}

std::vector<OdbcEntry> MsdasqlEntries(const ConnectionString& cs) {
  // These go first so that an outer keyword of the same name comes later and wins when the entries
  // are merged.
  std::vector<OdbcEntry> out = ParseOdbcConnectionString(cs.GetOr("Extended Properties"));
  for (const auto& e : cs.Entries()) {
    if (IsOleDbOnly(e.key)) continue;
    // A value in braces, as an ODBC string has it, stands for what is inside.
    const bool braced = e.value.size() >= 2 && e.value.front() == '{' &&
                        e.value.find('}') == e.value.size() - 1;
    // Braces come off only if the first closing brace is the last character: {PostgreSQL Unicode}
    // loses them, while {a}b} stays as it is and is escaped later as ordinary text.
    out.push_back({OdbcKeyFor(e.key), braced ? e.value.substr(1, e.value.size() - 2) : e.value});
  }
  return out;
}

OdbcConnectRequest MapMsdasqlConnectionString(const ConnectionString& cs) {
  OdbcConnectRequest out;
  std::vector<OdbcEntry> attrs;  // values as they will be written
  std::string dsn, driver, database;
  const std::vector<OdbcEntry> entries = MsdasqlEntries(cs);
  for (const OdbcEntry& e : entries) {
    CheckKey(e.key);
    // Collected without the added braces and doubling, and kept even when a later entry replaces
    // this password.
    if (ConnectionString::IsPasswordKeyword(e.key)) out.secrets.push_back(e.value);
    if (Same(e.key, "DSN") || Same(e.key, "FILEDSN")) dsn = e.value;
    if (Same(e.key, "Driver")) driver = e.value;
    if (Same(e.key, "DATABASE") || Same(e.key, "DB") || Same(e.key, "DBNAME")) database = e.value;
    std::string written = Written(e.key, e.value);
    bool replaced = false;
    // A repeat overwrites in place: Server=a;UID=u;server=b yields Server=b;UID=u; with the first
    // spelling and position kept.
    for (OdbcEntry& a : attrs) {
      if (Same(a.key, e.key)) {
        a.value = std::move(written);
        replaced = true;
        break;
      }
    }
    if (!replaced) attrs.push_back({e.key, std::move(written)});
  }
  if (!NamesOdbcSource(entries)) {
    throw Exception("ODBC 连接字符串没有指定数据源（DSN）或驱动程序（Driver）", ErrorKind::InvalidArgument);
  }
  for (const OdbcEntry& a : attrs) out.connectionString += a.key + "=" + a.value + ";";
  out.shownTarget = "ODBC 数据源“" + base::SanitizeUtf8(dsn.empty() ? driver : dsn) + "”";
  if (!database.empty()) out.shownTarget += "的数据库“" + base::SanitizeUtf8(database) + "”";
  out.loginTimeoutSeconds = LoginTimeoutFrom(cs);
  return out;
}

}  // namespace data::odbc

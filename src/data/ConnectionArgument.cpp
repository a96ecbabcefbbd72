#include "data/ConnectionArgument.h"

#include "base/Exception.h"
#include "base/Trim.h"
#include "data/ConnectionString.h"
#include "data/odbc/OdbcConnectionString.h"

namespace data {
namespace {

using base::ErrorKind;
using base::Exception;

[[noreturn]] void Refuse(const std::string& message) {
  throw Exception(message, ErrorKind::InvalidArgument);
}

}  // namespace

bool ReadsAsConnectionString(std::string_view text) {
  // A path written as one is always a file, whatever ';' and '=' it holds.
  if (text.starts_with("/") || text.starts_with("./") || text.starts_with("../")) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      const std::string key = base::Trim(piece.substr(0, eq));
      if (!key.empty() && key.find_first_of("/\\") == std::string::npos) return true;
    }
    start = end + 1;
  }
  return false;
}

namespace {

// A keyword as a message may show it: only one of the usual shape (letters,
// digits, blanks and a few signs), never anything that could be a value.
std::string ShownKeyword(const std::string& key) {
  bool usual = !key.empty() && key.size() <= 40;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == ':' || c == '_' || c == '.' || c == '-';
    usual = usual && ok;
  }
  return usual ? "“" + key + "”" : "";
}

[[noreturn]] void RefusePassword(const std::string& shownName) {
  Refuse("不能在命令行上写密码（本机的其他用户能看到命令行）：请去掉" + shownName +
         "中的密码（Password、PWD 等关键字），改用环境变量 VARNOOK_PASSWORD，或在终端上按提示输入密码");
}

[[noreturn]] void RefuseRepeated(const std::string& shownName, const std::string& key) {
  Refuse(shownName + "中的关键字" + ShownKeyword(key) + "写了不止一次：每个关键字只能写一次");
}

[[noreturn]] void RefuseSyntax(const std::string& shownName) {
  Refuse(shownName + "的连接字符串格式不对（引号或花括号没有闭合，或引号之后还有别的字符）");
}

// Refuses a password among ODBC entries and, when `once`, a keyword given
// twice.
void CheckOdbcEntries(const std::vector<odbc::OdbcEntry>& entries, const std::string& shownName,
                      bool once) {
  for (const odbc::OdbcEntry& e : entries) {
    if (ConnectionString::IsPasswordKeyword(e.key) && !e.value.empty()) RefusePassword(shownName);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (!ConnectionString::SameKeyword(entries[i].key, entries[j].key)) continue;
      if (ConnectionString::IsPasswordKeyword(entries[i].key)) RefusePassword(shownName);
      if (once) RefuseRepeated(shownName, entries[i].key);
    }
  }
}

std::vector<odbc::OdbcEntry> OdbcEntriesOrRefuse(std::string_view text, const std::string& shownName) {
  try {
    return odbc::ParseOdbcConnectionString(text);
  } catch (const Exception&) {
    RefuseSyntax(shownName);
  }
}

}  // namespace

ConnectionArgument ReadConnectionArgument(std::string_view argument, const std::string& shownName) {
  ConnectionArgument out;
  if (!ReadsAsConnectionString(argument)) {
    if (argument.empty()) Refuse("没有指定数据库文件");
    out.connectionString = DatabaseFileConnectionString(argument);
    out.family = ProviderFamily::DatabaseFile;
    out.isFile = true;
    return out;
  }

  ConnectionString parsed;
  bool parsedByOleDb = true;
  try {
    parsed = ConnectionString::Parse(argument);
  } catch (const Exception&) {
    parsedByOleDb = false;
  }
  if (!parsedByOleDb || !parsed.Get("Provider")) {
    // Not an OLE DB string with a provider: an ODBC string, or nothing known.
    const std::vector<odbc::OdbcEntry> entries = OdbcEntriesOrRefuse(argument, shownName);
    CheckOdbcEntries(entries, shownName, true);
    if (!odbc::NamesOdbcSource(entries)) {
      if (!parsedByOleDb) RefuseSyntax(shownName);
      Refuse(shownName +
             "像是连接字符串，但没有指定数据提供程序（Provider），也不是 ODBC 连接字符串"
             "（DSN=... 或 Driver={...};...）；文件名中有“=”时请写成 ./文件名，或写出以 / 开头的完整路径");
    }
    out.family = ProviderFamily::Odbc;
    out.connectionString = "Provider=MSDASQL;Extended Properties=" + ConnectionString::QuoteValue(argument);
    return out;
  }

  for (const auto& entry : parsed.Entries()) {
    if (ConnectionString::IsPasswordKeyword(entry.key) && !entry.value.empty()) RefusePassword(shownName);
  }
  for (const std::string& key : parsed.RepeatedKeys()) {
    if (ConnectionString::IsPasswordKeyword(key)) RefusePassword(shownName);
  }
  if (!parsed.RepeatedKeys().empty()) RefuseRepeated(shownName, parsed.RepeatedKeys().front());

  out.family = ProviderFamilyOf(parsed.GetOr("Provider"));
  if (out.family == ProviderFamily::Unknown) {
    Refuse(shownName + "中是未知的数据提供程序（Provider），认识的有：" + KnownProviderNames());
  }
  if (out.family == ProviderFamily::Odbc) {
    // The ODBC string it stands for, Extended Properties and keywords
    // together: each keyword once there too.
    OdbcEntriesOrRefuse(parsed.GetOr("Extended Properties"), shownName);
    CheckOdbcEntries(odbc::MsdasqlEntries(parsed), shownName, true);
  } else if (const auto extended = parsed.Get("Extended Properties")) {
    // It may carry a string of its own: no password there either.
    std::vector<odbc::OdbcEntry> inner;
    try {
      inner = odbc::ParseOdbcConnectionString(*extended);
    } catch (const Exception&) {
      // Not in the form of a string of keywords: nothing to look into.
    }
    CheckOdbcEntries(inner, shownName, false);
  }
  out.connectionString = std::string(argument);
  out.isFile = out.family == ProviderFamily::DatabaseFile;
  return out;
}

bool TakesPassword(const ConnectionArgument& argument) {
  return argument.family == ProviderFamily::SqlServer || argument.family == ProviderFamily::Odbc;
}

void AddPassword(ConnectionArgument& argument, const std::string& password) {
  if (argument.family == ProviderFamily::Odbc && password.empty()) return;
  argument.connectionString += ";Password=" + ConnectionString::QuoteValue(password);
}

}  // namespace data

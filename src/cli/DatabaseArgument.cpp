#include "cli/DatabaseArgument.h"

#include "base/Ascii.h"
#include "base/Exception.h"
#include "cli/UsageError.h"
#include "data/ConnectionString.h"

namespace cli {
namespace {

bool IsPasswordKey(std::string_view key) {
  const std::string k = base::AsciiLower(key);
  const std::string_view suffix = "password";
  return k == "pwd" ||
         (k.size() >= suffix.size() && k.compare(k.size() - suffix.size(), suffix.size(), suffix) == 0);
}

bool IsSqlServer(std::string_view provider) {
  const std::string p = base::AsciiLower(provider);
  return p == "sqloledb" || p == "sqloledb.1" || p == "msoledbsql" || p == "sqlncli11";
}

}  // namespace

std::string AccessConnectionString(std::string_view path) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" +
         data::ConnectionString::QuoteValue(path) + ";Mode=Share Deny None;Extended Properties=";
}

DatabaseArgument ResolveDatabaseArgument(std::string_view argument,
                                         const std::optional<std::string>& environmentPassword,
                                         const PasswordPrompt& prompt) {
  size_t start = 0;
  while (start < argument.size() && static_cast<unsigned char>(argument[start]) <= 32) ++start;
  const bool isString = base::AsciiLower(argument.substr(start, 9)) == "provider=";
  DatabaseArgument out;
  if (!isString) {
    if (argument.empty()) throw UsageError("没有指定数据库文件");
    out.connectionString = AccessConnectionString(argument);
    out.isFile = true;
    return out;
  }

  data::ConnectionString parsed;
  try {
    parsed = data::ConnectionString::Parse(argument);
  } catch (const base::Exception&) {
    throw UsageError("连接字符串的格式不对（引号没有闭合）");
  }
  for (const auto& entry : parsed.Entries()) {
    if (IsPasswordKey(entry.key) && !entry.value.empty()) {
      throw UsageError(
          "不能在命令行上写密码（本机的其他用户能看到命令行）：请去掉连接字符串中的“" +
          entry.key + "”，改用环境变量 VARNOOK_PASSWORD，或在终端上按提示输入密码");
    }
  }
  out.connectionString = std::string(argument);
  const std::string provider = parsed.GetOr("Provider");
  if (!IsSqlServer(provider)) {
    // The Jet and ACE providers open a file; any other provider is refused
    // by the data layer with its own message.
    const std::string p = base::AsciiLower(provider);
    out.isFile = p.rfind("microsoft.jet.oledb", 0) == 0 || p.rfind("microsoft.ace.oledb", 0) == 0;
    return out;
  }
  std::optional<std::string> password = environmentPassword;
  if (!password && prompt) password = prompt();
  if (password) {
    out.connectionString += ";Password=" + data::ConnectionString::QuoteValue(*password);
  }
  return out;
}

}  // namespace cli

/*
 * Turns the command line into either a text to print or a database to open. FindEarlyAnswer scans
 * the words for help and version alone and ignores everything else; ReadStartArguments then judges
 * each word strictly. At most one of its three result strings is filled, because both failures
 * return before database is set.
 */
#include "app/StartArguments.h"

#include "base/Exception.h"
#include "data/ConnectionArgument.h"

#include <filesystem>
#include <system_error>

#ifndef VARNOOK_VERSION
#define VARNOOK_VERSION "0.1.0"
#endif

namespace app {

// The first match wins: "--version --help" answers Version.
EarlyAnswer FindEarlyAnswer(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "--") break;
    if (word == "--help" || word == "-h") return EarlyAnswer::Help;
    if (word == "--version") return EarlyAnswer::Version;
  }
  return EarlyAnswer::None;
}

std::string StartHelpText() {
  return "用法：varnook [数据库文件 | 连接字符串]\n"
         "      varnook --help | --version\n"
         "\n"
         "查看数据库二进制字段中的内容的窗口程序。给出数据库文件（Access 的 .mdb、.accdb\n"
         "文件或 SQLite 文件）时，启动后就像在“连接数据库”对话框的 Access 页上选中这个\n"
         "文件并按“确定”一样打开它。也可以给出和 varnook-cli 一样的整个连接字符串：\n"
         "  \"Provider=SQLOLEDB.1;Data Source=服务器;Initial Catalog=数据库;User ID=用户\"\n"
         "  \"Provider=MSDASQL;DSN=数据源\"、\"DSN=数据源;UID=用户\"、\"Driver={驱动程序};...\"\n"
         "连接需要密码时（SQL Server、ODBC）会弹出对话框询问；密码不能写在命令行上（本机\n"
         "的其他用户能看到命令行），写了的连接字符串不会被使用。文件名中有“=”时请写成\n"
         "./文件名。已经有一个 Varnook 在运行时，文件或连接字符串交给那个窗口打开（密码\n"
         "在那个窗口里询问），它来到最前面。\n"
         "\n"
         "选项：\n"
         "  --help     显示本帮助\n"
         "  --version  显示版本\n"
         "  --         之后的参数不再当作选项\n"
         "\n"
         "没有窗口的命令行程序是 varnook-cli（varnook-cli --help）。\n";
}

// The pieces are joined as adjacent literals, so VARNOOK_VERSION must be defined as a quoted
// string.
std::string StartVersionText() { return "varnook " VARNOOK_VERSION "\n"; }

std::string AbsoluteDatabaseArgument(const std::string& argument) {
  if (argument.empty() || data::ReadsAsConnectionString(argument)) return argument;
  std::error_code ec;
  // The error_code overload reports failure without throwing, and the argument is then passed on
  // as typed. The file need not exist: "a.mdb" read in /data becomes "/data/a.mdb".
  const std::filesystem::path absolute = std::filesystem::absolute(argument, ec);
  return ec ? argument : absolute.string();
}

StartArguments ReadStartArguments(const std::vector<std::string>& words) {
  StartArguments out;
  bool optionsEnded = false;
  std::string database;
  int databases = 0;
  for (const std::string& word : words) {
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is too short to be an option and counts as the database name.
    if (!optionsEnded && word.size() > 1 && word[0] == '-') {
      out.error = "未知的选项“" + word + "”";
      return out;
    }
    // Empty words are skipped before counting, so they neither name a database nor use up the
    // single place for one.
    if (word.empty()) continue;
    if (++databases > 1) {
      out.error = "只能给出一个数据库文件";
      return out;
    }
    database = word;
  }
  if (data::ReadsAsConnectionString(database)) {
    try {
      // Called only for the exception it may throw; its result is dropped and the string travels
      // on as written.
      data::ReadConnectionArgument(database, kDatabaseArgumentName);
    } catch (const base::Exception& e) {
      out.refusal = e.Message();
      return out;
    }
  }
  out.database = AbsoluteDatabaseArgument(database);
  return out;
}

}  // namespace app

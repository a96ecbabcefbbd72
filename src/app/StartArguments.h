// What the window program makes of its command line.
//
//   varnook [--help | --version] [--] [DATABASE]
//
// --help (or -h) and --version are answered on the terminal, before any
// window or display is needed; they are looked for up to a "--", so that
// "varnook -- --help" names a database called "--help". DATABASE is a
// database file, opened at start as the connection dialog's Access page
// opens a chosen file, or a whole connection string as varnook-cli takes one
// (data::ReadConnectionArgument: SQL Server, the OLE DB provider for ODBC, a
// bare ODBC string), opened as the SQL Server page's OK opens its string
// (StartDatabase). Qt's own options (-platform,
// -style ...) are taken off by the application object before the rest is
// read, so ReadStartArguments gets what is left; any other word that starts
// with "-", or a second DATABASE, is a usage error.
//
// A relative DATABASE file is made absolute against the working directory
// of the process that reads it: a running copy that is handed the name has a
// working directory of its own. A connection string is checked here, before
// it can be handed to a running copy: one that ReadConnectionArgument
// refuses (a password in it, above all) is dropped, and its message, which
// names the argument's place and never its text, is kept for the standard
// error box. Pure apart from reading the working directory.
#pragma once

#include <string>
#include <vector>

namespace app {

enum class EarlyAnswer { None, Help, Version };

// Whether the words (argv without argv[0]) ask for help or the version.
EarlyAnswer FindEarlyAnswer(const std::vector<std::string>& words);

// The texts of those answers, each ending with a newline.
std::string StartHelpText();
std::string StartVersionText();

// How messages name the window's database argument.
inline constexpr const char* kDatabaseArgumentName = "命令行上的数据库参数";

struct StartArguments {
  std::string database;  // an absolute file, a connection string, or "" for none
  std::string error;     // a usage error in the program's words, or ""
  std::string refusal;   // why a connection string was refused, or ""
};

StartArguments ReadStartArguments(const std::vector<std::string>& words);

// A database argument as the running program takes it: a file's path made
// absolute, a connection string as it is written.
std::string AbsoluteDatabaseArgument(const std::string& argument);

}  // namespace app

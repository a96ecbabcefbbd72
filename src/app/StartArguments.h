// What the window program makes of its command line.
//
//   varnook [--help | --version] [--] [DATABASE]
//
// --help (or -h) and --version are answered on the terminal, before any
// window or display is needed; they are looked for up to a "--", so that
// "varnook -- --help" names a database called "--help". DATABASE is a
// database file, opened at start as the connection dialog's Access page
// opens a chosen file (StartDatabase). Qt's own options (-platform,
// -style ...) are taken off by the application object before the rest is
// read, so ReadStartArguments gets what is left; any other word that starts
// with "-", or a second DATABASE, is a usage error.
//
// A relative DATABASE is made absolute against the working directory of the
// process that reads it: a running copy that is handed the name has a
// working directory of its own. Pure apart from reading the working
// directory.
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

struct StartArguments {
  std::string database;  // absolute, or "" for none
  std::string error;     // a usage error in the program's words, or ""
};

StartArguments ReadStartArguments(const std::vector<std::string>& words);

// A database argument as the running program takes it: a path made
// absolute (the one place where a later kind of argument would be told
// apart from a file).
std::string AbsoluteDatabasePath(const std::string& argument);

}  // namespace app

// The DATABASE argument of the commands: a database file, or a whole
// connection string (an OLE DB one as the connection dialog composes it, or
// an ODBC one), told apart and checked by data::ReadConnectionArgument
// (ConnectionArgument.h): no password in it in any spelling, no keyword
// twice, a provider the data layer knows; a refusal is a UsageError whose
// text names the argument and never holds any of it.
//
// A password never comes from the command line, which other users of the
// machine can read. For a SQL Server or ODBC connection string the password
// is the one from the environment (Password.h) or, without one, asked for
// on the terminal when standard input is one; it is added to the string the
// program keeps and is never shown. Pure apart from the prompt.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

struct DatabaseArgument {
  std::string connectionString;  // may hold a password: never shown
  bool isFile = false;           // a database file (or a Jet/ACE string naming one)
};

using PasswordPrompt = std::function<std::optional<std::string>()>;

DatabaseArgument ResolveDatabaseArgument(std::string_view argument,
                                         const std::optional<std::string>& environmentPassword,
                                         const PasswordPrompt& prompt);

}  // namespace cli

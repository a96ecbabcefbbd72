// The DATABASE argument of the commands: a database file, or a whole
// connection string as the connection dialog composes it.
//
// An argument that begins with "Provider=" (any case, blanks before it
// allowed) is a connection string; anything else names a file (write
// ./Provider=x for a file of that name), which becomes the connection string
// the dialog composes for an Access file (the data layer then opens an
// Access or a SQLite file by its first bytes), the path quoted so that any
// path reads back as itself.
//
// A password never comes from the command line, which other users of the
// machine can read: a connection string with a non-empty Password (or PWD,
// or any keyword ending in "Password") is a UsageError, whose text never
// holds the value. For a SQL Server connection string the password is the
// one from the environment (Password.h) or, without one, asked for on the
// terminal when standard input is one; it is added to the string the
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

// The connection string the dialog composes for a database file.
std::string AccessConnectionString(std::string_view path);

}  // namespace cli

/*
 * Checks the DATABASE word and adds a password only to connections that take one. A refusal by the
 * data layer becomes a usage error, so Main returns 2 instead of 1.
 */
#include "cli/DatabaseArgument.h"

#include "base/Exception.h"
#include "cli/UsageError.h"
#include "data/ConnectionArgument.h"

namespace cli {

DatabaseArgument ResolveDatabaseArgument(std::string_view argument,
                                         const std::optional<std::string>& environmentPassword,
                                         const PasswordPrompt& prompt) {
  data::ConnectionArgument read;
  try {
    read = data::ReadConnectionArgument(argument, "DATABASE 参数");
  } catch (const base::Exception& e) {
    throw UsageError(e.Message());
  }
  if (data::TakesPassword(read)) {
    std::optional<std::string> password = environmentPassword;
    // An environment password that is set but empty still counts, so nothing is asked.
    if (!password && prompt) password = prompt();
    if (password) data::AddPassword(read, *password);
  }
  return DatabaseArgument{std::move(read.connectionString), read.isFile};
}

}  // namespace cli

/*
 * Builds the sample database's path from XDG_DATA_HOME, else HOME, else the working directory; an
 * empty variable counts as unset.
 */
#include "platform/SampleDatabase.h"

#include <cstdlib>

namespace platform {

std::string SampleDatabasePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && *data) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/varnook/sample.sqlite";
}

}  // namespace platform

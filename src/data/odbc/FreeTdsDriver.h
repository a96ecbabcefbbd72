// Finding the FreeTDS ODBC driver on this machine.
//
// The driver registered in odbcinst whose library is FreeTDS's libtdsodbc.so
// (Debian's tdsodbc registers it as "FreeTDS" unless the administrator said
// no) is named by its registered name. Without a registration the library is
// looked for beside the ODBC driver manager in use, in the "odbc" folder
// where Debian installs drivers for this architecture, and named by its path.
// Returns "" when the driver is not installed.
#pragma once

#include <string>

#include "data/odbc/OdbcApi.h"

namespace data::odbc {

std::string FindFreeTdsDriver(const Environment& env);

}  // namespace data::odbc

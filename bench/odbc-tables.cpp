// Lists the tables of a database through the ODBC provider's generic path
// (any ODBC driver), one name a line: the listing of the ODBC provider for
// the comparison with sqlite3 (cli-tables).
//   odbc_tables 'Driver=SQLite3;Database=FILE;'
#include <cstdio>
#include <exception>

#include "data/odbc/OdbcProvider.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: odbc_tables ODBC-CONNECTION-STRING\n");
    return 2;
  }
  try {
    auto provider = data::odbc::OpenOdbc(argv[1]);
    for (const auto& name : provider->TableNames()) std::printf("%s\n", name.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "odbc_tables: %s\n", e.what());
    return 1;
  }
  return 0;
}

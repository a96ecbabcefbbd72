// The sqlite provider: a SQLite database file through libsqlite3.
#pragma once

#include <memory>
#include <string>

#include "data/Provider.h"

namespace data::sqlite {

// Opens the database file (which must exist and be a SQLite file). Throws
// base::Exception naming the file when it cannot be opened.
std::unique_ptr<Provider> OpenSqliteDatabase(const std::string& path);

}  // namespace data::sqlite

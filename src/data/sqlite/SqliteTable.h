// A table or view of an open SQLite database as a snapshot of row locators
// (see SqliteProvider.h for what it guarantees).
#pragma once

#include <memory>
#include <string>

#include "data/Provider.h"
#include "data/sqlite/SqliteHandle.h"

namespace data::sqlite {

// `name` is the table's name as the schema spells it; `isView` and
// `withoutRowid` say how its rows are located. Reads the locators of the
// selected rows now; throws base::Exception when that fails.
std::unique_ptr<TableSource> OpenSqliteTable(DbPtr db, std::string name, bool isView,
                                             bool withoutRowid, const RowSelection& rows);

}  // namespace data::sqlite

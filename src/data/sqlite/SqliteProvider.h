// The sqlite provider: a SQLite database file through libsqlite3.
//
// What it guarantees:
//  - The file is opened read-write without creating anything (read-only when
//    the file is write-protected); a file name is never taken for a URI.
//    Cell sizes are checked against their pages and the connection refuses
//    writes that could damage the schema, so a damaged page or a value over
//    SQLite's length limit is a base::Exception (kinds Corrupt, Range), never
//    a crash or wrong bytes.
//  - Tables and views are listed in the order the schema holds them; SQLite's
//    own tables and the shadow tables of virtual tables are left out.
//  - A table opens as a snapshot: the row locators (rowid, the primary key
//    of a WITHOUT ROWID table, the position in a view) and the small values.
//    BLOB and TEXT columns are long: read by locator when asked (a TEXT
//    column keeps a short preview for the grid). Only a walk at machine speed
//    reads a bounded batch of the next rows ahead (at most 256 rows / 1 MiB,
//    dropped after 100 ms), so memory does not grow with the table.
//  - Update and Insert run in one write transaction each (parameterised SQL,
//    identifiers quoted): on any failure the stored row is as it was. A view,
//    or a table whose rowid names are all taken by columns, is read-only.
//    Another program's lock makes a write wait up to 2 s, then fail clearly.
//  - The column type mapping is the table at the top of SqliteProvider.cpp.
// The provider and its snapshots share the database handle; a snapshot stays
// usable after its provider is gone. One thread at a time.
#pragma once

#include <memory>
#include <string>

#include "data/Provider.h"

namespace data::sqlite {

// Opens the database file (which must exist and be a SQLite file). Throws
// base::Exception naming the file when it cannot be opened.
std::unique_ptr<Provider> OpenSqliteDatabase(const std::string& path);

}  // namespace data::sqlite

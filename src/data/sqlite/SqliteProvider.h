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
//  - A table opens as a snapshot of row locators alone (the rowids, kept as
//    runs of consecutive numbers where they have few gaps, else 8 bytes a
//    row; the primary key of a WITHOUT ROWID table: one integer as such,
//    any other as a 64-bit hash a row and every 32nd key whole, a row found
//    again by reading its stretch of keys in key order, see SqliteKeyRange.h;
//    a view's row count, its rows found by position), read by a query that
//    reads no other column. The small values and a TEXT column's short preview for
//    the grid are read by locator when shown, a block of 64 rows at a time.
//    BLOB and TEXT columns are long: read by locator when asked. Only a walk
//    at machine speed reads a bounded batch of the next rows ahead (at most
//    256 rows / 1 MiB of values, or 4,096 sizes, dropped after 100 ms; a
//    blob over 1 MiB is never read ahead but alone, when it is current, so
//    a walk holds at most one large value), so
//    memory does not grow with the table beyond the locators; a table whose
//    locators would pass the snapshot's memory limit (base/MemoryLimit.h) is
//    refused at open.
//  - One record without the snapshot (Provider::OpenRows): by position in
//    the snapshot's order with LIMIT 1 OFFSET (the database stops there), by
//    a field's text with the text as a bound parameter.
//  - Update and Insert run in one write transaction each (parameterised SQL,
//    identifiers quoted): on any failure the stored row is as it was. A view,
//    or a table whose rowid names are all taken by columns, is read-only.
//    Another program's lock makes a write wait up to 2 s, then fail clearly.
//  - The column type mapping is the table in SqliteTypes.h.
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

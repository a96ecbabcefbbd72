// The snapshot of one table of an ODBC data source.
//
// Opening reads, in key order, every row's key alone (the other short
// values are read by key when a cell is asked for, a block of rows at a
// time); a table without a key keeps every row's short values (everything
// but the long columns), which is what finds its rows again. A selection of
// rows reads only those, whole (see Load). A row is found again by its key (the primary key, else a
// unique index); in a table without one, by all of its comparable values
// (see OdbcTypes.h), and then a read or a change must match exactly one row,
// or it is refused (a change is rolled back). Long values are read for one
// row at a time, in chunks, when asked for.
//
// Update and Insert run in a transaction of their own and re-read the row's
// short values before committing, so the snapshot shows what the database
// holds; any failure rolls back and leaves the snapshot as it was. Every
// value travels as a bound parameter; identifiers are quoted.
//
// The table shares the provider's session and may outlive the provider.
#pragma once

#include <memory>

#include "data/Provider.h"
#include "data/odbc/OdbcCatalog.h"

namespace data::odbc {

// Opens the rows of the table that `rows` selects (all: the snapshot).
// Throws base::Exception when the table cannot be read.
std::unique_ptr<TableSource> OpenOdbcTable(SessionPtr session, const TableRef& table,
                                           const RowSelection& rows = RowSelection{});

}  // namespace data::odbc

// Writing a large value into a SQLite row in pieces, so that a value of
// hundreds of megabytes goes from its file to the database without being
// held whole: the row is written with a zero-filled value of the right
// length (zeroblob), and then its bytes are written over it through the
// incremental blob interface, a piece at a time, inside the write's own
// transaction, so that a failure anywhere rolls back to the old value.
//
// The zero-filled value is what the row holds while the statement runs, so
// whatever in the schema looks at a column's value as it is written would
// see zeros: a trigger, a CHECK constraint, a generated column, an index on
// the column or on an expression, a partial index, a foreign key. A column
// of a table with any of these is written whole instead (as is every column
// of a WITHOUT ROWID table, which has no incremental blob interface).
#pragma once

#include <cstdint>
#include <string>

#include "base/ByteSource.h"
#include "data/sqlite/SqliteHandle.h"

namespace data::sqlite {

// How much of a value is read and written at a time.
inline constexpr size_t kBlobPieceBytes = 1 << 20;

// Whether column `column` of rowid table `table` (in "main") can be written
// in pieces: nothing in the schema reads the value as it is written (see
// above). Reads the schema now; throws as Stmt does.
bool CanWriteInPieces(const Db& db, const std::string& table, const std::string& column,
                      const std::string& doing);

// Writes the source's bytes over the zero-filled value of that length that
// the row `rowid` already holds (inside the caller's write transaction).
// Throws base::Exception when the database or the source fails; the caller's
// transaction then rolls back.
void WriteBlobInPieces(const Db& db, const std::string& table, const std::string& column,
                       std::int64_t rowid, const base::ByteSource& source, const std::string& doing);

}  // namespace data::sqlite

// Writing long values (OLE Object and Memo) into Access files.
//
// libmdb reads Access files but cannot write long values, so this is our own
// page-level writer. It changes one row of one table at a time, and only the
// long-value columns of that row.
//
// Guarantees:
//  - Atomic: every page a reader can reach is journalled (its old and new
//    images written to the rollback journal beside the database,
//    "<file>.varnook-journal", and flushed) before it is changed; the new
//    value's pages go first into pages nobody reaches yet and are flushed
//    before the row's pointer and the usage maps change, and the old value's
//    rows go last (JetWriterTransaction.h, its invariants). A failure or a
//    crash at any point leaves a file that Access and libmdb read as holding
//    the old values or the new ones (mdb-export reads one or the other even
//    before the journal is rolled back; a row that must move to another page
//    is listed twice for the moment between two page writes). A journal left
//    behind by a crash is rolled back by RecoverJournalIfPresent, which every
//    reader of ours calls first (the writer calls it too), and only into the
//    file it was written for (Journal.h).
//  - Refusals change nothing: an encrypted or password-protected file, an
//    unknown format, an Access lock file (.ldb / .laccdb) showing another
//    program has the database open, another process holding our lock, a column
//    that is part of an index, text the column's encoding cannot hold, or
//    pages that are not as the format says. Each throws base::Exception with a
//    Chinese message (kinds Refused, Unsupported, Corrupt, InvalidArgument,
//    NotFound, IO); the file is untouched.
//  - While writing, the file is held under the writer's advisory lock
//    (JetFileLock.h); a second writer is refused at once, never made to wait;
//    readers of ours still reading are waited for a short time.
//  - Space: new long-value pages come from the column's free-space map, then
//    from pages the global map calls free, then from the end of the file; the
//    old value's rows are deleted as Access deletes them and their pages
//    reused by later writes. A file whose usage maps cannot grow to cover the
//    pages a value needs is refused (Refused).
//
// Values: raw bytes for an OLE Object column and UTF-8 text for a Memo column
// (as the data layer hands values to providers), given as a byte source or
// as a string; an empty optional (and no source) stores a database null. An
// OLE value is read from its source (or the caller's string) a bounded piece
// at a time while its pages are written, never held whole or copied: memory
// stays a small constant whatever the value's size. Memo text is converted
// to the column's encoding whole. A source that fails part-way (the file
// behind it changed) makes the write fail with its error, the database as it
// was.
//
// Threading: call from one thread at a time per file. Other readers of the
// file must read its pages again after a write (a snapshot taken before it
// still holds the old small values until it is refreshed).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ByteSource.h"
#include "data/jet/pages/JetRowAddress.h"

namespace data::jet {

// Rows are named by JetRowAddress. The writer accepts a row's home slot
// (where a table scan lists it; for a row Access moved to another page, the
// lookup row that points at the moved copy) or the moved copy itself, and
// always answers with the home slot, which does not change when a row moves
// (the rule of JetTableSource.h).

// A new value for one long-value column, by the column's number in the
// table definition (JetColumnDef::number), as the catalogue identifies it.
// When `source` is set it is the new value (raw bytes for an OLE Object
// column, UTF-8 text for a Memo) and `value` is not used; it is read while
// the change is written, and must not change until the call returns.
struct LongValueColumnChange {
  std::uint16_t column = 0;
  std::optional<std::string> value;
  std::shared_ptr<const base::ByteSource> source;
};

// The same by column name (UTF-8, compared without regard to ASCII case), for
// callers that start from a name (tests, benchmarks).
struct LongValueChange {
  std::string column;
  std::optional<std::string> value;
};

// Replaces the long values (OLE/Memo) of the given columns of one row of the
// table whose definition starts at `tdefPage`, all in one atomic write. The
// table and columns are taken as the catalogue identifies them, never looked
// up again by name (a name another decoder could read differently). Returns
// the row's home slot (the same as `row` unless `row` named a moved copy). A
// row that no longer fits its page moves to another page of the table and
// leaves a lookup row in its home slot. Throws as described above; on a
// throw the file is as it was.
JetRowAddress ReplaceLongValues(const std::string& path, std::uint32_t tdefPage, JetRowAddress row,
                                const std::vector<LongValueColumnChange>& changes);

// Inserts a new row holding these long values and the table's defaults in
// every other column (null where the table has no default). Refused
// (ErrorKind::Refused, nothing changed) for a table with an index or an
// AutoNumber column, or a required column without a default.
// Returns the new row's slot.
JetRowAddress InsertRowWithLongValues(const std::string& path, std::uint32_t tdefPage,
                                      const std::vector<LongValueColumnChange>& values);

// The forms by table and column name, looked up in the catalogue.
JetRowAddress ReplaceLongValues(const std::string& path, const std::string& table,
                                JetRowAddress row,
                                const std::vector<LongValueChange>& changes);

// The one-column form of ReplaceLongValues.
JetRowAddress ReplaceLongValue(const std::string& path, const std::string& table,
                               JetRowAddress row, const std::string& column,
                               const std::optional<std::string>& value);

JetRowAddress InsertRowWithLongValues(const std::string& path, const std::string& table,
                                      const std::vector<LongValueChange>& values);

// Refuses, as ReplaceLongValues would, what would make a change of these
// columns of any row fail whatever the values: the file (encrypted, unknown
// format, open in Access, locked by another writer), a column that is not a
// long value or is part of an index. Writes nothing (a journal left by an
// interrupted write is rolled back first, as every opener does).
void CheckLongValuesWritable(const std::string& path, std::uint32_t tdefPage,
                             const std::vector<std::uint16_t>& columns);

// Rolls back a journal left by an interrupted write, if there is one; does
// nothing when there is none. Call before reading the file. Throws
// base::Exception(IO / Refused) when a journal exists but cannot be rolled
// back (read-only file, locked by another process) or does not belong to the
// file (Journal.h); the file is then not safe to read.
void RecoverJournalIfPresent(const std::string& path);

// The journal's file name for a database file.
std::string JournalPathFor(const std::string& path);

}  // namespace data::jet

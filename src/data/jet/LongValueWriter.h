// Writing long values (OLE Object and Memo) into Access files.
//
// libmdb reads Access files but cannot write long values, so this is our own
// page-level writer. It changes one row of one table at a time, and only the
// long-value columns of that row.
//
// Guarantees:
//  - Atomic: every page is journalled (its old image written to the rollback
//    journal beside the database, "<file>.varnook-journal", and flushed) before
//    it is changed; the database is flushed before the journal is deleted. A
//    failure or a crash at any point leaves either the old values or the new
//    ones, and a file that Access and libmdb read. A journal left behind by a
//    crash is rolled back by RecoverJournalIfPresent, which every opener of the
//    file calls first (the writer calls it too).
//  - Refusals change nothing: an encrypted or password-protected file, an
//    unknown format, an Access lock file (.ldb / .laccdb) showing another
//    program has the database open, another process holding our lock, a column
//    that is part of an index, text the column's encoding cannot hold, or
//    pages that are not as the format says. Each throws base::Exception with a
//    Chinese message (kinds Refused, Unsupported, Corrupt, InvalidArgument,
//    NotFound, IO); the file is untouched.
//  - While writing, the file is held under an exclusive advisory lock
//    (fcntl F_OFD_SETLK on the whole file); a second writer is refused at
//    once, never made to wait.
//  - Space: new long-value pages come from the column's free-space map, then
//    from pages the global map calls free, then from the end of the file; the
//    old value's rows are deleted as Access deletes them and their pages
//    reused by later writes. A file whose usage maps cannot grow to cover the
//    pages a value needs is refused (Refused).
//
// Values: a Value is raw bytes for an OLE Object column and UTF-8 text for a
// Memo column (as the data layer hands values to providers); an empty
// optional stores a database null.
//
// Threading: call from one thread at a time per file. Other readers of the
// file must read its pages again after a write (a snapshot taken before it
// still holds the old small values until it is refreshed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace data::jet {

// Where a row lives: its data page and its row number on that page's offset
// table. The writer accepts a row's home slot (where a table scan lists it;
// for a row Access moved to another page, the lookup row that points at the
// moved copy) or the moved copy itself, and always answers with the home
// slot, which does not change when a row moves (JetRowLocator's rule).
struct JetRowAddress {
  std::uint32_t page = 0;
  std::uint16_t row = 0;
  friend bool operator==(const JetRowAddress&, const JetRowAddress&) = default;
};

// A new value for one long-value column, by column name (UTF-8, compared
// without regard to ASCII case).
struct LongValueChange {
  std::string column;
  std::optional<std::string> value;
};

// Replaces the long values (OLE/Memo) of the named columns of one row, all in
// one atomic write. Returns the row's home slot (the same as `row` unless
// `row` named a moved copy). A row that no longer fits its page moves to
// another page of the table and leaves a lookup row in its home slot.
// Throws as described above; on a throw the file is as it was.
JetRowAddress ReplaceLongValues(const std::string& path, const std::string& table,
                                JetRowAddress row,
                                const std::vector<LongValueChange>& changes);

// The one-column form of ReplaceLongValues.
JetRowAddress ReplaceLongValue(const std::string& path, const std::string& table,
                               JetRowAddress row, const std::string& column,
                               const std::optional<std::string>& value);

// Inserts a new row holding these long values and the table's defaults in
// every other column (null where the table has no default). Refused
// (ErrorKind::Refused, nothing changed) for a table with an index or an
// AutoNumber column, or a required column without a default.
// Returns the new row's slot.
JetRowAddress InsertRowWithLongValues(const std::string& path, const std::string& table,
                                      const std::vector<LongValueChange>& values);

// Refuses, as ReplaceLongValues would, what would make a change of these
// columns of any row fail whatever the values: the file (encrypted, unknown
// format, open in Access, locked by another writer), a column that is not a
// long value or is part of an index. Writes nothing (a journal left by an
// interrupted write is rolled back first, as every opener does).
void CheckLongValuesWritable(const std::string& path, const std::string& table,
                             const std::vector<std::string>& columns);

// Rolls back a journal left by an interrupted write, if there is one; does
// nothing when there is none. Call before reading the file. Throws
// base::Exception(IO / Refused) when a journal exists but cannot be rolled
// back (read-only file, locked by another process); the file is then not
// safe to read.
void RecoverJournalIfPresent(const std::string& path);

// The journal's file name for a database file.
std::string JournalPathFor(const std::string& path);

}  // namespace data::jet

#include "data/sqlite/SqliteBlobWrite.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace data::sqlite {
namespace {

// Closes the handle on every way out; a close that fails after the pieces
// were written is reported by Close().
class BlobHandle {
 public:
  ~BlobHandle() {
    if (handle_) sqlite3_blob_close(handle_);
  }
  sqlite3_blob** Out() { return &handle_; }
  sqlite3_blob* get() const { return handle_; }
  int Close() {
    sqlite3_blob* h = handle_;
    handle_ = nullptr;
    return sqlite3_blob_close(h);
  }

 private:
  sqlite3_blob* handle_ = nullptr;
};

}  // namespace

bool CanWriteInPieces(const Db& db, const std::string& table, const std::string& column,
                      const std::string& doing) {
  // Each count is of something that would see the zero-filled value. The
  // CHECK test looks for the word anywhere in the table's definition, so a
  // column named "checked" also makes the value go whole: safe, only slower.
  static const char* const kSeen =
      "SELECT (SELECT count(*) FROM \"main\".sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 "
      "COLLATE NOCASE)"
      " + (SELECT count(*) FROM \"main\".sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE "
      "AND sql LIKE '%check%')"
      " + (SELECT count(*) FROM pragma_table_xinfo(?1, 'main') WHERE hidden IN (2, 3))"
      " + (SELECT count(*) FROM pragma_index_list(?1, 'main') AS il WHERE il.partial OR EXISTS "
      "(SELECT 1 FROM pragma_index_xinfo(il.name, 'main') AS ix WHERE ix.key AND (ix.cid = -2 OR "
      "ix.name = ?2 COLLATE NOCASE)))"
      " + (SELECT count(*) FROM pragma_foreign_key_list(?1, 'main') WHERE \"from\" = ?2 COLLATE NOCASE)";
  Stmt st(db, kSeen, doing);
  sqlite3_bind_text(st.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st.get(), 2, column.data(), static_cast<int>(column.size()), SQLITE_TRANSIENT);
  st.Step(doing);
  return sqlite3_column_int64(st.get(), 0) == 0;
}

void WriteBlobInPieces(const Db& db, const std::string& table, const std::string& column,
                       std::int64_t rowid, const base::ByteSource& source, const std::string& doing) {
  const std::uint64_t size = source.Size();
  if (size == 0) return;
  // The zero-filled value was bound with this length, which SQLite's limit
  // (at most 2^31 - 1) admitted.
  if (size > static_cast<std::uint64_t>(INT_MAX)) Fail(db, SQLITE_TOOBIG, doing);
  BlobHandle blob;
  if (const int rc = sqlite3_blob_open(db.handle, "main", table.c_str(), column.c_str(), rowid, 1, blob.Out());
      rc != SQLITE_OK) {
    Fail(db, rc, doing);
  }
  const size_t piece = static_cast<size_t>(std::min<std::uint64_t>(kBlobPieceBytes, size));
  std::unique_ptr<char[]> buffer(new char[piece]);
  for (std::uint64_t at = 0; at < size;) {
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(piece, size - at));
    source.ReadAt(at, buffer.get(), n);
    if (const int rc = sqlite3_blob_write(blob.get(), buffer.get(), static_cast<int>(n), static_cast<int>(at));
        rc != SQLITE_OK) {
      Fail(db, rc, doing);
    }
    at += n;
  }
  if (const int rc = blob.Close(); rc != SQLITE_OK) Fail(db, rc, doing);
}

}  // namespace data::sqlite

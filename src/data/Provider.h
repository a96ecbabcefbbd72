// What a database provider gives the data-access layer.
//
// Connection picks a provider by the connection string and talks to it only
// through these two interfaces; Table and Field build the dataset rules on
// top. A provider never sees the dataset's flags, edit state or callbacks.
//
// Values: a Value's bytes are raw for columns whose type IsRawBytesType()
// (blobs, binary columns) and UTF-8 text for every other type (numbers and
// dates in their display form, Memo and text columns as text). A provider
// converts its own encodings (UTF-16, a code page) at this boundary.
//
// New values reach a provider as PendingValue: bytes or a null as above, or,
// for a raw column only, a byte source (a file the operator chose) that the
// provider reads while it writes. A provider that can write a value in
// pieces reads the source in pieces; any other reads it whole with
// base::ReadAllBytes. A source that fails on the way (its file changed)
// throws base::Exception, and the write fails as any other: the stored row
// stays as it was.
//
// Threading: a provider and its table sources are used from one thread at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Ascii.h"
#include "base/ByteSource.h"
#include "data/FieldType.h"

namespace data {

// One stored value. An empty optional is a database null.
using Value = std::optional<std::string>;

struct ColumnInfo {
  std::string name;  // UTF-8
  TFieldType type = TFieldType::ftUnknown;
  // A long value (blob or memo) is not kept in the snapshot: the provider
  // reads it on demand with LongValue() for the current row only.
  bool isLong = false;
};

// A new value as a write takes it: a Value, or the bytes of a source that
// are read only while the value is written. Copies share the source.
class PendingValue {
 public:
  PendingValue() = default;
  PendingValue(Value value) : value_(std::move(value)) {}
  PendingValue(std::string bytes) : value_(std::move(bytes)) {}
  PendingValue(std::nullopt_t) {}
  // REQUIRES: source (not null).
  explicit PendingValue(std::shared_ptr<const base::ByteSource> source) : source_(std::move(source)) {}

  bool IsNull() const { return !source_ && !value_; }
  // The source, or null when the value is held (or is a null).
  const std::shared_ptr<const base::ByteSource>& Source() const { return source_; }
  // The held value; a null when the value is a source.
  const Value& Held() const { return value_; }
  // The value's length in bytes (0 for a null), without reading a source.
  std::uint64_t Size() const { return source_ ? source_->Size() : value_ ? value_->size() : 0; }
  // The value whole: the held one, or the source read whole into `storage`
  // (which then holds it for as long as the caller needs it).
  const Value& Whole(Value& storage) const {
    if (!source_) return value_;
    storage = base::ReadAllBytes(*source_);
    return storage;
  }

 private:
  Value value_;
  std::shared_ptr<const base::ByteSource> source_;
};

// One changed or new column value, by column index.
using ColumnValues = std::vector<std::pair<size_t, PendingValue>>;

// Field names compare as the dataset compares them: without regard to the
// case of ASCII letters.
inline bool SameFieldName(std::string_view a, std::string_view b) { return base::EqualsIgnoringAsciiCase(a, b); }

// Which rows of a table a source holds. The window's grid needs all of them
// (the snapshot); a command that works on one record asks for that record
// alone and the provider finds it without taking the snapshot:
//  - At(p): the row at 0-based position p in the snapshot's order (rowid or
//    key order, storage order for Access), by a query or a scan that stops
//    there; no row when the table has p rows or fewer.
//  - Matching(field, text): the rows whose value of `field` (named as the
//    catalogue spells it, any case) has exactly this text form (the bytes,
//    for raw columns), in the snapshot's order, at most `limit` of them
//    (two tell one match from several): a lookup with the text as a bound
//    parameter where the database has one, else a scan that stops at the
//    limit.
struct RowSelection {
  enum class Kind { All, Position, Match };
  Kind kind = Kind::All;
  std::uint64_t position = 0;
  std::string field;
  std::string text;
  size_t limit = 2;

  static RowSelection At(std::uint64_t p) {
    RowSelection s;
    s.kind = Kind::Position;
    s.position = p;
    return s;
  }
  static RowSelection Matching(std::string field, std::string text, size_t limit = 2) {
    RowSelection s;
    s.kind = Kind::Match;
    s.field = std::move(field);
    s.text = std::move(text);
    s.limit = limit;
    return s;
  }
};

// A static snapshot of one table: its columns and its rows in the provider's
// order. The rows are fixed at the open (a row added or deleted since by
// another program does not change them); what the snapshot keeps of each is
// up to the provider: at least what finds the row again, and the small values
// where it keeps them, else it reads them when asked. Long values stay in the
// database until asked for.
class TableSource {
 public:
  virtual ~TableSource() = default;

  virtual const std::vector<ColumnInfo>& Columns() const = 0;
  virtual size_t RowCount() const = 0;

  // The value of a column that is not long, for any row of the snapshot. A
  // provider that reads it now throws base::Exception when it cannot (the
  // row was deleted since the open: a null).
  // REQUIRES: row < RowCount(), !Columns()[col].isLong.
  virtual Value Cell(size_t row, size_t col) const = 0;

  // A short display form of a long value that the snapshot keeps (the grid
  // shows it in place of "(MEMO)"), or nullopt when the provider keeps none.
  // It is not the value: Field reads the whole value with LongValue().
  virtual std::optional<std::string> Preview(size_t /*row*/, size_t /*col*/) const {
    return std::nullopt;
  }

  // The whole value of a long column of one row, read from the database now.
  // Throws base::Exception when it cannot be read (the text says why).
  virtual Value LongValue(size_t row, size_t col) = 0;

  // The size in bytes of a raw long value (0 for a null), read without the
  // value itself, or nullopt when the provider cannot (then the value is
  // read). Throws like LongValue.
  virtual std::optional<std::int64_t> LongValueSize(size_t /*row*/, size_t /*col*/) {
    return std::nullopt;
  }

  // Stores the changed values of one row atomically: on any failure it
  // throws and the stored row is exactly as it was. On success the snapshot
  // reflects the new values. A value that is a source (a raw column's only)
  // is read while it is written, in pieces where the provider can (see
  // PendingValue); a source that fails is a failure like any other.
  virtual void Update(size_t row, const ColumnValues& changes) = 0;

  // Stores a new row with these values and the table's defaults in every
  // other column; returns its index in the snapshot (appended at the end).
  // Atomic like Update.
  virtual size_t Insert(const ColumnValues& values) = 0;

  // Many updates as one: where the database has transactions, BeginWrites
  // opens one and returns true; the Update and Insert calls until EndWrites
  // then belong to it, and EndWrites(true) commits them all at once,
  // EndWrites(false) (or the end of the program before a commit) leaves the
  // database as it was before BeginWrites. After a failed Update or Insert
  // inside them the one sound end is EndWrites(false). After EndWrites(false)
  // the snapshot may show values that were rolled back. A provider without
  // transactions returns false and every Update stays a transaction of its
  // own.
  virtual bool BeginWrites() { return false; }
  virtual void EndWrites(bool /*commit*/) {}

  // Refuses, as Update would, before anything is written, what would make an
  // Update of these columns fail whatever the values (a file the writer
  // cannot change safely, a column it cannot write). Throws base::Exception;
  // nothing changes.
  virtual void CheckWritable(const std::vector<size_t>& /*columns*/) {}

  // The number of rows of the whole table. For a snapshot it is RowCount();
  // a source that holds a selection counts them when asked (a query or a
  // scan), which is what an error about a missing record needs.
  virtual std::uint64_t TableRowCount() { return RowCount(); }
};

// One open database.
class Provider {
 public:
  virtual ~Provider() = default;

  // Tables and views, system tables excluded, in the provider's order.
  virtual std::vector<std::string> TableNames() = 0;

  // The column names of a table in catalogue order; empty when no table has
  // that name (as a schema query with no match).
  virtual std::vector<std::string> FieldNames(const std::string& table) = 0;

  // Opens the table as a snapshot. Throws base::Exception(NotFound) when
  // there is no such table.
  virtual std::unique_ptr<TableSource> OpenTable(const std::string& table) = 0;

  // Opens the rows of the table that `rows` selects (see RowSelection), in
  // the snapshot's order; they read and write as a snapshot's rows do.
  // No other row is read into memory. Throws base::Exception(NotFound) when
  // there is no such table and, for a Match, when the table has no such
  // field; (Unsupported) for a Match on a field the provider cannot compare.
  virtual std::unique_ptr<TableSource> OpenRows(const std::string& table,
                                                const RowSelection& rows) = 0;
};

}  // namespace data

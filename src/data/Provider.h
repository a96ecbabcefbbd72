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
// Threading: a provider and its table sources are used from one thread at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// One changed or new column value, by column index.
using ColumnValues = std::vector<std::pair<size_t, Value>>;

// A static snapshot of one table: its columns, its rows in the provider's
// order, and the small values of every row. Long values stay in the database
// until asked for.
class TableSource {
 public:
  virtual ~TableSource() = default;

  virtual const std::vector<ColumnInfo>& Columns() const = 0;
  virtual size_t RowCount() const = 0;

  // The value of a column that is not long, for any row of the snapshot.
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

  // Stores the changed values of one row atomically: on any failure it
  // throws and the stored row is exactly as it was. On success the snapshot
  // reflects the new values.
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
};

}  // namespace data

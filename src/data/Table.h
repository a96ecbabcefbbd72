// data::Table: the browsed table (ADOTable1), a dataset over one table of a
// Connection.
//
// Opening takes a static snapshot of the table: its rows are fixed at the
// open, and it keeps what finds each row again (its locator); the providers
// read the small values of the rows the grid shows when asked. Long values
// are read only for the current record, on demand, and released when the
// current record changes, so memory does not grow with the long values of
// other rows. A command that works on one record opens that record alone
// (OpenRows), without the snapshot.
//
// Cursor flags (the dataset's at-beginning "Bof" and at-end "Eof"):
//  - closed: both set;
//  - open: Bof set, Eof set only when the table is empty;
//  - First: Bof set, Eof cleared unless the table is empty;
//  - Last: Eof set, Bof cleared unless the table is empty;
//  - Prior / Next: both cleared, then, when there is no row that way, the
//    cursor stays and Bof (Prior) or Eof (Next) is set;
//  - MoveTo another row: both cleared;
//  - on an empty table every cursor call leaves both set (there is no row
//    either way).
//
// AfterScroll fires after every cursor call (First, Last, Prior, Next,
// MoveTo), also one that does not move, after an open that lands on a row,
// and when Edit on an empty table starts an insertion.
// An error thrown by the handler leaves the call that fired it, after the
// move (an open stays open, the cursor stays on its new row).
//
// Opening opens the connection first when it is closed.
//
// Edit state: Edit puts the current record into edit mode (on an empty table
// it inserts a new, empty current record). Field::LoadFromFile / SetAsString
// record pending values. Post stores them atomically (a failure throws and
// leaves the stored row and the pending values as they were, still in edit
// mode). Cancel drops them. A record left in edit mode is settled when the
// record is next left (any cursor call or Close): unchanged is abandoned,
// changed is posted (a failure there throws and the cursor does not move, or
// the table stays open). The destructor and a destroyed connection abandon
// pending values without posting (nothing can be reported there).
//
// Errors (base::Exception): on a closed table First, Last, Prior, Next,
// Edit, Post and MoveTo throw kind Closed with the text
// "ADOTable1: Cannot perform this operation on a closed dataset";
// FieldByName throws kind NotFound "ADOTable1: Field 'x' not found" (also
// when closed). The prefix is the component name given to the constructor.
// Single-threaded: use from one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/Field.h"
#include "data/Provider.h"

namespace data {

class Connection;

class Table {
 public:
  enum class State { Inactive, Browse, Edit, Insert };

  // What changed, for views that mirror the table (the grid).
  enum class Change {
    Opened,      // a new snapshot: rows and columns may all be different
    Closed,
    RowChanged,  // the values of row `row` changed (after a Post)
    RowInserted, // row `row` was appended (Edit on an empty table, Post)
    RowRemoved,  // an unposted insertion at `row` was dropped
    Scrolled,    // the current row is now `row`
  };
  using Listener = std::function<void(Change change, size_t row)>;

  Table(Connection* connection, std::string componentName = "ADOTable1");
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& ComponentName() const { return componentName_; }
  const std::string& TableName() const { return tableName_; }
  // Setting the name of an open table closes it first.
  void SetTableName(const std::string& name);

  bool Active() const { return source_ != nullptr; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // Opens only the rows that `rows` selects, for a command that works on one
  // record: the provider finds them without taking the whole snapshot. They
  // are the open table's rows (RecordCount() counts them), in the order the
  // whole snapshot has them, and read, edit and post as its rows do. The
  // open is as Open() (which is OpenRows of all rows): it lands on the first
  // row when there is one.
  void OpenRows(const RowSelection& rows);
  // The number of records of the whole table: RecordCount() after Open(),
  // counted when asked after OpenRows(). REQUIRES: Active().
  std::uint64_t TableRecordCount();

  void First();
  void Last();
  void Prior();
  void Next();
  // Makes row `row` (0-based, in snapshot order) current, as a grid click.
  void MoveTo(size_t row);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }

  // Number of records; 0 when closed.
  int RecordCount() const;
  // The current row (0-based); meaningless when the table is empty or closed.
  size_t CurrentRow() const { return current_; }
  State GetState() const { return state_; }

  void Edit();
  void Post();
  void Cancel();

  // Many posts as one (TableSource::BeginWrites): true when the database
  // has transactions and one is now open; the posts until CommitWrites or
  // RollbackWrites belong to it. RollbackWrites leaves the database as it was
  // at BeginWrites and closes the table, whose snapshot may show values that
  // were rolled back. REQUIRES: Active(), for all three.
  bool BeginWrites();
  void CommitWrites();
  void RollbackWrites();
  // Throws, before anything is written, what would refuse every post of
  // `field` whatever its value (TableSource::CheckWritable).
  void CheckWritable(const Field& field);

  Field& FieldByName(const std::string& name);
  Field* FindField(const std::string& name);
  // The fields of the open table in column order; empty when closed.
  const std::vector<std::unique_ptr<Field>>& Fields() const { return fields_; }

  // The value of a cell for display (UTF-8), any row. Long columns show
  // "(BLOB)" or "(MEMO)" without being read; a cell the provider cannot read
  // now shows empty. REQUIRES: Active().
  std::string CellDisplayText(size_t row, size_t col) const;

  void SetAfterScroll(std::function<void()> handler) { afterScroll_ = std::move(handler); }
  // Listeners are called in the order they were added; the returned id
  // removes one.
  int AddListener(Listener listener);
  void RemoveListener(int id);

  // Used by Field: the current record's value of a column, counting pending
  // edits; long values are fetched once per current record. A pending byte
  // source is read whole here, once, only when this is asked (Post streams
  // it without that copy, and drops it).
  const Value& CurrentValue(size_t col);
  // The size of the current record's value of a raw column (pending edits
  // counted, a pending source by its size), asked of the provider without
  // reading a long value that is not read yet; nullopt when the provider
  // cannot tell it so.
  std::optional<std::int64_t> CurrentValueSize(size_t col);
  // A byte source is pending only for a raw column (IsRawBytesType): any
  // other column's text is converted before it is pending, so a source there
  // throws base::Exception(InvalidArgument).
  void SetPendingValue(size_t col, PendingValue value);

  // Used by Connection when it closes.
  void ConnectionClosing();

 private:
  friend class Connection;
  friend class Field;
  void OpenSource(const RowSelection& rows);
  void RequireActive() const;
  void RequireEditing() const;
  void MoveCursor(size_t row);
  bool HasCurrentRecord() const;
  size_t RowCountWithPending() const;
  void SettleEdit();
  void Land(std::optional<size_t> target, bool bof, bool eof);
  void Scrolled();
  void Notify(Change change, size_t row);
  void DropRowCache();
  void ClearPending();

  Connection* connection_;
  std::string componentName_;
  std::string tableName_;
  std::unique_ptr<TableSource> source_;
  std::vector<std::unique_ptr<Field>> fields_;
  size_t current_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  State state_ = State::Inactive;
  bool insertedRowPending_ = false;  // the Insert-state record is not stored yet
  std::map<size_t, PendingValue> pending_;  // column -> new value in edit / insert
  // Pending sources read whole because their value was asked for, by column.
  std::map<size_t, Value> pendingRead_;
  // The current row's values read so far, by column, and which columns
  // they are: a walk reads every column of every row, and dropping the
  // cache at each move clears only what was read.
  struct CachedValue {
    bool held = false;
    Value value;
  };
  std::vector<CachedValue> rowCache_;
  std::vector<size_t> rowCacheHeld_;
  std::function<void()> afterScroll_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListenerId_ = 1;
};

}  // namespace data

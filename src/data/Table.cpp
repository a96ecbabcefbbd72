/*
 * Keeps a cursor over a row source obtained from the connection's provider, with unsaved values
 * held in a map beside it until they are posted. OpenSource builds the source and the fields,
 * ConnectionClosing tears them down, and a set source_ is what makes the table active. First,
 * Last, Prior and Next settle an edit and then go through Land, which moves the cursor and tells
 * the listeners before the after-scroll handler. Reads look at the pending values, then at the
 * cache of the current row, then at the source, so a change of the current row must drop that
 * cache.
 */
#include "data/Table.h"

#include <optional>

#include <utility>

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/Connection.h"

namespace data {
namespace {

using base::ErrorKind;
using base::Exception;

}  // namespace

Table::Table(Connection* connection, std::string componentName)
    : connection_(connection), componentName_(std::move(componentName)) {
  // Paired with the Detach in the destructor. A null connection is accepted here and refused when
  // the table is opened.
  if (connection_) connection_->Attach(this);
}

Table::~Table() {
  // Listeners and handler go first, so the Closed notice sent by ConnectionClosing reaches nobody.
  // Close is not used here because it settles the edit, and a failing post would throw out of the
  // destructor.
  listeners_.clear();
  afterScroll_ = nullptr;
  ConnectionClosing();
  if (connection_) connection_->Detach(this);
}

void Table::SetTableName(const std::string& name) {
  if (Active()) Close();
  tableName_ = name;
}

void Table::SetActive(bool active) {
  if (active) {
    if (Active()) return;
    OpenSource(RowSelection{});
    return;
  }
  if (!Active()) return;
  // This may throw, and must do so before the teardown: source, fields and pending values are then
  // still in place.
  SettleEdit();
  ConnectionClosing();
}

void Table::OpenRows(const RowSelection& rows) {
  if (Active()) Close();
  OpenSource(rows);
}

std::uint64_t Table::TableRecordCount() {
  RequireActive();
  return source_->TableRowCount();
}

void Table::OpenSource(const RowSelection& rows) {
  if (!connection_) {
    throw Exception(componentName_ + ": 没有指定数据库连接", ErrorKind::Closed);
  }
  if (tableName_.empty()) {
    throw Exception(componentName_ + ": 没有指定表名称", ErrorKind::InvalidArgument);
  }
  connection_->Open();
  Provider& provider = connection_->OpenProvider();
  // Source and fields are built in locals first: when one of these steps throws, the members still
  // describe a closed table.
  std::unique_ptr<TableSource> source = rows.kind == RowSelection::Kind::All
                                            ? provider.OpenTable(tableName_)
                                            : provider.OpenRows(tableName_, rows);
  std::vector<std::unique_ptr<Field>> fields;
  const auto& columns = source->Columns();
  fields.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    fields.push_back(std::make_unique<Field>(this, i, columns[i]));
  }
  source_ = std::move(source);
  fields_ = std::move(fields);
  current_ = 0;
  bof_ = true;
  eof_ = source_->RowCount() == 0;
  state_ = State::Browse;
  insertedRowPending_ = false;
  ClearPending();
  rowCacheHeld_.clear();
  rowCache_.assign(fields_.size(), CachedValue{});
  Notify(Change::Opened, 0);
  // The open lands on the first row when there is one; an error raised by
  // the handler ends the open's caller, the table stays open.
  if (source_->RowCount() > 0) Scrolled();
}

// Drops an edit without posting it and puts the members back to their closed values; on a closed
// table it does nothing. The notice goes last, so listeners already find Active() false.
void Table::ConnectionClosing() {
  if (!Active()) return;
  ClearPending();
  rowCache_.clear();
  rowCacheHeld_.clear();
  insertedRowPending_ = false;
  fields_.clear();
  source_.reset();
  state_ = State::Inactive;
  current_ = 0;
  bof_ = eof_ = true;
  Notify(Change::Closed, 0);
}

void Table::RequireActive() const {
  if (!Active()) {
    throw Exception(componentName_ + ": Cannot perform this operation on a closed dataset",
                    ErrorKind::Closed);
  }
}

void Table::RequireEditing() const {
  RequireActive();
  if (state_ != State::Edit && state_ != State::Insert) {
    throw Exception(componentName_ + ": Dataset not in edit or insert mode",
                    ErrorKind::InvalidArgument);
  }
}

// An insertion not stored yet counts as a row: 0 stored rows plus the pending one give 1, so
// MoveTo accepts row 0.
size_t Table::RowCountWithPending() const {
  return source_->RowCount() + (insertedRowPending_ ? 1 : 0);
}

bool Table::HasCurrentRecord() const { return Active() && RowCountWithPending() > 0; }

// Leaves an unposted insertion out: during one on an empty table this is 0 although
// HasCurrentRecord() is true.
int Table::RecordCount() const {
  return Active() ? static_cast<int>(source_->RowCount()) : 0;
}

void Table::SettleEdit() {
  if (state_ != State::Edit && state_ != State::Insert) return;
  // The presence of an entry decides, not a comparison: a pending value equal to the stored one
  // still leads to Post.
  if (pending_.empty()) {
    Cancel();
  } else {
    Post();
  }
}

void Table::MoveCursor(size_t row) {
  current_ = row;
  DropRowCache();
}

// The common end of the four cursor calls: land on `target`, or stay where
// the cursor is when there is none (an empty table, no row that way), set
// the flags and fire after-scroll.
void Table::Land(std::optional<size_t> target, bool bof, bool eof) {
  if (target) {
    MoveCursor(*target);
  } else {
    // The cursor stays, but the next read of the current record asks the source again.
    DropRowCache();
  }
  // Position and flags are final before Scrolled, since listeners and the handler may read them
  // and the handler may throw.
  bof_ = bof;
  eof_ = eof;
  Scrolled();
}

void Table::First() {
  RequireActive();
  SettleEdit();
  if (source_->RowCount() == 0) return Land(std::nullopt, true, true);
  Land(0, true, false);
}

void Table::Last() {
  RequireActive();
  SettleEdit();
  // Asked for after SettleEdit, which may just have posted an insertion.
  const size_t n = source_->RowCount();
  if (n == 0) return Land(std::nullopt, true, true);
  Land(n - 1, false, true);
}

void Table::Prior() {
  RequireActive();
  SettleEdit();
  if (source_->RowCount() == 0) return Land(std::nullopt, true, true);
  if (current_ > 0) return Land(current_ - 1, false, false);
  Land(std::nullopt, true, false);
}

void Table::Next() {
  RequireActive();
  SettleEdit();
  const size_t n = source_->RowCount();
  if (n == 0) return Land(std::nullopt, true, true);
  // With 3 rows, row 1 gives 2 < 3 and moves to row 2; from there 3 < 3 fails, so Eof is set only
  // by the Next after reaching the last row.
  if (current_ + 1 < n) return Land(current_ + 1, false, false);
  Land(std::nullopt, false, true);
}

void Table::MoveTo(size_t row) {
  RequireActive();
  // Checked before settling, so a bad row number leaves an edit untouched.
  if (row >= RowCountWithPending()) {
    throw Exception(componentName_ + ": 记录号超出范围", ErrorKind::Range);
  }
  if (row == current_) {
    // Staying on the record does not leave it: nothing is settled.
    Scrolled();
    return;
  }
  SettleEdit();
  if (row >= source_->RowCount()) {
    // The row was an insertion that settling dropped; stay where we are.
    Scrolled();
    return;
  }
  MoveCursor(row);
  bof_ = eof_ = false;
  Scrolled();
}

void Table::Edit() {
  RequireActive();
  // A second Edit returns here and keeps the values already pending.
  if (state_ != State::Browse) return;
  if (source_->RowCount() == 0) {
    // An empty table has no record to edit: a new, empty one becomes current.
    state_ = State::Insert;
    insertedRowPending_ = true;
    ClearPending();
    current_ = 0;
    DropRowCache();
    Notify(Change::RowInserted, 0);
    Scrolled();
    return;
  }
  state_ = State::Edit;
  ClearPending();
}

void Table::Post() {
  RequireActive();
  if (state_ == State::Browse) return;
  // The pending values are handed over, not copied (a long value may be
  // large); a failure gives them back. A source read whole for a look at it
  // is dropped first: the provider reads the source itself.
  pendingRead_.clear();
  ColumnValues changes;
  changes.reserve(pending_.size());
  for (auto& [col, value] : pending_) changes.emplace_back(col, std::move(value));
  // pending_ still has its column keys, with moved-out values, so this refills existing entries.
  // The state is unchanged too, and Post can be called again.
  const auto giveBack = [&] {
    for (auto& [col, value] : changes) pending_[col] = std::move(value);
  };
  if (state_ == State::Edit) {
    try {
      // An edit without pending values ends without a call to the source; an insertion is sent
      // even when it has none.
      if (!changes.empty()) source_->Update(current_, changes);
    } catch (...) {
      giveBack();
      throw;
    }
    ClearPending();
    state_ = State::Browse;
    DropRowCache();
    Notify(Change::RowChanged, current_);
    return;
  }
  size_t row = 0;
  try {
    row = source_->Insert(changes);
  } catch (...) {
    giveBack();
    throw;
  }
  ClearPending();
  insertedRowPending_ = false;
  state_ = State::Browse;
  // The source decides where the new row stands, so the cursor follows the index it returned.
  current_ = row;
  DropRowCache();
  Notify(Change::RowChanged, row);
}

bool Table::BeginWrites() {
  RequireActive();
  return source_->BeginWrites();
}

void Table::CommitWrites() {
  RequireActive();
  source_->EndWrites(true);
}

void Table::RollbackWrites() {
  if (!Active()) return;
  // Cancel must come before Close, which would otherwise settle the edit by posting it after the
  // rollback.
  Cancel();
  source_->EndWrites(false);
  Close();
}

void Table::CheckWritable(const Field& field) {
  RequireActive();
  source_->CheckWritable({field.Index()});
}

void Table::Cancel() {
  if (!Active() || state_ == State::Browse) return;
  ClearPending();
  DropRowCache();
  if (state_ == State::Insert) {
    const size_t row = current_;
    insertedRowPending_ = false;
    state_ = State::Browse;
    current_ = 0;
    Notify(Change::RowRemoved, row);
    return;
  }
  state_ = State::Browse;
}

// The pointer belongs to fields_ and dangles once the table is closed or reopened.
Field* Table::FindField(const std::string& name) {
  for (auto& f : fields_) {
    if (SameFieldName(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

Field& Table::FieldByName(const std::string& name) {
  if (Field* f = FindField(name)) return *f;
  throw Exception(componentName_ + ": Field '" + base::SanitizeUtf8(name) + "' not found",
                  ErrorKind::NotFound);
}

// Reads stored values only: a pending edit does not show here before Post, and an unposted row
// lies beyond RowCount() and gives empty text.
std::string Table::CellDisplayText(size_t row, size_t col) const {
  RequireActive();
  if (row >= source_->RowCount() || col >= fields_.size()) return {};
  const ColumnInfo& info = source_->Columns()[col];
  // The grid asks while it paints, where an error has nowhere to go: a cell
  // that cannot be read now shows empty, and the grid asks again when it
  // next paints. Reading the value (Field) still reports the error.
  try {
    if (info.isLong) {
      if (auto preview = source_->Preview(row, col)) return base::SanitizeUtf8(*preview);
      return IsRawBytesType(info.type) ? "(BLOB)" : "(MEMO)";
    }
    Value v = source_->Cell(row, col);
    if (!v) return {};
    return base::SanitizeUtf8(*v);
  } catch (const Exception&) {
    return {};
  }
}

int Table::AddListener(Listener listener) {
  const int id = nextListenerId_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void Table::RemoveListener(int id) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->first == id) {
      listeners_.erase(it);
      return;
    }
  }
}

// The reference may point into the table's own maps or cache, so use it before the next cursor
// call, SetPendingValue, Post or Cancel.
const Value& Table::CurrentValue(size_t col) {
  static const Value kNull;
  if (!Active() || col >= fields_.size()) return kNull;
  if (auto p = pending_.find(col); p != pending_.end()) {
    if (!p->second.Source()) return p->second.Held();
    auto [read, fresh] = pendingRead_.try_emplace(col);
    if (fresh) {
      try {
        p->second.Whole(read->second);
      } catch (...) {
        // The slot was inserted before the read. Left in place after a failure, it would pass for
        // a finished read at the next call.
        pendingRead_.erase(read);
        throw;
      }
    }
    return read->second;
  }
  if (insertedRowPending_ || source_->RowCount() == 0) return kNull;
  CachedValue& cached = rowCache_[col];
  if (cached.held) return cached.value;
  const ColumnInfo& info = source_->Columns()[col];
  cached.value = info.isLong ? source_->LongValue(current_, col) : source_->Cell(current_, col);
  // Set only after the read succeeded: when the source throws, the slot stays unheld and the next
  // call tries again.
  cached.held = true;
  rowCacheHeld_.push_back(col);
  return cached.value;
}

std::optional<std::int64_t> Table::CurrentValueSize(size_t col) {
  if (!Active() || col >= fields_.size()) return std::nullopt;
  // A null and an empty value both have size 0.
  auto sizeOf = [](const Value& v) { return static_cast<std::int64_t>(v ? v->size() : 0); };
  if (auto p = pending_.find(col); p != pending_.end()) return static_cast<std::int64_t>(p->second.Size());
  if (rowCache_[col].held) return sizeOf(rowCache_[col].value);
  // A short column not yet in the cache gives nullopt even when it has a value; only long ones are
  // sized by the source.
  if (insertedRowPending_ || source_->RowCount() == 0 || !source_->Columns()[col].isLong) {
    return std::nullopt;
  }
  return source_->LongValueSize(current_, col);
}

void Table::SetPendingValue(size_t col, PendingValue value) {
  RequireEditing();
  if (value.Source() && (col >= fields_.size() || !IsRawBytesType(fields_[col]->DataType()))) {
    throw Exception(componentName_ + ": 只有二进制字段的新值可以直接从文件写入", ErrorKind::InvalidArgument);
  }
  // Without this, a second source set for the same column would be read as the bytes of the first.
  pendingRead_.erase(col);
  pending_[col] = std::move(value);
}

void Table::ClearPending() {
  pending_.clear();
  pendingRead_.clear();
}

void Table::Scrolled() {
  Notify(Change::Scrolled, current_);
  if (afterScroll_) {
    auto handler = afterScroll_;  // the handler may replace itself
    handler();
  }
}

void Table::Notify(Change change, size_t row) {
  if (listeners_.empty()) return;
  // Calling from a copy lets a listener add or remove listeners; one removed during the round is
  // still called in it.
  auto copy = listeners_;
  for (auto& [id, listener] : copy) listener(change, row);
}

void Table::DropRowCache() {
  // rowCache_ keeps its length, so it can still be indexed by column: with 50 columns and 2 read,
  // 2 slots are reset.
  for (size_t col : rowCacheHeld_) rowCache_[col] = CachedValue{};
  rowCacheHeld_.clear();
}

}  // namespace data

#include "data/odbc/OdbcTable.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "base/Exception.h"
#include "base/MemoryLimit.h"
#include "base/TextCodec.h"
#include "data/RowBlock.h"

namespace data::odbc {
namespace {

using base::ErrorKind;
using base::Exception;

// Short values of every row, back to back: cell = row * slots + slot.
class CellStore {
 public:
  void Append(const Value& v) {
    offset_.push_back(bytes_.size());
    if (!v) {
      length_.push_back(kNull);
      return;
    }
    length_.push_back(static_cast<std::uint32_t>(v->size()));
    bytes_.append(*v);
  }
  // Replaces one cell (the old bytes stay unused until the snapshot closes).
  void Set(size_t cell, const Value& v) {
    offset_[cell] = bytes_.size();
    if (!v) {
      length_[cell] = kNull;
      return;
    }
    length_[cell] = static_cast<std::uint32_t>(v->size());
    bytes_.append(*v);
  }
  Value Get(size_t cell) const {
    if (length_[cell] == kNull) return std::nullopt;
    return std::string(std::string_view(bytes_).substr(offset_[cell], length_[cell]));
  }
  size_t Bytes() const { return bytes_.size() + offset_.size() * 12; }
  void Shrink() {
    bytes_.shrink_to_fit();
    offset_.shrink_to_fit();
    length_.shrink_to_fit();
  }

 private:
  static constexpr std::uint32_t kNull = std::numeric_limits<std::uint32_t>::max();
  std::string bytes_;
  std::vector<std::uint64_t> offset_;
  std::vector<std::uint32_t> length_;
};

struct Described {
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
};

// A WHERE clause and the parameters it needs.
struct Condition {
  std::string sql;
  std::vector<Stmt::Param> params;
};

class OdbcTable final : public TableSource {
 public:
  OdbcTable(SessionPtr session, TableRef ref, const RowSelection& rows)
      : s_(std::move(session)), ref_(std::move(ref)), shownName_(base::SanitizeUtf8(ref_.shown)),
        whole_(rows.kind == RowSelection::Kind::All) {
    meta_ = ReadTableMeta(*s_, ref_);
    if (meta_.columns.empty()) {
      throw Exception("读取表“" + shownName_ + "”时出错：数据库没有列出它的任何字段",
                      ErrorKind::NotFound);
    }
    from_ = QualifiedName(*s_, ref_);
    for (size_t i = 0; i < meta_.columns.size(); ++i) {
      const ColumnMeta& c = meta_.columns[i];
      columns_.push_back(ColumnInfo{c.name, c.mapping.type, c.mapping.isLong});
      quoted_.push_back(s_->QuoteIdentifier(c.name));
      if (c.mapping.isLong) {
        slot_.push_back(-1);
      } else {
        slot_.push_back(static_cast<int>(slotCol_.size()));
        slotCol_.push_back(i);
      }
    }
    described_.resize(columns_.size());
    keyed_ = !meta_.keyColumns.empty();
    if (keyed_) {
      locatorCols_ = meta_.keyColumns;
    } else {
      for (size_t i = 0; i < columns_.size(); ++i) {
        if (meta_.columns[i].mapping.comparable && !meta_.columns[i].mapping.isLong) {
          locatorCols_.push_back(i);
        }
      }
    }
    // The whole table of a keyed table keeps its keys alone: they find a
    // row again, and the other values are read when shown.
    keysOnly_ = whole_ && keyed_;
    keptPos_.assign(slotCol_.size(), -1);
    for (size_t k = 0; k < slotCol_.size(); ++k) {
      const bool isKey = std::find(meta_.keyColumns.begin(), meta_.keyColumns.end(), slotCol_[k]) !=
                         meta_.keyColumns.end();
      if (keysOnly_ && !isKey) continue;
      keptPos_[k] = static_cast<int>(kept_.size());
      kept_.push_back(k);
    }
    Load(rows);
  }

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  size_t RowCount() const override { return rowCount_; }

  std::uint64_t TableRowCount() override {
    if (whole_) return rowCount_;
    if (counted_) return *counted_;
    const std::string doing = "读取表“" + shownName_ + "”的记录数";
    Stmt st(*s_->dbc);
    st.Execute("SELECT COUNT(*) FROM " + from_, doing);
    std::uint64_t n = 0;
    if (st.Fetch(doing)) {
      const Value v = st.GetText(1, doing);
      try {
        n = v ? std::stoull(*v) : 0;
      } catch (const std::exception&) {
        throw Exception(doing + "时出错：数据库返回的记录数无法识别", ErrorKind::Corrupt);
      }
    }
    st.CloseCursor();
    counted_ = n;
    return n;
  }

  Value Cell(size_t row, size_t col) const override {
    const auto slot = static_cast<size_t>(slot_[col]);
    if (keptPos_[slot] >= 0) return store_.Get(row * kept_.size() + static_cast<size_t>(keptPos_[slot]));
    if (auto lost = lostValues_.find(row); lost != lostValues_.end()) return lost->second[slot];
    if (!cache_.Holds(row)) FillBlock(RowBlock::FirstOf(row));
    return cache_.Get(row, slot);
  }

  Value LongValue(size_t row, size_t col) override {
    const std::string doing = "读取表“" + shownName_ + "”的字段“" +
                              base::SanitizeUtf8(columns_[col].name) + "”";
    RequireLocatable(row, doing);
    const Condition where = Locate(RowValues(row), nullptr);
    if (!keyed_) RequireSingleMatch(where, doing);
    Stmt st(*s_->dbc);
    st.BindParams(where.params, doing);
    st.Execute("SELECT " + quoted_[col] + " FROM " + from_ + where.sql, doing);
    if (!st.Fetch(doing)) {
      throw Exception(doing + "时出错：这条记录已不在表中（可能已被其他程序删除或修改）",
                      ErrorKind::NotFound);
    }
    Value v = IsRawBytesType(columns_[col].type) ? st.GetBytes(1, doing) : st.GetText(1, doing);
    st.CloseCursor();
    return v;
  }

  void Update(size_t row, const ColumnValues& changes) override {
    const std::string doing = "保存表“" + shownName_ + "”的记录";
    if (changes.empty()) return;
    RequireLocatable(row, doing);
    RequireWritable(changes, doing);
    DescribeAll(doing);
    const std::vector<Value> old = RowValues(row);
    std::vector<Value> updated = old;
    std::string sql = "UPDATE " + from_ + " SET ";
    std::vector<Stmt::Param> params;
    for (size_t i = 0; i < changes.size(); ++i) {
      const auto& [col, value] = changes[i];
      if (i) sql += ", ";
      sql += quoted_[col] + " = ?";
      params.push_back(ParamFor(col, value, true));
      if (slot_[col] >= 0) KeepValue(updated[static_cast<size_t>(slot_[col])], value);
    }
    const Condition where = Locate(old, nullptr);
    sql += where.sql;
    params.insert(params.end(), where.params.begin(), where.params.end());

    std::optional<std::vector<Value>> fresh;
    s_->dbc->InTransaction(doing, [&] {
      Stmt st(*s_->dbc);
      st.BindParams(params, doing);
      const SQLLEN n = st.Execute(sql, doing) ? st.RowCount(doing) : 0;
      RequireOneRow(n, doing);
      fresh = Reread(updated, nullptr, doing);
    });
    const std::vector<Value>& now = fresh ? *fresh : updated;
    for (size_t j = 0; j < kept_.size(); ++j) store_.Set(row * kept_.size() + j, now[kept_[j]]);
    cache_.Drop();
  }

  bool BeginWrites() override {
    s_->dbc->BeginBatch("保存表“" + shownName_ + "”的记录");
    return true;
  }

  void EndWrites(bool commit) override { s_->dbc->EndBatch(commit, "保存表“" + shownName_ + "”的记录"); }

  size_t Insert(const ColumnValues& values) override {
    const std::string doing = "向表“" + shownName_ + "”添加记录";
    RequireWritable(values, doing);
    DescribeAll(doing);
    std::string sql = "INSERT INTO " + from_;
    std::vector<Stmt::Param> params;
    std::vector<Value> given(slotCol_.size());
    std::vector<bool> known(slotCol_.size(), false);
    if (values.empty()) {
      sql += " DEFAULT VALUES";
    } else {
      std::string names, marks;
      for (size_t i = 0; i < values.size(); ++i) {
        const auto& [col, value] = values[i];
        names += (i ? ", " : "") + quoted_[col];
        marks += i ? ", ?" : "?";
        params.push_back(ParamFor(col, value, true));
        if (slot_[col] >= 0) {
          KeepValue(given[static_cast<size_t>(slot_[col])], value);
          known[static_cast<size_t>(slot_[col])] = true;
        }
      }
      sql += " (" + names + ") VALUES (" + marks + ")";
    }
    // A key the server numbers itself is asked for in the same batch, where
    // SCOPE_IDENTITY() still sees the insert (and not a trigger's).
    const bool askIdentity = s_->IsSqlServer() && keyed_ && meta_.keyColumns.size() == 1 &&
                             meta_.columns[meta_.keyColumns[0]].identity &&
                             !known[static_cast<size_t>(slot_[meta_.keyColumns[0]])];
    if (askIdentity) sql += "; SELECT SCOPE_IDENTITY()";

    std::optional<std::vector<Value>> fresh;
    s_->dbc->InTransaction(doing, [&] {
      Stmt st(*s_->dbc);
      st.BindParams(params, doing);
      const bool ran = st.Execute(sql, doing);
      if (!askIdentity) {
        RequireOneRow(ran ? st.RowCount(doing) : 0, doing);
      } else {
        // The number the server gave the new row proves that the row was
        // added (FreeTDS may skip the insert's row count and land on the
        // SELECT's result at once).
        Value id;
        bool more = ran;
        while (more && st.ColumnCount(doing) == 0) more = st.MoreResults(doing);
        if (more && st.Fetch(doing)) id = st.GetText(1, doing);
        st.CloseCursor();
        if (!id) {
          throw Exception(doing + "时出错：数据库没有添加这条记录", ErrorKind::Refused);
        }
        // SCOPE_IDENTITY() is numeric: "12" or, from some drivers, "12.0".
        std::string text = *id;
        if (const size_t dot = text.find('.'); dot != std::string::npos) text.erase(dot);
        const auto k = static_cast<size_t>(slot_[meta_.keyColumns[0]]);
        given[k] = text;
        known[k] = true;
      }
      fresh = Reread(given, &known, doing);
    });
    const size_t row = rowCount_;
    const std::vector<Value>& now = fresh ? *fresh : given;
    for (size_t k : kept_) store_.Append(now[k]);
    if (!fresh && keysOnly_) lostValues_.emplace(row, given);
    lost_.push_back(!fresh);
    ++rowCount_;
    return row;
  }

 private:
  // Reads the rows `rows` selects with the snapshot's query (in key order):
  // all of them; the one at a position, fetching past the rows before it
  // without reading their values and closing the cursor once there; or those
  // whose field has the text, looked up with the text as a bound parameter
  // and compared as text (the server compares by the column's type), up to
  // the limit. Where the server cannot compare the column with the text (a
  // number column and a text that is none), the rows are scanned instead.
  void Load(const RowSelection& rows) {
    const std::string doing = "读取表“" + shownName_ + "”";
    std::string list;
    for (size_t k : kept_) list += (list.empty() ? "" : ", ") + quoted_[slotCol_[k]];
    const std::string select = "SELECT " + (list.empty() ? std::string("1") : list) + " FROM " + from_;
    std::string order;
    if (keyed_) {
      order = " ORDER BY ";
      for (size_t k = 0; k < meta_.keyColumns.size(); ++k) {
        order += (k ? ", " : "") + quoted_[meta_.keyColumns[k]];
      }
    }
    size_t matchSlot = 0;
    Condition lookup;
    if (rows.kind == RowSelection::Kind::Match) {
      const size_t col = MatchColumn(rows.field);
      matchSlot = static_cast<size_t>(slot_[col]);
      Stmt::Param p;
      const bool raw = IsRawBytesType(columns_[col].type);
      p.kind = raw ? Stmt::Param::Kind::Bytes : Stmt::Param::Kind::Text;
      p.value = rows.text;
      p.sqlType = raw ? (rows.text.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY)
                      : (rows.text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR);
      p.columnSize = std::max<SQLULEN>(rows.text.size(), 1);
      lookup.sql = " WHERE " + quoted_[col] + " = ?";
      lookup.params.push_back(std::move(p));
      if (rows.limit == 0) return;
    }
    std::vector<bool> raw;
    for (size_t k : kept_) raw.push_back(IsRawBytesType(columns_[slotCol_[k]].type));
    const base::SnapshotBudget budget("表“" + shownName_ + "”");

    auto run = [&](const Condition& where) {
      Stmt st(*s_->dbc);
      st.BindParams(where.params, doing);
      st.Execute(select + where.sql + order, doing);
      for (size_t j = 0; j < kept_.size(); ++j) {
        const Stmt::ColumnDesc d = st.Describe(static_cast<SQLUSMALLINT>(j + 1), doing);
        described_[slotCol_[kept_[j]]] = Described{d.sqlType, d.size, d.digits};
      }
      describedAll_ = kept_.size() == slotCol_.size();
      std::uint64_t seen = 0;
      std::vector<Value> values(kept_.size());
      while (st.Fetch(doing)) {
        if (rows.kind == RowSelection::Kind::Position && seen++ < rows.position) continue;
        for (size_t j = 0; j < kept_.size(); ++j) {
          const auto c = static_cast<SQLUSMALLINT>(j + 1);
          values[j] = raw[j] ? st.GetBytes(c, doing) : st.GetText(c, doing);
        }
        if (rows.kind == RowSelection::Kind::Match && values[matchSlot] != rows.text) continue;
        for (const Value& v : values) store_.Append(v);
        ++rowCount_;
        if (rows.kind == RowSelection::Kind::All) {
          if ((rowCount_ & 0xfff) == 0) budget.Require(store_.Bytes() * 2);
          continue;
        }
        if (rows.kind == RowSelection::Kind::Position || rowCount_ == rows.limit) {
          st.CloseCursor();
          return;
        }
      }
      if (rows.kind == RowSelection::Kind::Position) counted_ = seen;
    };
    if (rows.kind == RowSelection::Kind::Match) {
      try {
        run(lookup);
      } catch (const Exception&) {
        // Not comparable as the server sees it: compare every row's text.
        store_ = CellStore();
        rowCount_ = 0;
        run(Condition{});
      }
    } else {
      run(Condition{});
    }
    lost_.assign(rowCount_, false);
    store_.Shrink();
  }

  // The column a Match names, as the catalogue spells it in any case.
  size_t MatchColumn(const std::string& field) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
      const std::string& n = columns_[i].name;
      if (!SameFieldName(n, field)) continue;
      if (slot_[i] < 0) {
        throw Exception("不能按表“" + shownName_ + "”的字段“" + base::SanitizeUtf8(n) +
                            "”查找记录：长文本和长二进制字段不能用来查找",
                        ErrorKind::Unsupported);
      }
      return i;
    }
    throw Exception("表“" + shownName_ + "”没有字段“" + base::SanitizeUtf8(field) + "”",
                    ErrorKind::NotFound);
  }

  // The short values the snapshot keeps of a row, by slot; those it does
  // not keep (beside a key) stay empty, and finding the row needs only the
  // key.
  std::vector<Value> RowValues(size_t row) const {
    std::vector<Value> v(slotCol_.size());
    for (size_t j = 0; j < kept_.size(); ++j) v[kept_[j]] = store_.Get(row * kept_.size() + j);
    return v;
  }

  // The short values of the rows the grid shows, read by key when asked for,
  // a block of rows at a time; only the last block is kept. A row deleted
  // since the open shows nulls.
  void FillBlock(size_t first) const {
    const std::string doing = "读取表“" + shownName_ + "”";
    const size_t rows = std::min(RowBlock::kRows, rowCount_ - first);
    cache_.Begin(first, rows, slotCol_.size());
    for (size_t r = first; r < first + rows; ++r) {
      if (lost_[r]) continue;
      const Condition where = Locate(RowValues(r), nullptr);
      Stmt st(*s_->dbc);
      st.BindParams(where.params, doing);
      st.Execute("SELECT " + SlotList() + " FROM " + from_ + where.sql, doing);
      if (st.Fetch(doing)) {
        for (size_t k = 0; k < slotCol_.size(); ++k) {
          const auto c = static_cast<SQLUSMALLINT>(k + 1);
          cache_.At(r, k) =
              IsRawBytesType(columns_[slotCol_[k]].type) ? st.GetBytes(c, doing) : st.GetText(c, doing);
        }
      }
      st.CloseCursor();
    }
    cache_.Finish();
  }

  std::string SlotList() const {
    std::string list;
    for (size_t col : slotCol_) list += (list.empty() ? "" : ", ") + quoted_[col];
    return list;
  }

  // The types of every short column, which a parameter for it needs: the
  // open described only the key's when it read the key alone.
  void DescribeAll(const std::string& doing) {
    if (describedAll_ || slotCol_.empty()) return;
    Condition where;
    if (rowCount_ > 0 && !lost_[0]) where = Locate(RowValues(0), nullptr);
    Stmt st(*s_->dbc);
    st.BindParams(where.params, doing);
    st.Execute("SELECT " + SlotList() + " FROM " + from_ + where.sql, doing);
    for (size_t j = 0; j < slotCol_.size(); ++j) {
      const Stmt::ColumnDesc d = st.Describe(static_cast<SQLUSMALLINT>(j + 1), doing);
      described_[slotCol_[j]] = Described{d.sqlType, d.size, d.digits};
    }
    st.CloseCursor();
    describedAll_ = true;
  }

  // A new value the snapshot keeps (a short column's): a source is read
  // whole for it.
  static void KeepValue(Value& kept, const PendingValue& value) {
    Value whole;
    kept = value.Whole(whole);
  }

  // `stream`: a long value goes in pieces straight from `value` (its bytes
  // or its source), which must then outlive the statement (the values of a
  // write do; a row's values for a condition are copied). A source that is
  // not sent in pieces is read whole.
  Stmt::Param ParamFor(size_t col, const PendingValue& value, bool stream = false) const {
    const Described& d = described_[col];
    const ParamType t = ParamTypeFor(meta_.columns[col].mapping, d.type, d.size, d.digits,
                                     static_cast<size_t>(value.Size()), s_->IsSqlServer());
    Stmt::Param p;
    p.sqlType = t.sqlType;
    p.columnSize = t.columnSize;
    p.decimalDigits = t.decimalDigits;
    if (!value.IsNull()) {
      const bool raw = IsRawBytesType(columns_[col].type);
      p.kind = raw ? Stmt::Param::Kind::Bytes : Stmt::Param::Kind::Text;
      const bool inPieces = stream && value.Size() > 0 &&
                            (p.sqlType == SQL_LONGVARBINARY || p.sqlType == SQL_WLONGVARCHAR);
      if (inPieces && value.Source() && raw) {
        p.streamedSource = value.Source().get();
      } else if (inPieces && !value.Source()) {
        p.streamed = *value.Held();
      } else {
        Value whole;
        p.value = *value.Whole(whole);
      }
    }
    return p;
  }

  // The condition that finds a row with these short values: its key, or all
  // of its comparable values. `known`, when given, leaves out the values not
  // known (a new row's defaults).
  Condition Locate(const std::vector<Value>& values, const std::vector<bool>* known) const {
    return LocateBy(locatorCols_, values, known);
  }

  Condition LocateBy(const std::vector<size_t>& columns, const std::vector<Value>& values,
                     const std::vector<bool>* known) const {
    Condition c;
    for (size_t col : columns) {
      const auto k = static_cast<size_t>(slot_[col]);
      if (known && !(*known)[k]) continue;
      c.sql += c.sql.empty() ? " WHERE " : " AND ";
      if (!values[k]) {
        c.sql += quoted_[col] + " IS NULL";
      } else {
        c.sql += quoted_[col] + " = ?";
        c.params.push_back(ParamFor(col, values[k]));
      }
    }
    return c;
  }

  // The short values of the one row that `values` locates, read inside the
  // caller's transaction; nullopt when not exactly one row matches.
  std::optional<std::vector<Value>> Reread(const std::vector<Value>& values,
                                           const std::vector<bool>* known,
                                           const std::string& doing) {
    if (slotCol_.empty()) return std::vector<Value>{};
    Condition where = Locate(values, known);
    if (keyed_ && known) {
      // A new row whose key the server filled in (a sequence, a default) is
      // found by the values it was given instead; the one row that matches
      // them tells its key.
      for (size_t col : locatorCols_) {
        if (!(*known)[static_cast<size_t>(slot_[col])]) {
          std::vector<size_t> comparable;
          for (size_t i = 0; i < columns_.size(); ++i) {
            if (meta_.columns[i].mapping.comparable && slot_[i] >= 0) comparable.push_back(i);
          }
          where = LocateBy(comparable, values, known);
          break;
        }
      }
    }
    Stmt st(*s_->dbc);
    st.BindParams(where.params, doing);
    st.Execute("SELECT " + SlotList() + " FROM " + from_ + where.sql, doing);
    if (!st.Fetch(doing)) return std::nullopt;
    std::vector<Value> out;
    for (size_t j = 0; j < slotCol_.size(); ++j) {
      const auto c = static_cast<SQLUSMALLINT>(j + 1);
      out.push_back(IsRawBytesType(columns_[slotCol_[j]].type) ? st.GetBytes(c, doing)
                                                               : st.GetText(c, doing));
    }
    const bool another = st.Fetch(doing);
    st.CloseCursor();
    if (another) return std::nullopt;
    return out;
  }

  // A table without a key: the row must be the only one with its values.
  void RequireSingleMatch(const Condition& where, const std::string& doing) {
    Stmt st(*s_->dbc);
    st.BindParams(where.params, doing);
    st.Execute("SELECT COUNT(*) FROM " + from_ + where.sql, doing);
    long long n = 0;
    if (st.Fetch(doing)) {
      const Value v = st.GetText(1, doing);
      try {
        n = v ? std::stoll(*v) : 0;
      } catch (const std::exception&) {
        throw Exception(doing + "时出错：数据库返回的记录数无法识别", ErrorKind::Corrupt);
      }
    }
    st.CloseCursor();
    if (n == 0) {
      throw Exception(doing + "时出错：这条记录已不在表中（可能已被其他程序删除或修改）",
                      ErrorKind::NotFound);
    }
    if (n > 1) {
      throw Exception(doing + "时出错：表“" + shownName_ + "”没有主键，有 " + std::to_string(n) +
                          " 条记录的值与这条记录完全相同，无法确定是哪一条",
                      ErrorKind::Refused);
    }
  }

  void RequireOneRow(SQLLEN n, const std::string& doing) const {
    if (n == 1) return;
    if (n == 0) {
      throw Exception(doing + "时出错：数据库没有修改任何记录（这条记录可能已被其他程序删除或修改）",
                      ErrorKind::Refused);
    }
    if (n < 0) {
      throw Exception(doing + "时出错：数据库没有报告修改了几条记录，修改已撤销", ErrorKind::Refused);
    }
    throw Exception(doing + "时出错：表“" + shownName_ + "”没有主键，这次修改会改动 " +
                        std::to_string(n) + " 条值完全相同的记录，修改已撤销",
                    ErrorKind::Refused);
  }

  void RequireLocatable(size_t row, const std::string& doing) const {
    if (lost_[row]) {
      throw Exception(doing + "时出错：无法再次找到这条新添加的记录，请重新打开表“" + shownName_ + "”",
                      ErrorKind::Refused);
    }
  }

  void RequireWritable(const ColumnValues& values, const std::string& doing) const {
    for (const auto& [col, value] : values) {
      if (meta_.columns[col].readOnly) {
        throw Exception(doing + "时出错：字段“" + base::SanitizeUtf8(columns_[col].name) +
                            "”的值由数据库生成，不能修改",
                        ErrorKind::Refused);
      }
    }
  }

  SessionPtr s_;
  TableRef ref_;
  std::string shownName_;
  TableMeta meta_;
  std::string from_;
  std::vector<ColumnInfo> columns_;
  std::vector<std::string> quoted_;
  std::vector<int> slot_;         // per column: its slot among the short values, or -1
  std::vector<size_t> slotCol_;   // per slot: its column
  std::vector<Described> described_;
  bool keyed_ = false;
  std::vector<size_t> locatorCols_;
  bool keysOnly_ = false;      // the snapshot keeps the key alone
  std::vector<size_t> kept_;   // the slots the snapshot keeps, in slot order
  std::vector<int> keptPos_;   // per slot: its place among the kept, or -1
  CellStore store_;            // row * kept_.size() + place
  bool describedAll_ = false;
  std::map<size_t, std::vector<Value>> lostValues_;  // rows that cannot be found again: what was given
  mutable RowBlock cache_;
  size_t rowCount_ = 0;
  bool whole_;                            // all rows, or a selection
  std::optional<std::uint64_t> counted_;  // the table's rows, when a scan saw them all
  std::vector<bool> lost_;  // per row: a new row that cannot be found again
};

}  // namespace

std::unique_ptr<TableSource> OpenOdbcTable(SessionPtr session, const TableRef& table,
                                           const RowSelection& rows) {
  return std::make_unique<OdbcTable>(std::move(session), table, rows);
}

}  // namespace data::odbc

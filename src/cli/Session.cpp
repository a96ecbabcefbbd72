/*
 * Gives a command its open connection and the one table it works on. The constructor opens the
 * connection, and the opening methods all pass through Open, which puts a new Table in table_ and
 * lets a callback choose the rows. The next opening destroys the previous Table, so a reference
 * returned earlier must not be used after it. OpenChosenRecord builds on the others: by row
 * number, by a lookup of the key, or by comparing the whole snapshot.
 */
#include "cli/Session.h"

#include <limits>

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "base/Trim.h"
#include "cli/UsageError.h"
#include "transfer/RecordKey.h"

namespace cli {

std::string TrimmedName(const std::string& name, const char* emptyMessage) {
  std::string trimmed = base::Trim(name);
  if (trimmed.empty()) throw UsageError(emptyMessage);
  return trimmed;
}

Session::Session(const DatabaseArgument& database) {
  try {
    connection_.SetConnectionString(database.connectionString);
    connection_.Open();
  } catch (const base::Exception& e) {
    if (!database.isFile) throw;
    throw base::Exception("已经打开数据库文件时出错：" + e.Message(), e.Kind(), e.Detail());
  }
}

namespace {

[[noreturn]] void NoSuchRecord(const data::Table& table, std::uint64_t number, std::uint64_t count) {
  throw base::Exception("第 " + std::to_string(number) + " 条记录不存在：表“" + table.TableName() +
                            "”有 " + std::to_string(count) + " 条记录",
                        base::ErrorKind::Range);
}

}  // namespace

data::Table& Session::OpenTable(const std::string& name, const data::RowSelection& rows) {
  return Open(name, [&](data::Table& t) { t.OpenRows(rows); });
}

data::Table& Session::OpenRecord(const std::string& name, std::uint64_t number) {
  // Record 0 is past every table's end, as the snapshot's count tells it.
  const std::uint64_t position = number > 0 ? number - 1 : std::numeric_limits<std::uint64_t>::max();
  data::Table& table = Open(name, [&](data::Table& t) { t.OpenRows(data::RowSelection::At(position)); });
  // RecordCount() covers the selected rows only, so 0 means the position is past the end;
  // TableRecordCount() supplies the total for the message.
  if (table.RecordCount() == 0) NoSuchRecord(table, number, table.TableRecordCount());
  return table;
}

data::Table& Session::Open(const std::string& name, const std::function<void(data::Table&)>& open) {
  // Trimmed before table_ is replaced: an empty name throws and leaves the previous table in
  // place.
  const std::string table = TrimmedName(name, "没有指定表名称");
  table_ = std::make_unique<data::Table>(&connection_);
  table_->SetTableName(table);
  open(*table_);
  if (!table_->Active()) {
    throw base::Exception("打开选定的数据表：" + table + "时出错！");
  }
  return *table_;
}

Session::ChosenRecord Session::OpenChosenRecord(const std::string& name, const RecordChoice& choice) {
  // Without a key the choice must hold a row, which is read here unchecked.
  if (!choice.key) return {OpenRecord(name, *choice.row), *choice.row};
  const KeyArgument& key = *choice.key;
  const auto matches = [&](size_t count) {
    if (count == 1) return;
    const std::string which = "字段“" + base::SanitizeUtf8(key.field) + "”为“" +
                              base::SanitizeUtf8(key.value) + "”的记录";
    throw base::Exception(count == 0 ? "表“" + table_->TableName() + "”中没有" + which
                                     : "表“" + table_->TableName() + "”中有 " + std::to_string(count) +
                                           " 条" + which + "：键应只对应一条记录",
                          base::ErrorKind::NotFound);
  };
  try {
    data::Table& table = OpenTable(name, data::RowSelection::Matching(key.field, key.value));
    if (table.RecordCount() > 1) {
      // Several: the error says how many, which only a lookup without the
      // limit of two can tell.
      OpenTable(name, data::RowSelection::Matching(key.field, key.value, std::numeric_limits<size_t>::max()));
    }
    // Read through table_, because the second OpenTable may have destroyed the object `table`
    // refers to. With three matches the first count is 2 and this one 3. The NotFound error thrown
    // here passes the handler below, which keeps only Unsupported.
    matches(static_cast<size_t>(table_->RecordCount()));
    return {*table_, std::nullopt};
  } catch (const base::Exception& e) {
    // A field the database cannot look up by its text (a long value on some
    // providers) is compared over the snapshot instead.
    if (e.Kind() != base::ErrorKind::Unsupported) throw;
  }
  data::Table& table = OpenTable(name);
  const std::vector<size_t> rows = transfer::FindRecordsByKey(table, key.field, key.value);
  matches(rows.size());
  // front() relies on matches() having thrown unless there is exactly one row. Rows count from 0:
  // index 4 is returned as record 5.
  table.MoveTo(rows.front());
  return {table, rows.front() + 1};
}

}  // namespace cli

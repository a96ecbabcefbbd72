#include "cli/Session.h"

#include <limits>

#include "base/Exception.h"
#include "base/Trim.h"
#include "cli/UsageError.h"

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
  if (table.RecordCount() == 0) NoSuchRecord(table, number, table.TableRecordCount());
  return table;
}

data::Table& Session::Open(const std::string& name, const std::function<void(data::Table&)>& open) {
  const std::string table = TrimmedName(name, "没有指定表名称");
  table_ = std::make_unique<data::Table>(&connection_);
  table_->SetTableName(table);
  open(*table_);
  if (!table_->Active()) {
    throw base::Exception("打开选定的数据表：" + table + "时出错！");
  }
  return *table_;
}

void Session::MoveToRecord(std::uint64_t number) {
  const auto count = static_cast<std::uint64_t>(table_->RecordCount());
  if (number == 0 || number > count) NoSuchRecord(*table_, number, count);
  table_->MoveTo(static_cast<size_t>(number - 1));
}

}  // namespace cli

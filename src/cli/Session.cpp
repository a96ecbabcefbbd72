#include "cli/Session.h"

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

data::Table& Session::OpenTable(const std::string& name) {
  const std::string table = TrimmedName(name, "没有指定表名称");
  table_ = std::make_unique<data::Table>(&connection_);
  table_->SetTableName(table);
  table_->Open();
  if (!table_->Active()) {
    throw base::Exception("打开选定的数据表：" + table + "时出错！");
  }
  return *table_;
}

void Session::MoveToRecord(std::uint64_t number) {
  const auto count = static_cast<std::uint64_t>(table_->RecordCount());
  if (number == 0 || number > count) {
    throw base::Exception("第 " + std::to_string(number) + " 条记录不存在：表“" +
                              table_->TableName() + "”有 " + std::to_string(count) + " 条记录",
                          base::ErrorKind::Range);
  }
  table_->MoveTo(static_cast<size_t>(number - 1));
}

std::uint64_t Session::MoveToKey(const KeyArgument& key) {
  const std::vector<size_t> rows = transfer::FindRecordsByKey(*table_, key.field, key.value);
  if (rows.size() != 1) {
    const std::string which = "字段“" + base::SanitizeUtf8(key.field) + "”为“" +
                              base::SanitizeUtf8(key.value) + "”的记录";
    throw base::Exception(rows.empty() ? "表“" + table_->TableName() + "”中没有" + which
                                       : "表“" + table_->TableName() + "”中有 " +
                                             std::to_string(rows.size()) + " 条" + which +
                                             "：键应只对应一条记录",
                          base::ErrorKind::NotFound);
  }
  table_->MoveTo(rows.front());
  return rows.front() + 1;
}

std::uint64_t Session::MoveToChosenRecord(const RecordChoice& choice) {
  if (choice.key) return MoveToKey(*choice.key);
  MoveToRecord(*choice.row);
  return *choice.row;
}

}  // namespace cli

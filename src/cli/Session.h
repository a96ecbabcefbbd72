// An open database for one command, and the table it works on.
//
// Opening reports failures in the window's words: an Access or SQLite file
// that cannot be opened gives "已经打开数据库文件时出错" followed by the
// reason; any other connection gives the provider's message. A table name
// is trimmed as the window trims it; an empty one is a UsageError
// ("没有指定表名称"). Table and field names reach the database only through
// the data layer, which quotes them as identifiers. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/DatabaseArgument.h"
#include "data/Connection.h"
#include "data/Table.h"

namespace cli {

class Session {
 public:
  // Opens the connection. Throws base::Exception (see above).
  explicit Session(const DatabaseArgument& database);

  data::Connection& Connection() { return connection_; }

  // Opens the table named `name` (trimmed): the whole snapshot, or the rows
  // `rows` selects. Throws UsageError for an empty name, base::Exception
  // when it cannot be opened.
  data::Table& OpenTable(const std::string& name, const data::RowSelection& rows = {});

  // Makes record `number` (1 = the first) current. Throws base::Exception
  // when the table has no such record.
  void MoveToRecord(std::uint64_t number);

  // Opens the table named `name` (trimmed) holding record `number` (1 = the
  // first, in the grid's order) alone, found without taking the table's
  // snapshot, and makes it current: the record, and the errors, are those of
  // OpenTable and MoveToRecord.
  data::Table& OpenRecord(const std::string& name, std::uint64_t number);

 private:
  data::Table& Open(const std::string& name, const std::function<void(data::Table&)>& open);

  data::Connection connection_;
  std::unique_ptr<data::Table> table_;
};

// A field or table name as typed, trimmed; UsageError `emptyMessage` when
// nothing is left.
std::string TrimmedName(const std::string& name, const char* emptyMessage);

}  // namespace cli

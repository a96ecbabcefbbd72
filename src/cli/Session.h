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
#include <optional>
#include <string>

#include "cli/Arguments.h"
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

  // Opens the table named `name` (trimmed) with the record `choice` names
  // current, found without taking the table's snapshot where the database
  // can look it up (OpenRecord for --row; a lookup of the key's text, else a
  // walk of the snapshot comparing it, for --key). Returns the record's
  // number (1 = the first) when it is known; a record found by its key
  // through the lookup has none. Throws base::Exception (Range) for a row
  // the table does not have, (NotFound) naming how many records match a key
  // when that is not exactly one, and the table's error for an unknown field.
  struct ChosenRecord {
    data::Table& table;
    std::optional<std::uint64_t> number;
  };
  ChosenRecord OpenChosenRecord(const std::string& name, const RecordChoice& choice);

  // Opens the table named `name` (trimmed) holding record `number` (1 = the
  // first, in the grid's order) alone, found without taking the table's
  // snapshot, and makes it current: the record the snapshot would give.
  // Throws base::Exception (Range) "第 N 条记录不存在：表“t”有 M 条记录" when
  // the table has no such record.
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

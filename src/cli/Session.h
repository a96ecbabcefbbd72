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
#include <memory>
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

  // Opens the table named `name` (trimmed). Throws UsageError for an empty
  // name, base::Exception when it cannot be opened.
  data::Table& OpenTable(const std::string& name);

  // Makes record `number` (1 = the first) current. Throws base::Exception
  // when the table has no such record.
  void MoveToRecord(std::uint64_t number);

  // Makes the one record whose field `key.field` holds `key.value` current
  // (transfer/RecordKey.h) and returns its number (1 = the first). Throws
  // base::Exception (NotFound) naming how many records match when that is
  // not exactly one, and the table's error for an unknown field.
  std::uint64_t MoveToKey(const KeyArgument& key);

  // MoveToRecord or MoveToKey, as chosen; returns the record's number.
  std::uint64_t MoveToChosenRecord(const RecordChoice& choice);

 private:
  data::Connection connection_;
  std::unique_ptr<data::Table> table_;
};

// A field or table name as typed, trimmed; UsageError `emptyMessage` when
// nothing is left.
std::string TrimmedName(const std::string& name, const char* emptyMessage);

}  // namespace cli

/*
 * Walks the whole table, moving its current record, and collects the positions whose value equals
 * the key.
 */
#include "transfer/RecordKey.h"

#include "data/Field.h"
#include "data/Table.h"

namespace transfer {

std::vector<size_t> FindRecordsByKey(data::Table& table, const std::string& fieldName,
                                     const std::string& value) {
  const size_t column = table.FieldByName(fieldName).Index();
  std::vector<size_t> rows;
  const auto count = static_cast<size_t>(table.RecordCount());
  for (size_t row = 0; row < count; ++row) {
    table.MoveTo(row);
    const data::Value& v = table.CurrentValue(column);
    // Testing v first keeps a null from being dereferenced.
    if (v && *v == value) rows.push_back(row);
  }
  return rows;
}

}  // namespace transfer

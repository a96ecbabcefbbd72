// Records named by a key: the records whose field holds a given text.
//
// A script cannot know a record's position in the grid's order, and the
// position shifts when rows are added; a key value names a record for good.
// FindRecordsByKey compares the field's value in every record of the open
// table with `value`, exactly, byte for byte: the field's text as the data
// layer gives it (UTF-8; numbers and dates in their display form, as the grid
// shows them; a binary column's bytes as they are). A null matches no value,
// not even the empty one. The comparison is made here, over the table's
// records, so no part of the value ever reaches a database as SQL text.
//
// Throws the table's base::Exception for an unknown field ("ADOTable1: Field
// 'x' not found") or a value that cannot be read. The walk moves the current
// record (it ends on the last record). Memory holds one long value at a time.
// Single-threaded, as the table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace data {
class Table;
}  // namespace data

namespace transfer {

// The rows (0-based, in the table's order) whose field `fieldName` equals
// `value`, in order.
std::vector<size_t> FindRecordsByKey(data::Table& table, const std::string& fieldName,
                                     const std::string& value);

}  // namespace transfer

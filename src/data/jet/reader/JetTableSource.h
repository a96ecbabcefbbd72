// Where a row of an Access table lives, and what the jet table source tells
// a writer about its rows.
//
// A JetRowAddress names a row by its home slot: the data page and the row
// number in that page's offset table where a table scan finds it. When
// Access has moved a row that outgrew its place, the home slot keeps a lookup
// row (flag 0x4000) whose first four bytes point to the moved copy (flag
// 0x8000) on another page of the same table; the address still names the home
// slot, so it stays valid when a writer moves the row again. Readers and
// writers follow the pointer (ResolveJetRow in JetRow.h does).
//
// JetTableSource is the TableSource of an Access table. Besides the snapshot
// it gives the file path, the table name and each snapshot row's home address
// (HomeAddress), which is what the long-value writer needs to find the row; RefreshRow reads
// a row's small values again after a write. Single-threaded like every
// TableSource.
#pragma once

#include <cstdint>
#include <string>

#include "data/Provider.h"
#include "data/jet/pages/JetRowAddress.h"

namespace data::jet {

class JetTableSource : public TableSource {
 public:
  // The database file, as given to OpenJetDatabase.
  virtual const std::string& Path() const = 0;
  // The table's name as the catalogue spells it (UTF-8).
  virtual const std::string& TableName() const = 0;
  // REQUIRES: row < RowCount().
  virtual JetRowAddress HomeAddress(size_t row) const = 0;
  // Reads the small values of one snapshot row from the file again (after a
  // write). Throws base::Exception(Corrupt) when the row is gone or damaged;
  // the snapshot row is then unchanged.
  virtual void RefreshRow(size_t row) = 0;
};

}  // namespace data::jet

// The database catalogue (MSysObjects) and walking a table's rows.
//
// ForEachTableRow visits the live rows of a table through its owned-pages
// map by the one table scan (ScanTableRows in JetPagesScan.h): deleted rows
// are skipped, a lookup row (0x4000) is reported with the bytes of the moved
// row it points at, and moved rows (0x8000) are not reported on their own;
// a page the map lists past the end of the file is Corrupt. ReadCatalog lists the MSysObjects
// rows that are local tables (type 1), system tables included. Names are
// UTF-8. Throws Corrupt where the pages are not as the format says.
// One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/jet/pages/JetPagesDataPage.h"
#include "data/jet/pages/JetPagesSource.h"
#include "data/jet/pages/JetPagesTableDef.h"

namespace data::jet {

struct JetTableRow {
  JetRowAddress address;        // where the row is listed
  JetRowAddress dataAddress;    // where its bytes are (the moved row for a lookup row)
  std::string bytes;
};

void ForEachTableRow(JetPageSource& pages, const JetTableDef& table,
                     const std::function<void(const JetTableRow&)>& visit);

struct JetCatalogTable {
  std::string name;
  std::uint32_t tdefPage = 0;
  std::uint32_t flags = 0;
  JetRowAddress catalogRow;  // where the catalogue lists it
  JetRowAddress dataRow;     // where its row's bytes are (a moved row's copy)
  std::optional<std::string> lvPropSlot;  // the raw LvProp slot, when present
};

std::vector<JetCatalogTable> ReadCatalog(JetPageSource& pages);

// The catalogue entry of the table `name` (compared as Access compares
// names); throws base::Exception(NotFound) with a Chinese text when missing.
JetCatalogTable FindCatalogTable(JetPageSource& pages, const std::string& name);

// Column properties of a table from its LvProp blob: for each column name,
// the names of the properties it carries, with their raw values.
struct JetColumnProperty {
  std::string name;
  std::string value;  // raw bytes
  std::uint8_t type = 0;
};
struct JetTableProperties {
  // Empty column name: the table's own properties.
  std::vector<std::pair<std::string, std::vector<JetColumnProperty>>> objects;
  const std::vector<JetColumnProperty>* ForColumn(const std::string& column) const;
};
JetTableProperties ParseTableProperties(const JetFormat& format, std::string_view blob);

}  // namespace data::jet

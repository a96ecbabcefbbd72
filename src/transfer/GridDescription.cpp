/*
 * Builds a grid layout from a table's field list, each field name serving as title and lookup key.
 */
#include "transfer/GridDescription.h"

#include "data/Table.h"

namespace transfer {

GridDescription DescribeTableAsGrid(const data::Table& table) {
  GridDescription grid;
  for (const auto& field : table.Fields()) {
    grid.columns.push_back(GridColumn{field->FieldName(), kNewGridColumnWidth, field->FieldName()});
  }
  return grid;
}

}  // namespace transfer

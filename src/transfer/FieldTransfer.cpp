#include "transfer/FieldTransfer.h"

#include "data/Field.h"
#include "data/Table.h"
#include "transfer/RecordExport.h"

namespace transfer {

std::string ExportFieldToFile(data::Table& table, const std::string& fieldName,
                              const std::string& chosenName) {
  return ExportCurrentRecord(table, fieldName, chosenName, /*unwrapOle=*/false).path;
}

void ReplaceFieldFromFile(data::Table& table, const std::string& fieldName,
                          const std::string& path) {
  table.Edit();
  data::Field& field = table.FieldByName(fieldName);
  field.LoadFromFile(path);
  table.Post();
}

}  // namespace transfer

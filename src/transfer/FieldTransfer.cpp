#include "transfer/FieldTransfer.h"

#include "data/Field.h"
#include "data/Table.h"
#include "transfer/RecordExport.h"

namespace transfer {

std::string ExportFieldToFile(data::Table& table, const std::string& fieldName,
                              const std::string& chosenName) {
  return ExportCurrentRecord(table, fieldName, chosenName, /*unwrapOle=*/false).path;
}

bool ReplaceFieldFromFile(data::Table& table, const std::string& fieldName, const std::string& path,
                          base::TextEncoding encoding, const std::function<bool()>& looksLikeUtf8) {
  table.Edit();
  data::Field& field = table.FieldByName(fieldName);
  if (!field.LoadFromFile(path, encoding, looksLikeUtf8)) return false;
  table.Post();
  return true;
}

}  // namespace transfer

/*
 * Export hands the whole job to the record exporter, while both replace functions pass a loader to
 * one shared helper that runs Edit, the load and Post in that order.
 */
#include "transfer/FieldTransfer.h"

#include "data/Field.h"
#include "data/Table.h"
#include "transfer/RecordExport.h"

namespace transfer {

std::string ExportFieldToFile(data::Table& table, const std::string& fieldName,
                              const std::string& chosenName) {
  return ExportCurrentRecord(table, fieldName, chosenName, /*unwrapOle=*/false).path;
}

namespace {

bool Replace(data::Table& table, const std::string& fieldName, const std::function<bool(data::Field&)>& load) {
  table.Edit();
  data::Field& field = table.FieldByName(fieldName);
  // A loader that answers false skips Post, so the caller gets false with the table still in edit
  // mode.
  if (!load(field)) return false;
  table.Post();
  return true;
}

}  // namespace

bool ReplaceFieldFromFile(data::Table& table, const std::string& fieldName, const std::string& path,
                          base::TextEncoding encoding, const std::function<bool()>& looksLikeUtf8) {
  return Replace(table, fieldName,
                 [&](data::Field& field) { return field.LoadFromFile(path, encoding, looksLikeUtf8); });
}

bool ReplaceFieldFromSource(data::Table& table, const std::string& fieldName,
                            std::shared_ptr<const base::ByteSource> source, const std::string& name,
                            base::TextEncoding encoding, const std::function<bool()>& looksLikeUtf8) {
  return Replace(table, fieldName, [&](data::Field& field) {
    // The move may empty the captured pointer, so this loader is good for one call; Replace calls
    // it at most once.
    return field.LoadFromSource(std::move(source), name, encoding, looksLikeUtf8);
  });
}

}  // namespace transfer

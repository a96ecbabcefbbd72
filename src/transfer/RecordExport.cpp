/*
 * Reads one field of the current record, takes the extension from the content's format and writes
 * head and body through an ExportDirectory, then reports the path, format, size and unwrapped
 * flag.
 */
#include "transfer/RecordExport.h"

#include "data/Field.h"
#include "data/Table.h"
#include "transfer/ExportDirectory.h"
#include "transfer/RecordValue.h"

namespace transfer {

ExportedFile ExportCurrentRecord(data::Table& table, const std::string& fieldName,
                                 const std::string& name, bool unwrapOle, base::TextEncoding encoding) {
  data::Field& field = table.FieldByName(fieldName);
  const RecordValue value = ReadRecordValue(table, field, unwrapOle, encoding);

  const std::string full = name + "." + std::string(value.FormatName());
  // The folder keeps its slash, so "/a.bmp" splits into "/" and "a.bmp" rather than an empty
  // folder.
  const size_t slash = full.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : full.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? full : full.substr(slash + 1);

  ExportDirectory directory(folder, /*create=*/false);
  directory.Write(file, value.Head(), value.Body());

  ExportedFile out;
  out.path = full;
  out.format = std::string(value.FormatName());
  out.bytes = value.Size();
  out.unwrapped = value.Unwrapped();
  return out;
}

}  // namespace transfer

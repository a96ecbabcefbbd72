// Export of the current record's value to a file named by the operator.
//
// As the window's export: the file is `name` + "." + the format name of the
// content (appended whatever `name` ends with), holding the field's whole
// content; a null or empty value gives an empty file. The file is written
// whole under a temporary name beside it and renamed into place
// (ExportDirectory.h), so a failure leaves no file behind and an existing
// file of that name as it was. With `unwrapOle` a value in the Access OLE
// object wrapper is written as the file it wraps (RecordValue.h).
//
// Throws base::Exception: the field's look-up ("ADOTable1: Field 'x' not
// found"), "Invalid class typecast" for a field that is not a large object,
// the provider's read error, ExportFileError when the file cannot be
// written. The current record does not move. Single-threaded.
#pragma once

#include <cstdint>
#include <string>

#include "base/TextCodec.h"

namespace data {
class Table;
}  // namespace data

namespace transfer {

struct ExportedFile {
  std::string path;
  std::string format;
  std::uint64_t bytes = 0;
  bool unwrapped = false;
};

ExportedFile ExportCurrentRecord(data::Table& table, const std::string& fieldName,
                                 const std::string& name, bool unwrapOle,
                                 base::TextEncoding encoding = base::TextEncoding::Gb18030);

}  // namespace transfer

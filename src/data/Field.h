// data::Field: one column of the open table, read at the current record.
//
// A Field belongs to its Table and stays valid while the table is open; the
// table destroys its fields when it closes. Values are read from the current
// record each time (a long value is fetched on first use for the current
// record and released when the record changes).
//
// Large-object fields (IsLargeObjectType: blobs and memos) also have
// BlobSize, SaveToFile and LoadFromFile; on any other field these throw
// base::Exception(InvalidCast) "Invalid class typecast".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/ByteSource.h"
#include "base/TextCodec.h"

#include "data/FieldType.h"
#include "data/Provider.h"

namespace data {

class Table;

// What a refused GB18030 reading of a UTF-8 file tells the operator to do.
std::string Utf8FileAdvice();

class Field {
 public:
  Field(Table* table, size_t index, ColumnInfo info);

  const std::string& FieldName() const { return info_.name; }
  TFieldType DataType() const { return info_.type; }
  size_t Index() const { return index_; }
  bool IsLargeObject() const { return IsLargeObjectType(info_.type); }

  // The value of the current record, counting a pending edit. Null when the
  // table has no current record.
  bool IsNull() const;
  // The 8-bit form: the exact bytes for raw columns (zero bytes included);
  // text in GB18030 for text columns; "" for null.
  std::string AsString() const;
  // The value as UTF-8 for display (the grid, the command line's names);
  // raw bytes are shown as they are only when they are valid UTF-8.
  std::string DisplayText() const;

  // Length of AsString() in bytes, read anew at each call.
  std::int64_t BlobSize() const;
  // The content as a file holds it: AsString() for raw columns and for
  // GB18030; a text column's text as UTF-8 for Utf8.
  std::string AsFileContent(base::TextEncoding encoding) const;
  // Creates or truncates the file and writes AsString() whole. Throws
  // base::Exception(IO) naming the path on failure.
  void SaveToFile(const std::string& path) const;
  // The file's exact bytes become the field's pending new value (the table
  // must be in edit or insert mode). For a raw column a regular file is
  // kept open as the pending value's source and read only when the value is
  // written (or asked for): a file changed or cut since then makes that
  // write fail and changes nothing. A pipe or device is read now. For a text
  // column the bytes are read now as
  // text in `encoding`; bytes that are not valid text in it are refused (a
  // refused GB18030 reading of valid UTF-8 says how to convert the file).
  // Throws base::Exception(IO) naming the path when the file cannot be
  // read.
  //
  // `looksLikeUtf8`, when given, is asked before a GB18030 reading stores a
  // file that is valid UTF-8 with characters beyond ASCII (its characters
  // would be stored as other ones); when it answers false nothing is
  // pending and LoadFromFile returns false.
  bool LoadFromFile(const std::string& path, base::TextEncoding encoding = base::TextEncoding::Gb18030,
                    const std::function<bool()>& looksLikeUtf8 = {});
  // The same for the bytes of a source already open (a spooled standard
  // input); `name` is how messages name it. A text column reads it whole now.
  bool LoadFromSource(std::shared_ptr<const base::ByteSource> source, const std::string& name,
                      base::TextEncoding encoding = base::TextEncoding::Gb18030,
                      const std::function<bool()>& looksLikeUtf8 = {});
  // Sets the pending new value directly (8-bit form, as LoadFromFile).
  void SetAsString(const std::string& bytes);
  void SetNull();

 private:
  void RequireLargeObject() const;
  bool LoadText(std::string bytes, const std::string& name, base::TextEncoding encoding,
                const std::function<bool()>& looksLikeUtf8);

  Table* table_;
  size_t index_;
  ColumnInfo info_;
};

}  // namespace data

// The bytes one record's field gives for export, and their format.
//
// The bytes are those the window's export writes: the field's 8-bit content
// (a binary column's exact bytes, zero bytes included; a text column's
// GB18030 form). With `unwrapOle`, a value in the Access OLE object wrapper
// gives the file it wraps instead (see OleUnwrap.h); any other value is kept
// as it is. The format is DetectContentFormat over the first bytes of what
// is written, and its name the file's extension.
//
// A RecordValue may refer to the table's copy of the current record's value
// rather than own the bytes: it is valid only until the table's current
// record changes or the table closes. Single-threaded, like the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/TextCodec.h"
#include "inspect/ContentFormat.h"

namespace data {
class Field;
class Table;
}  // namespace data

namespace transfer {

class RecordValue {
 public:
  bool IsNull() const { return null_; }
  // Bytes written before the body (a BMP file header for an unwrapped DIB).
  std::string_view Head() const { return head_; }
  std::string_view Body() const;
  std::uint64_t Size() const { return head_.size() + Body().size(); }
  inspect::ContentFormat Format() const { return format_; }
  std::string_view FormatName() const { return inspect::FormatNames[format_]; }
  bool Unwrapped() const { return unwrapped_; }

 private:
  friend RecordValue ReadRecordValue(data::Table& table, data::Field& field, bool unwrapOle,
                                     base::TextEncoding encoding);

  bool null_ = false;
  bool unwrapped_ = false;
  std::string head_;
  std::string owned_;                     // the bytes, when the table's copy is not used
  const std::string* shared_ = nullptr;   // the table's copy of the value
  size_t offset_ = 0;
  size_t length_ = 0;
  inspect::ContentFormat format_ = 0;
};

// The value of `field` (a field of `table`) at the table's current record,
// a text column's text in `encoding`. A null gives IsNull() (and the format
// of empty content). Throws what the
// field throws: base::Exception(InvalidCast) "Invalid class typecast" for a
// field that is not a large object, the provider's error when the value
// cannot be read.
RecordValue ReadRecordValue(data::Table& table, data::Field& field, bool unwrapOle,
                            base::TextEncoding encoding = base::TextEncoding::Gb18030);

// Throws the data layer's refusal when `field` is not a large object, the
// only kind of field whose content is exported as a file.
void RequireLargeObject(const data::Field& field);

}  // namespace transfer

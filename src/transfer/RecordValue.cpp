#include "transfer/RecordValue.h"

#include "base/Exception.h"
#include "data/Field.h"
#include "data/Table.h"
#include "transfer/OleUnwrap.h"

namespace transfer {

std::string_view RecordValue::Body() const {
  std::string_view all = shared_ ? std::string_view(*shared_) : std::string_view(owned_);
  return all.substr(offset_, length_);
}

void RequireLargeObject(const data::Field& field) {
  if (!field.IsLargeObject()) {
    throw base::Exception("Invalid class typecast", base::ErrorKind::InvalidCast,
                          "字段“" + field.FieldName() + "”不是大对象字段");
  }
}

RecordValue ReadRecordValue(data::Table& table, data::Field& field, bool unwrapOle,
                            base::TextEncoding encoding) {
  RequireLargeObject(field);
  RecordValue out;
  std::string_view bytes;
  if (data::IsRawBytesType(field.DataType())) {
    // The table keeps the current record's value; export it from there
    // rather than copying a possibly large value once more.
    const data::Value& value = table.CurrentValue(field.Index());
    out.null_ = !value.has_value();
    if (value) {
      out.shared_ = &*value;
      bytes = *value;
    }
  } else {
    out.null_ = field.IsNull();
    out.owned_ = field.AsFileContent(encoding);
    bytes = out.owned_;
  }
  out.offset_ = 0;
  out.length_ = bytes.size();

  if (unwrapOle && !out.null_) {
    OleContent content = FindOleContent(bytes);
    if (content.Unwrapped()) {
      out.unwrapped_ = true;
      out.head_ = std::move(content.prefix);
      out.offset_ = content.body.empty()
                        ? 0
                        : static_cast<size_t>(content.body.data() - bytes.data());
      out.length_ = content.body.size();
    }
  }

  // The head the detector sees: the first five bytes of what is written.
  std::string head = out.head_.substr(0, 5);
  head += out.Body().substr(0, 5 - head.size());
  out.format_ = inspect::DetectContentFormat(head);
  return out;
}

}  // namespace transfer

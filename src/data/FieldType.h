// Field data types and what the tool says about them.
//
// TFieldType has the 42 members of the class library's enumeration, in its
// order and with its numbers (0..41); providers map their column types onto
// it (see the mapping table in each provider). The two tables below belong
// to the field choice: which types count as binary content, and the text the
// field-type label shows for every other type. They live here, as data, so
// that the window and the command line say the same thing.
#pragma once

#include <cstdint>
#include <string>

namespace data {

enum class TFieldType : std::uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat,
  ftCurrency, ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes,
  ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
  ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT,
  ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar,
  ftWideMemo, ftOraTimeStamp, ftOraInterval,
};

inline constexpr int kFieldTypeCount = 42;

// The member's name as written in code ("ftBlob").
const char* FieldTypeName(TFieldType type);

// Whether fields of this type count as binary content for the viewer:
// ftBlob..ftTypedBinary (15..21), ftOraBlob and ftOraClob (30, 31).
// ftWideMemo is not among them.
bool IsBinaryFieldType(TFieldType type);

// The text "二进制数据" for binary types, otherwise the type's own text
// ("16位整数无符号整数" for ftInteger, "未知的数据类型" where a type has
// none). UTF-8.
std::string FieldTypeText(TFieldType type);

// Whether a field of this type is a large object (a blob or memo field of
// the class library): only those have BlobSize, SaveToFile and LoadFromFile.
bool IsLargeObjectType(TFieldType type);

// Whether the values of this type are raw bytes (blobs, binary columns),
// passed through unchanged. Values of every other type are text: UTF-8
// inside the data layer (numbers and dates in their display form), their
// 8-bit form in AsString.
bool IsRawBytesType(TFieldType type);

}  // namespace data

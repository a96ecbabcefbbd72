/*
 * Answers questions about a field type from one table and two switches. Name, binary flag and
 * label come from the table through Row; large objects and raw bytes have lists of their own
 * because the three groupings differ. ftMemo is binary for the viewer and a large object, yet its
 * values are text, while ftBytes holds raw bytes but is neither of the other two.
 */
#include "data/FieldType.h"

#include <array>

namespace data {
namespace {

struct TypeRow {
  const char* name;
  bool binary;
  // Null in the binary rows, so `binary` has to be tested before this is read.
  const char* text;  // label text when not binary
};

constexpr const char* kUnknown = "未知的数据类型";

// Indexed by the enumeration value.
constexpr std::array<TypeRow, kFieldTypeCount> kTypes{{
    {"ftUnknown", false, kUnknown},
    {"ftString", false, "字串"},
    {"ftSmallint", false, "16位整数"},
    {"ftInteger", false, "16位整数无符号整数"},
    {"ftWord", false, "字"},
    {"ftBoolean", false, "布尔"},
    {"ftFloat", false, "浮点数"},
    {"ftCurrency", false, "货币型"},
    {"ftBCD", false, "可转换BCD二进制编码"},
    {"ftDate", false, "日期"},
    {"ftTime", false, "时间"},
    {"ftDateTime", false, "日期时间"},
    {"ftBytes", false, "二进制存储的字节"},
    {"ftVarBytes", false, "二进制存储的数量可变字节"},
    {"ftAutoInc", false, "自动增加的32位整数计数器"},
    {"ftBlob", true, nullptr},
    {"ftMemo", true, nullptr},
    {"ftGraphic", true, nullptr},
    {"ftFmtMemo", true, nullptr},
    {"ftParadoxOle", true, nullptr},
    {"ftDBaseOle", true, nullptr},
    {"ftTypedBinary", true, nullptr},
    {"ftCursor", false, "Oracle 存储过程的输出光标"},
    {"ftFixedChar", false, "固定字串"},
    {"ftWideString", false, "宽字符串"},
    {"ftLargeint", false, "大整数"},
    {"ftADT", false, "抽象数据类型"},
    {"ftArray", false, "数组"},
    {"ftReference", false, "引用"},
    {"ftDataSet", false, "数据集"},
    {"ftOraBlob", true, nullptr},
    {"ftOraClob", true, nullptr},
    {"ftVariant", false, kUnknown},
    {"ftInterface", false, "References to interfaces (IUnknown)"},
    {"ftIDispatch", false, "References to IDispatch interfaces"},
    {"ftGuid", false, "globally unique identifier (GUID) values"},
    {"ftTimeStamp", false, "时间戳"},
    {"ftFMTBcd", false, "Binary-Coded Decimal"},
    {"ftFixedWideChar", false, kUnknown},
    {"ftWideMemo", false, kUnknown},
    {"ftOraTimeStamp", false, kUnknown},
    {"ftOraInterval", false, kUnknown},
}};

// The enumeration value is the index, so the rows must stay in its order. A value past the end,
// such as 42, gets row 0 (ftUnknown).
const TypeRow& Row(TFieldType t) {
  auto i = static_cast<size_t>(t);
  return kTypes[i < kTypes.size() ? i : 0];
}

}  // namespace

const char* FieldTypeName(TFieldType type) { return Row(type).name; }

bool IsBinaryFieldType(TFieldType type) { return Row(type).binary; }

std::string FieldTypeText(TFieldType type) {
  const TypeRow& r = Row(type);
  return r.binary ? "二进制数据" : r.text;
}

// The table's binary rows plus ftWideMemo. A new enumerator falls to the default, and Field's file
// methods refuse it until it is listed here.
bool IsLargeObjectType(TFieldType type) {
  using enum TFieldType;
  switch (type) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob:
    case ftWideMemo:
      return true;
    default:
      return false;
  }
}

// Field skips character conversion for these types only; a binary type left out would have its
// bytes treated as text. The memo types and ftOraClob are absent because they hold text.
bool IsRawBytesType(TFieldType type) {
  using enum TFieldType;
  switch (type) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      return true;
    default:
      return false;
  }
}

}  // namespace data

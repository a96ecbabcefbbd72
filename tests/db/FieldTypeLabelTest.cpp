// The field-type label's texts, all 42 types, and which types count as
// binary content: the table the field choice writes into Label3.
#include <gtest/gtest.h>

#include "data/FieldType.h"

namespace {

using data::TFieldType;

// The null label does double duty: it marks the type as binary and selects the shared binary text
// as the expected label.
struct Row {
  int value;
  const char* member;
  const char* label;  // nullptr: binary, "二进制数据", the name is kept
};

// The array size comes from the library's count, so one row too many does not compile. A missing
// row would be filled with zeros and a null member name, which the name comparison then reports.
// Several types, such as 32 and 38 to 41, share the text of ftUnknown.
const Row kTypes[data::kFieldTypeCount] = {
    {0, "ftUnknown", "未知的数据类型"},
    {1, "ftString", "字串"},
    {2, "ftSmallint", "16位整数"},
    {3, "ftInteger", "16位整数无符号整数"},
    {4, "ftWord", "字"},
    {5, "ftBoolean", "布尔"},
    {6, "ftFloat", "浮点数"},
    {7, "ftCurrency", "货币型"},
    {8, "ftBCD", "可转换BCD二进制编码"},
    {9, "ftDate", "日期"},
    {10, "ftTime", "时间"},
    {11, "ftDateTime", "日期时间"},
    {12, "ftBytes", "二进制存储的字节"},
    {13, "ftVarBytes", "二进制存储的数量可变字节"},
    {14, "ftAutoInc", "自动增加的32位整数计数器"},
    {15, "ftBlob", nullptr},
    {16, "ftMemo", nullptr},
    {17, "ftGraphic", nullptr},
    {18, "ftFmtMemo", nullptr},
    {19, "ftParadoxOle", nullptr},
    {20, "ftDBaseOle", nullptr},
    {21, "ftTypedBinary", nullptr},
    {22, "ftCursor", "Oracle 存储过程的输出光标"},
    {23, "ftFixedChar", "固定字串"},
    {24, "ftWideString", "宽字符串"},
    {25, "ftLargeint", "大整数"},
    {26, "ftADT", "抽象数据类型"},
    {27, "ftArray", "数组"},
    {28, "ftReference", "引用"},
    {29, "ftDataSet", "数据集"},
    {30, "ftOraBlob", nullptr},
    {31, "ftOraClob", nullptr},
    {32, "ftVariant", "未知的数据类型"},
    {33, "ftInterface", "References to interfaces (IUnknown)"},
    {34, "ftIDispatch", "References to IDispatch interfaces"},
    {35, "ftGuid", "globally unique identifier (GUID) values"},
    {36, "ftTimeStamp", "时间戳"},
    {37, "ftFMTBcd", "Binary-Coded Decimal"},
    {38, "ftFixedWideChar", "未知的数据类型"},
    {39, "ftWideMemo", "未知的数据类型"},
    {40, "ftOraTimeStamp", "未知的数据类型"},
    {41, "ftOraInterval", "未知的数据类型"},
};

// Row 15 (ftBlob) has no label, so the type must count as binary and show the shared text. Row 12
// (ftBytes) has its own label, so it must not count as binary, although its text speaks of binary
// storage.
TEST(FieldTypeLabel, EveryTypeHasTheTextOfTheTable) {
  for (const Row& row : kTypes) {
    SCOPED_TRACE(row.member);
    const auto type = static_cast<TFieldType>(row.value);
    EXPECT_STREQ(data::FieldTypeName(type), row.member);
    EXPECT_EQ(data::IsBinaryFieldType(type), row.label == nullptr);
    EXPECT_EQ(data::FieldTypeText(type), row.label ? row.label : "二进制数据");
  }
}

}  // namespace

// SQL Server column types onto TFieldType and the texts the field choice
// shows for them, and how values travel back as parameters.
#include "data/odbc/OdbcTypes.h"

#include <gtest/gtest.h>

namespace data::odbc {
namespace {

using enum TFieldType;

struct TypeCase {
  const char* type;
  int maxLength;
  TFieldType expected;
  bool isLong;
  const char* text;  // what the field-type label shows
};

const TypeCase kSqlServerTypes[] = {
    {"image", 16, ftBlob, true, "二进制数据"},
    {"varbinary", -1, ftBlob, true, "二进制数据"},
    {"text", 16, ftMemo, true, "二进制数据"},
    {"varchar", -1, ftMemo, true, "二进制数据"},
    {"ntext", 16, ftWideMemo, true, "未知的数据类型"},
    {"nvarchar", -1, ftWideMemo, true, "未知的数据类型"},
    {"xml", -1, ftWideMemo, true, "未知的数据类型"},
    {"int", 4, ftInteger, false, "16位整数无符号整数"},
    {"smallint", 2, ftSmallint, false, "16位整数"},
    {"tinyint", 1, ftWord, false, "字"},
    {"bigint", 8, ftLargeint, false, "大整数"},
    {"bit", 1, ftBoolean, false, "布尔"},
    {"float", 8, ftFloat, false, "浮点数"},
    {"real", 4, ftFloat, false, "浮点数"},
    {"money", 8, ftBCD, false, "可转换BCD二进制编码"},
    {"smallmoney", 4, ftBCD, false, "可转换BCD二进制编码"},
    {"decimal", 9, ftFMTBcd, false, "Binary-Coded Decimal"},
    {"numeric", 5, ftFMTBcd, false, "Binary-Coded Decimal"},
    {"datetime", 8, ftDateTime, false, "日期时间"},
    {"smalldatetime", 4, ftDateTime, false, "日期时间"},
    {"datetime2", 8, ftDateTime, false, "日期时间"},
    {"datetimeoffset", 10, ftDateTime, false, "日期时间"},
    {"date", 3, ftDate, false, "日期"},
    {"time", 5, ftTime, false, "时间"},
    {"uniqueidentifier", 16, ftGuid, false, "globally unique identifier (GUID) values"},
    {"timestamp", 8, ftBytes, false, "二进制存储的字节"},
    {"binary", 16, ftBytes, false, "二进制存储的字节"},
    {"varbinary", 100, ftVarBytes, false, "二进制存储的数量可变字节"},
    {"sql_variant", 8016, ftVariant, false, "未知的数据类型"},
    {"varchar", 50, ftString, false, "字串"},
    {"char", 10, ftFixedChar, false, "固定字串"},
    {"nvarchar", 100, ftWideString, false, "宽字符串"},
    {"sysname", 256, ftWideString, false, "宽字符串"},
    {"nchar", 20, ftFixedWideChar, false, "未知的数据类型"},
    {"geometry", -1, ftUnknown, false, "未知的数据类型"},
};

TEST(OdbcTypesTest, SqlServerTypesAndTheirTexts) {
  for (const auto& c : kSqlServerTypes) {
    SCOPED_TRACE(std::string(c.type) + "(" + std::to_string(c.maxLength) + ")");
    const TypeMapping m = MapSqlServerType(c.type, c.maxLength);
    EXPECT_EQ(FieldTypeName(m.type), std::string(FieldTypeName(c.expected)));
    EXPECT_EQ(m.isLong, c.isLong);
    EXPECT_EQ(FieldTypeText(m.type), c.text);
  }
  // Type names are not case-sensitive in SQL Server's catalogue.
  EXPECT_EQ(MapSqlServerType("VarBinary", -1).type, ftBlob);
}

TEST(OdbcTypesTest, OdbcTypesOfOtherDrivers) {
  EXPECT_EQ(MapOdbcType(SQL_LONGVARBINARY, 0).type, ftBlob);
  EXPECT_TRUE(MapOdbcType(SQL_LONGVARBINARY, 0).isLong);
  EXPECT_EQ(MapOdbcType(SQL_VARBINARY, 0).type, ftBlob);  // no size: long
  EXPECT_EQ(MapOdbcType(SQL_VARBINARY, 255).type, ftVarBytes);
  EXPECT_EQ(MapOdbcType(SQL_LONGVARCHAR, 0).type, ftMemo);
  EXPECT_EQ(MapOdbcType(SQL_WLONGVARCHAR, 0).type, ftMemo);  // shown as binary, as ftMemo is
  EXPECT_EQ(MapOdbcType(SQL_INTEGER, 10).type, ftInteger);
  EXPECT_EQ(MapOdbcType(SQL_TYPE_TIMESTAMP, 26).type, ftDateTime);
}

// FreeTDS cuts an SQL_VARBINARY parameter at 8,000 bytes and reports success;
// no binary value above that size may travel that way, long column or not.
TEST(OdbcTypesTest, BinaryParametersAboveEightThousandBytesAreLong) {
  const TypeMapping blob = MapSqlServerType("image", 16);
  const TypeMapping bytes = MapSqlServerType("varbinary", 8000);
  for (size_t size : {size_t(0), size_t(1), size_t(8000), size_t(8001), size_t(20) << 20}) {
    SCOPED_TRACE(size);
    for (const TypeMapping& m : {blob, bytes}) {
      const ParamType p = ParamTypeFor(m, SQL_VARBINARY, 8000, 0, size, true);
      if (m.isLong || size > 8000) {
        EXPECT_EQ(p.sqlType, SQL_LONGVARBINARY);
      } else {
        EXPECT_EQ(p.sqlType, SQL_VARBINARY);
        EXPECT_GE(p.columnSize, size);
      }
    }
  }
  // Long text goes as long (wide) text, which the server converts into the
  // column's code page; it is never sent as binary.
  EXPECT_EQ(ParamTypeFor(MapSqlServerType("text", 16), 0, 0, 0, 100, true).sqlType, SQL_WLONGVARCHAR);
  EXPECT_EQ(ParamTypeFor(MapSqlServerType("varchar", -1), 0, 0, 0, 0, true).sqlType, SQL_WLONGVARCHAR);
  EXPECT_EQ(ParamTypeFor(MapSqlServerType("nvarchar", 50), SQL_WVARCHAR, 50, 0, 9000, true).sqlType,
            SQL_WLONGVARCHAR);
}

}  // namespace
}  // namespace data::odbc

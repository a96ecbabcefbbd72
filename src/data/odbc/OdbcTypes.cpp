/*
 * Classifies the columns of a data source and decides how their values are sent back. One of two
 * lookups, by SQL Server's type name or by the driver's numeric SQL type, yields a TypeMapping;
 * ParamTypeFor then combines that mapping with the driver's description of the column and the
 * length of the value to declare the bound parameter. No state is kept and no error is reported: a
 * type neither lookup knows becomes ftUnknown, and a column without a usable description is sent
 * as wide text.
 */
#include "data/odbc/OdbcTypes.h"

#include <algorithm>
#include "base/Ascii.h"

namespace data::odbc {
namespace {

// Above this many bytes a binary parameter can only travel as a long one.
constexpr size_t kMaxShortBinary = 8000;
// nvarchar(n) holds at most 4,000 UTF-16 units.
constexpr size_t kMaxShortWide = 4000;

}  // namespace

// The name must match whole, in any ASCII letter case; each result reads {type, isLong,
// comparable}, and none is both long and comparable. maxLength decides only for varbinary,
// varchar, nvarchar and sysname: varchar with -1 gives ftMemo, long, while varchar with 50 gives
// ftString, comparable.
TypeMapping MapSqlServerType(std::string_view typeName, int maxLength) {
  using enum TFieldType;
  const std::string t = base::AsciiLower(typeName);
  const bool max = maxLength == -1;
  if (t == "image") return {ftBlob, true, false};
  if (t == "varbinary") return max ? TypeMapping{ftBlob, true, false} : TypeMapping{ftVarBytes, false, true};
  if (t == "text") return {ftMemo, true, false};
  if (t == "varchar") return max ? TypeMapping{ftMemo, true, false} : TypeMapping{ftString, false, true};
  if (t == "ntext" || t == "xml") return {ftWideMemo, true, false};
  if (t == "nvarchar" || t == "sysname") {
    return max ? TypeMapping{ftWideMemo, true, false} : TypeMapping{ftWideString, false, true};
  }
  if (t == "int") return {ftInteger, false, true};
  if (t == "smallint") return {ftSmallint, false, true};
  if (t == "tinyint") return {ftWord, false, true};
  if (t == "bigint") return {ftLargeint, false, true};
  if (t == "bit") return {ftBoolean, false, true};
  if (t == "float" || t == "real") return {ftFloat, false, false};
  if (t == "money" || t == "smallmoney") return {ftBCD, false, true};
  if (t == "decimal" || t == "numeric") return {ftFMTBcd, false, true};
  if (t == "datetime" || t == "smalldatetime" || t == "datetime2" || t == "datetimeoffset") {
    return {ftDateTime, false, true};
  }
  if (t == "date") return {ftDate, false, true};
  if (t == "time") return {ftTime, false, true};
  if (t == "uniqueidentifier") return {ftGuid, false, true};
  if (t == "timestamp" || t == "rowversion") return {ftBytes, false, false};
  if (t == "binary") return {ftBytes, false, true};
  if (t == "sql_variant") return {ftVariant, false, false};
  if (t == "char") return {ftFixedChar, false, true};
  if (t == "nchar") return {ftFixedWideChar, false, true};
  return {ftUnknown, false, false};
}

TypeMapping MapOdbcType(SQLSMALLINT sqlType, SQLULEN columnSize) {
  using enum TFieldType;
  // A binary column with no stated size, or one bigger than any short value,
  // holds long values.
  const bool bigBinary = columnSize == 0 || columnSize > kMaxShortBinary;
  // The size matters to the two binary cases alone: SQL_VARBINARY of 8000 is ftVarBytes, of 8001
  // or 0 it is ftBlob.
  switch (sqlType) {
    case SQL_LONGVARBINARY: return {ftBlob, true, false};
    case SQL_VARBINARY: return bigBinary ? TypeMapping{ftBlob, true, false} : TypeMapping{ftVarBytes, false, true};
    case SQL_BINARY: return bigBinary ? TypeMapping{ftBlob, true, false} : TypeMapping{ftBytes, false, true};
    case SQL_LONGVARCHAR: return {ftMemo, true, false};
    case SQL_WLONGVARCHAR: return {ftMemo, true, false};
    case SQL_CHAR: return {ftFixedChar, false, true};
    case SQL_VARCHAR: return {ftString, false, true};
    case SQL_WCHAR: return {ftFixedWideChar, false, true};
    case SQL_WVARCHAR: return {ftWideString, false, true};
    case SQL_INTEGER: return {ftInteger, false, true};
    case SQL_SMALLINT: return {ftSmallint, false, true};
    case SQL_TINYINT: return {ftWord, false, true};
    case SQL_BIGINT: return {ftLargeint, false, true};
    case SQL_BIT: return {ftBoolean, false, true};
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: return {ftFloat, false, false};
    case SQL_DECIMAL: case SQL_NUMERIC: return {ftFMTBcd, false, true};
    // Dates, times and timestamps have different codes in ODBC 2 and ODBC 3, so both are accepted
    // for each.
    case SQL_TYPE_DATE: case SQL_DATE: return {ftDate, false, true};
    case SQL_TYPE_TIME: case SQL_TIME: return {ftTime, false, true};
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return {ftDateTime, false, true};
    case SQL_GUID: return {ftGuid, false, true};
    default: return {ftUnknown, false, false};
  }
}

ParamType ParamTypeFor(const TypeMapping& mapping, SQLSMALLINT describedType,
                       SQLULEN describedSize, SQLSMALLINT describedDigits, size_t valueSize,
                       bool sqlServer) {
  using enum TFieldType;
  // An empty value is still declared one wide, because ODBC drivers may reject a parameter size of
  // 0 as an invalid precision.
  const SQLULEN size = std::max<size_t>(valueSize, 1);
  if (IsRawBytesType(mapping.type)) {
    if (mapping.isLong || valueSize > kMaxShortBinary) return {SQL_LONGVARBINARY, size, 0};
    return {SQL_VARBINARY, size, 0};
  }
  // UTF-16 units of a UTF-8 text are never more than its bytes.
  auto text = [&]() -> ParamType {
    // The limit is in UTF-16 units but valueSize counts bytes, so the test errs towards the long
    // form: 1,400 characters of three bytes each make 4,200 and go as long text, though they are
    // only 1,400 units.
    if (mapping.isLong || valueSize > kMaxShortWide) return {SQL_WLONGVARCHAR, size, 0};
    return {SQL_WVARCHAR, size, 0};
  };
  switch (mapping.type) {
    case ftInteger: case ftSmallint: case ftWord: case ftLargeint: case ftBoolean:
    case ftFloat: case ftBCD: case ftFMTBcd:
      // A number is declared with its column's own precision and scale, for instance SQL_DECIMAL,
      // 10, 2; without a description it goes as text.
      if (describedType != 0) return {describedType, describedSize, describedDigits};
      return text();
    case ftDateTime:
      // SQL Server reads the text of datetime2 and datetimeoffset the same
      // in every language; datetime's text is not, so the driver converts it.
      if (sqlServer && !(describedType == SQL_TYPE_TIMESTAMP && describedDigits <= 3)) return text();
      // For SQL Server this point is reached only with a described SQL_TYPE_TIMESTAMP of at most 3
      // digits, so datetime keeps its type while datetime2(7) has already left as text. The text
      // fallback below therefore serves other drivers alone.
      if (describedType != 0) return {describedType, describedSize, describedDigits};
      return text();
    case ftDate: case ftTime:
      // SQL Server gets dates and times as text whatever was described.
      if (!sqlServer && describedType != 0) return {describedType, describedSize, describedDigits};
      return text();
    default:
      return text();
  }
}

}  // namespace data::odbc

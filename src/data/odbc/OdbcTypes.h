// Column types of ODBC data sources mapped onto TFieldType, and how a value of
// each column is written back as a parameter.
//
// SQL Server, by the catalogue's type name (the base type of an alias type)
// and max_length (-1 for the "(max)" types):
//
// | type                                         | TFieldType       | long |
// |----------------------------------------------|------------------|------|
// | image, varbinary(max)                        | ftBlob           | yes  |
// | text, varchar(max)                           | ftMemo           | yes  |
// | ntext, nvarchar(max), xml                    | ftWideMemo       | yes  |
// | int / smallint / tinyint / bigint            | ftInteger / ftSmallint / ftWord / ftLargeint | no |
// | bit                                          | ftBoolean        | no   |
// | float, real                                  | ftFloat          | no   |
// | money, smallmoney                            | ftBCD            | no   |
// | decimal, numeric                             | ftFMTBcd         | no   |
// | datetime, smalldatetime, datetime2, datetimeoffset | ftDateTime | no   |
// | date / time                                  | ftDate / ftTime  | no   |
// | uniqueidentifier                             | ftGuid           | no   |
// | timestamp (rowversion), binary(n)            | ftBytes          | no   |
// | varbinary(n)                                 | ftVarBytes       | no   |
// | sql_variant                                  | ftVariant        | no   |
// | varchar(n) / char(n)                         | ftString / ftFixedChar | no |
// | nvarchar(n) / nchar(n) (and sysname)         | ftWideString / ftFixedWideChar | no |
// | anything else (CLR types such as geometry)   | ftUnknown        | no   |
//
// Other drivers, by the ODBC SQL type of the column: SQL_LONGVARBINARY (and a
// binary type with no or a very large size) is ftBlob, SQL_LONGVARCHAR and
// SQL_WLONGVARCHAR ftMemo (so that PostgreSQL's text, MariaDB's TEXT ...
// LONGTEXT and SQLite's TEXT count as binary content in the window, as
// their long values are), the rest as the table above by kind.
//
// "Comparable" columns are those whose stored value can be matched exactly
// with "=" against the value read back as text or bytes: a table without a
// key locates its rows by them. Floating-point values (their text form may
// round), long values, timestamps (they change with every update), computed
// columns and variants are not comparable.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

#include "data/FieldType.h"

namespace data::odbc {

struct TypeMapping {
  TFieldType type = TFieldType::ftUnknown;
  bool isLong = false;
  bool comparable = false;
};

TypeMapping MapSqlServerType(std::string_view typeName, int maxLength);
TypeMapping MapOdbcType(SQLSMALLINT sqlType, SQLULEN columnSize);

// How a parameter of a column is declared: the SQL type, size and digits
// that the driver sends with the value.
struct ParamType {
  SQLSMALLINT sqlType = SQL_WVARCHAR;
  SQLULEN columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
};

// `described` is the column's type as the driver described it in a result
// set (sqlType 0 when unknown, as for a long column that was never read);
// `valueSize` the length of the value to send. Raw bytes never travel as
// SQL_VARBINARY above 8,000 bytes (FreeTDS cuts them there without an
// error): a long binary column or a longer value goes as SQL_LONGVARBINARY.
// Long text goes as SQL_WLONGVARCHAR; the server converts it to the column's
// code page.
ParamType ParamTypeFor(const TypeMapping& mapping, SQLSMALLINT describedType,
                       SQLULEN describedSize, SQLSMALLINT describedDigits, size_t valueSize,
                       bool sqlServer);

}  // namespace data::odbc

// How a SQLite column's declared type maps onto the dataset's field types,
// and the identifier rules the provider's SQL is built with.
//
// Column types. SQLite columns carry a declared type that only suggests how
// values are stored (the type affinity); the dataset needs one TFieldType per
// column, so the declared type is mapped in two steps: first its affinity by
// SQLite's own rules (checked in this order), then, within the affinity, the
// type name for the finer kinds. Matching ignores case; "name" below is the
// declared type up to its first '(' with blanks trimmed.
//
// | declared type                               | affinity | TFieldType   | long |
// |---------------------------------------------|----------|--------------|------|
// | contains "INT", name SMALLINT, INT2, TINYINT | INTEGER  | ftSmallint   | no   |
// | contains "INT", name INTEGER, BIGINT, INT8,  | INTEGER  | ftLargeint   | no   |
// |   UNSIGNED BIG INT                          |          |              |      |
// | contains "INT", any other name (INT,         | INTEGER  | ftInteger    | no   |
// |   MEDIUMINT, INT4, ...)                     |          |              |      |
// | contains "CHAR", "CLOB" or "TEXT"           | TEXT     | ftWideString | yes  |
// | contains "BLOB", or no declared type        | BLOB     | ftBlob       | yes  |
// | contains "REAL", "FLOA" or "DOUB"           | REAL     | ftFloat      | no   |
// | name BOOLEAN or BOOL                        | NUMERIC  | ftBoolean    | no   |
// | name DATETIME or TIMESTAMP                  | NUMERIC  | ftDateTime   | no   |
// | name DATE                                   | NUMERIC  | ftDate       | no   |
// | name TIME                                   | NUMERIC  | ftTime       | no   |
// | anything else (NUMERIC, DECIMAL(10,2), ...) | NUMERIC  | ftFMTBcd     | no   |
//
#pragma once

#include <string>
#include <string_view>

#include "data/FieldType.h"

namespace data::sqlite {

// SQLite compares identifiers ignoring ASCII case only.
bool SameName(std::string_view a, std::string_view b);
// `name` as a quoted identifier (inner quotes doubled).
std::string QuoteIdentifier(std::string_view name);

struct TypeMapping {
  TFieldType type;
  bool isLong;
};

TypeMapping MapDeclaredType(std::string_view declared);

}  // namespace data::sqlite

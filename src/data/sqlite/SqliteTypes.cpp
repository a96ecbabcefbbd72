/*
 * Turns names and declared column types from a SQLite schema into comparisons, quoted SQL
 * identifiers and field types. The functions are pure and keep no state.
 */
#include "data/sqlite/SqliteTypes.h"

#include "base/Ascii.h"

namespace data::sqlite {

bool SameName(std::string_view a, std::string_view b) { return base::EqualsIgnoringAsciiCase(a, b); }

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

TypeMapping MapDeclaredType(std::string_view declared) {
  using enum TFieldType;
  const std::string up = base::AsciiUpper(declared);
  // Without a '(' find gives npos and the whole text is kept; "DECIMAL(10,2)" gives "DECIMAL".
  std::string name = up.substr(0, up.find('('));
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.pop_back();
  while (!name.empty() && static_cast<unsigned char>(name.front()) <= 32) name.erase(0, 1);
  auto has = [&](const char* s) { return up.find(s) != std::string::npos; };
  // The substring tests look at the whole declared type and the first hit wins, so their order
  // matters: "FLOATING POINT" holds "INT" inside "POINT" and becomes ftInteger, never reaching the
  // "FLOA" test.
  if (has("INT")) {
    if (name == "SMALLINT" || name == "INT2" || name == "TINYINT") return {ftSmallint, false};
    if (name == "INTEGER" || name == "BIGINT" || name == "INT8" || name == "UNSIGNED BIG INT")
      return {ftLargeint, false};
    return {ftInteger, false};
  }
  if (has("CHAR") || has("CLOB") || has("TEXT")) return {ftWideString, true};
  if (has("BLOB") || name.empty()) return {ftBlob, true};
  if (has("REAL") || has("FLOA") || has("DOUB")) return {ftFloat, false};
  if (name == "BOOLEAN" || name == "BOOL") return {ftBoolean, false};
  if (name == "DATETIME" || name == "TIMESTAMP") return {ftDateTime, false};
  if (name == "DATE") return {ftDate, false};
  if (name == "TIME") return {ftTime, false};
  return {ftFMTBcd, false};
}

}  // namespace data::sqlite

// Access column types: their field type, and the text form of small values.
//
// The mapping of every Access column type onto TFieldType is the table in
// JetTypes.cpp (kJetTypes); types not in it are ftUnknown and shown as hex.
// Long types (OLE Object, Memo) are not formatted here: they are read on
// demand (JetLongValue.h).
//
// Text forms (UTF-8), chosen to read as the class library's AsString does:
// integers in decimal; Boolean "True" / "False"; Currency and decimal
// (Numeric) values exact, without trailing zeros; Double with 15 and Single
// with 7 significant digits; DateTime "yyyy-mm-dd hh:mm:ss" (the time left
// out at midnight, the date left out for pure times on day 0); GUID
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; Binary as its raw bytes; Text
// converted from the file's encoding. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "data/FieldType.h"
#include "data/jet/reader/JetCatalog.h"
#include "data/jet/pages/JetConstants.h"
#include "data/jet/pages/JetText.h"

namespace data::jet {


TFieldType JetFieldType(const JetColumnDef& column);

// OLE Object and Memo: stored as long values, read on demand.
bool IsJetLongType(std::uint8_t type);

// The text (or, for Binary, the raw bytes) of a small value stored in
// `bytes`. `codePage` decodes Jet 3 text; `jet3` tells the text encoding.
std::string JetValueText(const JetColumnDef& column, std::span<const std::uint8_t> bytes,
                         bool jet3, const JetCodePage& codePage);

// The day number and fraction of an Access date (days since 1899-12-30) as
// text, the form described above.
std::string JetDateText(double value);

}  // namespace data::jet

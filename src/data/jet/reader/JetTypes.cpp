/*
 * Maps column type codes to field types and formats stored small values as text. JetValueText
 * picks the form by type code and hands scaled integers to Decimal, floating-point numbers to
 * FloatText and dates to JetDateText, which uses CivilFromDays for the calendar part. A value too
 * short for its type, or of a type without a case, falls through to Hex, so odd data is shown
 * rather than refused. Nothing here keeps state between calls.
 */
#include "data/jet/reader/JetTypes.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/jet/pages/JetPageFile.h"

namespace data::jet {
namespace {

using enum TFieldType;

struct JetType {
  std::uint8_t code;
  const char* access;  // the type's name in Access
  TFieldType field;
};

// Every Access column type and its field type. A Long Integer with the
// AutoNumber flag is ftAutoInc (see JetFieldType). "Long Binary" is the
// storage of OLE Object columns (the same type code), hence ftBlob.
// Attachment and multi-value columns (complex, 0x12) hold a key into a
// hidden table, shown as that number; they count as ftDataSet.
constexpr std::array kJetTypes{
    JetType{0x01, "Yes/No (Boolean)", ftBoolean},
    JetType{0x02, "Byte", ftWord},
    JetType{0x03, "Integer", ftSmallint},
    JetType{0x04, "Long Integer", ftInteger},
    JetType{0x05, "Currency", ftBCD},
    JetType{0x06, "Single", ftFloat},
    JetType{0x07, "Double", ftFloat},
    JetType{0x08, "Date/Time", ftDateTime},
    JetType{0x09, "Binary", ftVarBytes},
    JetType{0x0A, "Text", ftWideString},
    JetType{0x0B, "OLE Object (Long Binary)", ftBlob},
    JetType{0x0C, "Memo (Long Text)", ftMemo},
    JetType{0x0F, "Replication ID (GUID)", ftGuid},
    JetType{0x10, "Decimal (Numeric)", ftFMTBcd},
    JetType{0x12, "Attachment / multi-value (complex)", ftDataSet},
    JetType{0x13, "Large Number (BigInt)", ftLargeint},
};

// Works on the digits as text, so no precision is lost. With scale 4, 12500 becomes "1.2500" and
// then "1.25"; 5 is padded to "00005" and becomes "0.0005"; 0 ends as "0" and takes no minus sign.
std::string Decimal(unsigned __int128 magnitude, bool negative, unsigned scale) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale > 0) {
    digits.insert(digits.size() - scale, 1, '.');
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  if (negative && digits != "0") digits.insert(0, 1, '-');
  return digits;
}

template <typename T>
std::string FloatText(T value, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
  return std::string(buf, res.ptr);
}

// The copy avoids an unaligned read from the row bytes. The caller must have checked that b holds
// at least sizeof(T) bytes.
template <typename T>
T Load(std::span<const std::uint8_t> b) {
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

// Days since 1970-01-01 -> civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Years are counted from 1 March, which puts the leap day last. Day 0 becomes 719468, giving era
  // 4, year 369 of the era and day 306 of that year: 1 January, moved on to 1970 by the last line.
  z += 719468;
  // Division truncates toward zero, so a negative z is shifted first to round down and keep doe
  // within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

TFieldType JetFieldType(const JetColumnDef& column) {
  // Must precede the table lookup, where the same code gives ftInteger.
  if (column.type == 0x04 && column.autoNumber) return ftAutoInc;
  for (const auto& t : kJetTypes) {
    if (t.code == column.type) return t.field;
  }
  return ftUnknown;
}

bool IsJetLongType(std::uint8_t type) { return type == kColumnOle || type == kColumnMemo; }

std::string JetDateText(double value) {
  // NaN, infinities and far-off numbers are shown as plain numbers, which also keeps the cast to a
  // whole day in range.
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return FloatText(value, 15);
  // The whole part counts days from 1899-12-30 (negative before it); the
  // fraction is the time of day, also for negative dates.
  double whole = std::trunc(value);
  // For -1.25 the day is -1 and the fraction 0.25 gives 21600 seconds, so the text is 1899-12-29
  // 06:00:00.
  std::int64_t seconds = std::llround(std::fabs(value - whole) * 86400.0);
  std::int64_t day = static_cast<std::int64_t>(whole);
  // Rounding can reach a full day: 1.999999 gives 86400 seconds and becomes day 2 at midnight.
  // Negative values move one day further back instead.
  if (seconds >= 86400) {
    seconds -= 86400;
    day += value < 0 ? -1 : 1;
  }
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  // 0.5 is shown as "12:00:00", but exactly 0 has no time to show and becomes the date 1899-12-30.
  if (day == 0 && seconds != 0) return time;
  std::int64_t y;
  unsigned m, d;
  // Day 25569 is 1970-01-01, the day CivilFromDays counts from.
  CivilFromDays(day - 25569, y, m, d);
  char date[32];
  std::snprintf(date, sizeof date, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  if (seconds == 0) return date;
  return std::string(date) + " " + time;
}

std::string JetValueText(const JetColumnDef& column, std::span<const std::uint8_t> b, bool jet3,
                         const JetCodePage& codePage) {
  // Guards the fixed-size reads below; bytes beyond the needed size are ignored.
  auto need = [&](size_t n) { return b.size() >= n; };
  switch (column.type) {
    case 0x02:
      if (need(1)) return std::to_string(b[0]);
      break;
    case 0x03:
      if (need(2)) return std::to_string(Load<std::int16_t>(b));
      break;
    case 0x04:
    case 0x12:
      if (need(4)) return std::to_string(Load<std::int32_t>(b));
      break;
    case 0x13:
      if (need(8)) return std::to_string(Load<std::int64_t>(b));
      break;
    case 0x05:
      if (need(8)) {
        const std::int64_t v = Load<std::int64_t>(b);
        const bool neg = v < 0;
        // Adding 1 before negating keeps the smallest 64-bit value from overflowing. For -12500
        // this gives 12499 + 1 = 12500, shown as "-1.25".
        const unsigned __int128 mag = neg ? static_cast<unsigned __int128>(-(v + 1)) + 1
                                          : static_cast<unsigned __int128>(v);
        return Decimal(mag, neg, 4);
      }
      break;
    case 0x06:
      if (need(4)) return FloatText(Load<float>(b), 7);
      break;
    case 0x07:
      if (need(8)) return FloatText(Load<double>(b), 15);
      break;
    case 0x08:
      if (need(8)) return JetDateText(Load<double>(b));
      break;
    case 0x09:
      return std::string(b.begin(), b.end());
    case 0x0A:
      return jet3 ? codePage.ToUtf8(b) : JetUnicodeToUtf8(b);
    case 0x0F:
      if (need(16)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                      GetU32(b, 0), GetU16(b, 4), GetU16(b, 6), b[8], b[9], b[10], b[11], b[12],
                      b[13], b[14], b[15]);
        return buf;
      }
      break;
    case 0x10:
      if (need(17)) {
        unsigned __int128 mag = 0;
        // The first word is the most significant: words 0, 0, 0 and 12345 with scale 2 give
        // "123.45". Byte 0 holds the sign.
        for (int w = 0; w < 4; ++w) mag = (mag << 32) | GetU32(b, 1 + 4 * w);
        return Decimal(mag, (b[0] & 0x80) != 0, column.scale);
      }
      break;
    default:
      break;
  }
  return Hex(b);
}

}  // namespace data::jet

#include "inspect/HexDumpFormat.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VARNOOK_HEXDUMP_SSSE3 1
#include <immintrin.h>
#endif

namespace inspect {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Per byte value: its two hex digits followed by a space (the fourth byte is
// padding, so a column is one 4-byte store), and its glyph in the character
// column. Built once.
struct Tables {
  std::array<std::uint32_t, 256> column{};
  std::array<char, 512> hex{};
  std::array<char, 256> glyph{};
  constexpr Tables() {
    for (int b = 0; b < 256; ++b) {
      hex[2 * b] = kDigits[b >> 4];
      hex[2 * b + 1] = kDigits[b & 15];
      // Little-endian: the first character is the lowest byte.
      column[b] = static_cast<std::uint32_t>(static_cast<unsigned char>(kDigits[b >> 4])) |
                  static_cast<std::uint32_t>(static_cast<unsigned char>(kDigits[b & 15])) << 8 |
                  static_cast<std::uint32_t>(' ') << 16;
      glyph[b] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    }
  }
};
constexpr Tables kTables;
static_assert(std::endian::native == std::endian::little, "the column table assumes little-endian");

int OffsetDigits(std::uint64_t offset) {
  int digits = 6;
  while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
  return digits;
}

// The first offset past `offset` that needs one digit more (0 when none).
std::uint64_t NextDigitBoundary(int digits) {
  return digits >= 16 ? 0 : std::uint64_t{1} << (4 * digits);
}

}  // namespace

std::size_t FormatHexDumpLine(const unsigned char* bytes, std::uint64_t offset, unsigned count,
                              char* buf) {
  char* p = buf;
  int digits = OffsetDigits(offset);
  if (digits & 1) *p++ = kDigits[(offset >> (4 * --digits)) & 15];
  while (digits > 0) {
    digits -= 2;
    std::memcpy(p, &kTables.hex[2 * ((offset >> (4 * digits)) & 0xFF)], 2);
    p += 2;
  }
  *p++ = ' ';
  if (count == 16) {
    // The common case, unrolled by the compiler: one store per column, and
    // the character column assembled eight glyphs at a time.
    for (unsigned i = 0; i < 16; ++i) std::memcpy(p + 3 * i, &kTables.column[bytes[i]], 4);
    p += 48;
    for (unsigned half = 0; half < 2; ++half) {
      std::uint64_t glyphs = 0;
      for (unsigned i = 0; i < 8; ++i)
        glyphs |= static_cast<std::uint64_t>(static_cast<unsigned char>(
                      kTables.glyph[bytes[8 * half + i]]))
                  << (8 * i);
      std::memcpy(p, &glyphs, 8);
      p += 8;
    }
    return static_cast<size_t>(p - buf);
  }
  for (unsigned i = 0; i < count; ++i) std::memcpy(p + 3 * i, &kTables.column[bytes[i]], 4);
  p += 3 * count;
  std::memset(p, ' ', 3 * (16 - count));
  p += 3 * (16 - count);
  for (unsigned i = 0; i < count; ++i) *p++ = kTables.glyph[bytes[i]];
  return static_cast<size_t>(p - buf);
}

namespace detail {

char* FormatFullLinesPortable(const unsigned char* bytes, std::size_t lines, std::uint64_t offset,
                              char* out) {
  // Each line is built in place; the padding byte of its last column store
  // lands where the next character goes and is overwritten by it.
  char buf[kHexDumpMaxLineLength + 8];
  for (std::size_t i = 0; i < lines; ++i, bytes += 16, offset += 16) {
    const std::size_t n = FormatHexDumpLine(bytes, offset, 16, buf);
    std::memcpy(out, buf, n);
    out[n] = '\n';
    out += n + 1;
  }
  return out;
}

#ifdef VARNOOK_HEXDUMP_SSSE3
namespace {

// The shuffles that spread 32 hex digits (a: the digits of bytes 0..7, b:
// those of bytes 8..15, two per byte, high digit first) over the 48
// characters of the byte columns, three registers of 16: per character the
// digit it takes from a, from b (0x80: none) and its blank.
struct ColumnShuffles {
  alignas(16) std::uint8_t fromA[3][16]{};
  alignas(16) std::uint8_t fromB[3][16]{};
  alignas(16) std::uint8_t blank[3][16]{};
  // Per offset digit count d: the last d of the 16 digits moved to the front.
  alignas(16) std::uint8_t offsetTail[17][16]{};
  constexpr ColumnShuffles() {
    for (int j = 0; j < 48; ++j) {
      const int reg = j / 16, at = j % 16, byte = j / 3, k = j % 3;
      const int digit = 2 * byte + k;
      fromA[reg][at] = (k < 2 && digit < 16) ? static_cast<std::uint8_t>(digit) : 0x80;
      fromB[reg][at] = (k < 2 && digit >= 16) ? static_cast<std::uint8_t>(digit - 16) : 0x80;
      blank[reg][at] = k == 2 ? ' ' : 0;
    }
    for (int d = 0; d <= 16; ++d) {
      for (int i = 0; i < 16; ++i) {
        offsetTail[d][i] = i < d ? static_cast<std::uint8_t>(16 - d + i) : 0x80;
      }
    }
  }
};
constexpr ColumnShuffles kShuffles;

__attribute__((target("ssse3"))) inline __m128i Load(const std::uint8_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("ssse3"))) char* FormatFullLinesSsse3(const unsigned char* bytes,
                                                            std::size_t lines,
                                                            std::uint64_t offset, char* out) {
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigits));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i a0 = Load(kShuffles.fromA[0]), a1 = Load(kShuffles.fromA[1]);
  const __m128i b1 = Load(kShuffles.fromB[1]), b2 = Load(kShuffles.fromB[2]);
  const __m128i s0 = Load(kShuffles.blank[0]), s1 = Load(kShuffles.blank[1]),
                s2 = Load(kShuffles.blank[2]);
  const __m128i below = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F), dot = _mm_set1_epi8('.');

  int width = OffsetDigits(offset);
  std::uint64_t boundary = NextDigitBoundary(width);
  __m128i tail = Load(kShuffles.offsetTail[width]);
  for (std::size_t i = 0; i < lines; ++i, bytes += 16, offset += 16) {
    if (offset == boundary && boundary != 0) {
      ++width;
      boundary = NextDigitBoundary(width);
      tail = Load(kShuffles.offsetTail[width]);
    }
    // The offset: its eight bytes, most significant first, as 16 digits, of
    // which the last `width` are kept. The store's other bytes fall inside
    // the line and are overwritten below.
    const __m128i o = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(offset)));
    const __m128i oHi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(o, 4), nibble));
    const __m128i oLo = _mm_shuffle_epi8(digits, _mm_and_si128(o, nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_unpacklo_epi8(oHi, oLo), tail));
    char* p = out + width;
    *p++ = ' ';

    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i hi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i lo = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
    const __m128i a = _mm_unpacklo_epi8(hi, lo);
    const __m128i b = _mm_unpackhi_epi8(hi, lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_shuffle_epi8(a, a0), s0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16),
                     _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a1), _mm_shuffle_epi8(b, b1)), s1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_or_si128(_mm_shuffle_epi8(b, b2), s2));

    // Printable: 0x20..0x7E. As signed bytes, 0x80..0xFF are negative, so
    // "greater than 0x1F" leaves 0x20..0x7F, and 0x7F is taken out.
    const __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(v, del), _mm_cmpgt_epi8(v, below));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48),
                     _mm_or_si128(_mm_and_si128(printable, v), _mm_andnot_si128(printable, dot)));
    p[64] = '\n';
    out = p + 65;
  }
  return out;
}

}  // namespace
#endif

FullLinesFormatter FullLinesVectorised() {
#ifdef VARNOOK_HEXDUMP_SSSE3
  __builtin_cpu_init();  // may run before the library's own constructors
  if (__builtin_cpu_supports("ssse3")) return FormatFullLinesSsse3;
#endif
  return nullptr;
}

}  // namespace detail

char* FormatHexDumpFullLines(const unsigned char* bytes, std::size_t lines, std::uint64_t offset,
                             char* out) {
  static const detail::FullLinesFormatter chosen = [] {
    const detail::FullLinesFormatter fast = detail::FullLinesVectorised();
    return fast ? fast : detail::FormatFullLinesPortable;
  }();
  return chosen(bytes, lines, offset, out);
}

}  // namespace inspect

#include "inspect/HexDumpFormat.h"

#include <algorithm>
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

// The offset: its eight bytes, most significant first, as 16 digits, of
// which `keep` (an offsetTail entry) moves the last ones to the front.
__attribute__((target("ssse3"))) inline __m128i OffsetColumn(std::uint64_t offset, __m128i keep,
                                                             __m128i digits, __m128i nibble) {
  const __m128i o = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(offset)));
  const __m128i hi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(o, 4), nibble));
  const __m128i lo = _mm_shuffle_epi8(digits, _mm_and_si128(o, nibble));
  return _mm_shuffle_epi8(_mm_unpacklo_epi8(hi, lo), keep);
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
    // The store's bytes past the offset fall inside the line and are
    // overwritten below.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), OffsetColumn(offset, tail, digits, nibble));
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

// The AVX2 form. The high offset digits change once every sixteen lines:
// they are built once for such a group, and each line of it changes only its
// second last digit (one XOR from a table). A line's 32 hex digits are built
// in one 256-bit register (bytes 0..7 in the low half, 8..15 in the high
// one), spread over the byte columns by two in-lane shuffles, and stored with
// the glyphs in two 32-byte stores: the offset, 48 byte columns and 16 glyphs
// in three stores and the line break.
struct Avx2Tables {
  // Per character of the byte columns 0..31: the digit it takes from a
  // register whose low half holds digits 0..15 and whose high half holds
  // digits 8..23 (0x80: a blank), and its blank.
  alignas(32) std::uint8_t columns[32]{};
  alignas(32) std::uint8_t columnBlanks[32]{};
  // The low half: byte columns 32..47 from digits 16..31; the high half: the
  // glyphs as they are.
  alignas(32) std::uint8_t tail[32]{};
  alignas(32) std::uint8_t tailBlanks[32]{};
  // Per offset digit count d: the blank that follows the digits.
  alignas(16) std::uint8_t blankAfter[17][16]{};
  constexpr Avx2Tables() {
    for (int j = 0; j < 48; ++j) {
      const int digit = 2 * (j / 3) + j % 3;
      const bool blank = j % 3 == 2;
      if (j < 32) {
        const int base = j < 16 ? 0 : 8;
        columns[j] = blank ? 0x80 : static_cast<std::uint8_t>(digit - base);
        columnBlanks[j] = blank ? ' ' : 0;
      } else {
        tail[j - 32] = blank ? 0x80 : static_cast<std::uint8_t>(digit - 16);
        tailBlanks[j - 32] = blank ? ' ' : 0;
      }
    }
    for (int i = 0; i < 16; ++i) tail[16 + i] = static_cast<std::uint8_t>(i);
    for (int d = 0; d < 16; ++d) blankAfter[d][d] = ' ';
  }
};
constexpr Avx2Tables kAvx2;

// The widest offset the AVX2 form writes itself: its digits and the blank
// after them fit one 16-byte store. Lines past it (offsets of 2^56 and more)
// go to the SSSE3 form.
constexpr int kAvx2MaxWidth = 14;

__attribute__((target("avx2"))) inline __m256i Load256(const std::uint8_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) char* FormatFullLinesAvx2(const unsigned char* bytes,
                                                           std::size_t lines,
                                                           std::uint64_t offset, char* out) {
  const __m128i digits128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigits));
  const __m256i digits = _mm256_broadcastsi128_si256(digits128);
  const __m128i nibble128 = _mm_set1_epi8(0x0F);
  const __m256i nibbles = _mm256_set1_epi16(0x0F0F);
  const __m256i columns = Load256(kAvx2.columns), columnBlanks = Load256(kAvx2.columnBlanks);
  const __m256i tail = Load256(kAvx2.tail), tailBlanks = Load256(kAvx2.tailBlanks);
  const __m128i one = _mm_set1_epi8(1), space = _mm_set1_epi8(0x20), dot = _mm_set1_epi8('.');

  // Per line of a group: the XOR that turns the group's '0' at the second
  // last digit into the line's digit.
  alignas(16) std::uint8_t lineDigit[16][16] = {};
  int width = 0;
  std::uint64_t boundary = 0;
  while (lines > 0) {
    if (offset >= boundary) {
      width = OffsetDigits(offset);
      if (width > kAvx2MaxWidth) return FormatFullLinesSsse3(bytes, lines, offset, out);
      boundary = NextDigitBoundary(width);
      for (int j = 0; j < 16; ++j) {
        std::memset(lineDigit[j], 0, 16);
        lineDigit[j][width - 2] = static_cast<std::uint8_t>('0' ^ kDigits[j]);
      }
    }
    // The group's offset digits with '0' for its second last one, and the
    // blank after them.
    const __m128i prefix =
        _mm_or_si128(OffsetColumn(offset & ~std::uint64_t{0xFF}, Load(kShuffles.offsetTail[width]),
                                  digits128, nibble128),
                     Load(kAvx2.blankAfter[width]));

    const auto first = static_cast<unsigned>((offset >> 4) & 15);
    const std::size_t n = std::min<std::size_t>(lines, 16 - first);
    const std::size_t step = static_cast<std::size_t>(width) + 1;
    for (std::size_t k = 0; k < n; ++k, bytes += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_xor_si128(prefix, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                 lineDigit[first + k]))));
      char* p = out + step;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      // Per byte a 16-bit word: its high nibble in the low byte, its low
      // nibble in the high one; looked up, the digits in order.
      const __m256i w = _mm256_cvtepu8_epi16(v);
      const __m256i d = _mm256_shuffle_epi8(
          digits, _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi16(w, 4), _mm256_slli_epi16(w, 8)),
                                   nibbles));
      // Digits 0..15 | 8..23 for the columns 0..31.
      const __m256i e = _mm256_permute4x64_epi64(d, 0x94);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                          _mm256_or_si256(_mm256_shuffle_epi8(e, columns), columnBlanks));
      // Printable 0x20..0x7E: v + 1 is 0x21..0x7F, the only bytes above 0x20
      // as signed values (0x7F becomes negative, 0xFF becomes 0).
      const __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(v, one), space);
      const __m128i glyphs = _mm_blendv_epi8(dot, v, printable);
      const __m256i g = _mm256_permute2x128_si256(d, _mm256_castsi128_si256(glyphs), 0x21);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32),
                          _mm256_or_si256(_mm256_shuffle_epi8(g, tail), tailBlanks));
      p[64] = '\n';
      out = p + 65;
    }
    lines -= n;
    offset += 16 * n;
  }
  return out;
}

}  // namespace
#endif

FullLinesFormatter FullLinesSsse3() {
#ifdef VARNOOK_HEXDUMP_SSSE3
  __builtin_cpu_init();  // may run before the library's own constructors
  if (__builtin_cpu_supports("ssse3")) return FormatFullLinesSsse3;
#endif
  return nullptr;
}

FullLinesFormatter FullLinesAvx2() {
#ifdef VARNOOK_HEXDUMP_SSSE3
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3")) return FormatFullLinesAvx2;
#endif
  return nullptr;
}

FullLinesFormatter FullLinesVectorised() {
  if (const FullLinesFormatter avx2 = FullLinesAvx2()) return avx2;
  return FullLinesSsse3();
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

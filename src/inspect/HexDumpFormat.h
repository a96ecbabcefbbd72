// The hex dump's line formatting (the lines HexDump.h describes), written
// straight into a caller's buffer.
//
// Three forms of the same text: a portable one, byte by byte through tables;
// on x86-64 processors with SSSE3 (every x86-64 processor made since 2008)
// one that builds a line's hex digits, blanks and printable mask in SSE
// registers, a few instructions for sixteen bytes; and where the processor
// has AVX2 one that builds a line's 32 digits in one register and writes the
// high offset digits once every sixteen lines. The fastest form is chosen
// once, at the first call, by what the processor reports; all are exposed so
// that tests can hold them against each other.
//
// Pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inspect {

// The longest line: a 16-digit offset, a space, 48 byte-column characters
// and 16 characters.
inline constexpr std::size_t kHexDumpMaxLineLength = 16 + 1 + 48 + 16;

// Writes the dump line at `offset` over `count` (0..16) bytes at `bytes`
// into `out`, which must hold kHexDumpMaxLineLength + 8 bytes (room for a
// padding byte of the last column's store); returns its length. No line
// break.
std::size_t FormatHexDumpLine(const unsigned char* bytes, std::uint64_t offset, unsigned count,
                              char* out);

// Writes `lines` full lines (16 bytes each) of the bytes at `bytes`, the
// first at `offset`, each followed by '\n', into `out`, which must hold
// lines * (kHexDumpMaxLineLength + 1) bytes; returns the end of what was
// written. REQUIRES: offset is a multiple of 16 and the last line's offset
// fits 64 bits.
char* FormatHexDumpFullLines(const unsigned char* bytes, std::size_t lines, std::uint64_t offset,
                             char* out);

namespace detail {
char* FormatFullLinesPortable(const unsigned char* bytes, std::size_t lines,
                              std::uint64_t offset, char* out);
// Each form, or null where the processor (or the build) lacks it.
using FullLinesFormatter = char* (*)(const unsigned char*, std::size_t, std::uint64_t, char*);
FullLinesFormatter FullLinesSsse3();
FullLinesFormatter FullLinesAvx2();
// The fastest of them, or null when there is none.
FullLinesFormatter FullLinesVectorised();
}  // namespace detail

}  // namespace inspect

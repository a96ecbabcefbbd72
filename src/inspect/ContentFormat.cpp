#include "inspect/ContentFormat.h"

#include <cstddef>

namespace inspect {
namespace {

// The head as the detector sees it: the first five bytes of the content and
// one zero byte after them (or after the whole content when it is shorter).
// Reading it past that zero byte is impossible by construction: every test
// stops at the first byte that differs, and only tests 11 and 12 expect a
// zero, at the last position they compare.
struct Head {
  unsigned char bytes[6] = {0, 0, 0, 0, 0, 0};
  explicit Head(std::string_view content) {
    const size_t n = content.size() < 5 ? content.size() : 5;
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(content[i]);
  }
  // Compares the bytes in increasing position and stops at the first that
  // differs.
  bool StartsWith(std::initializer_list<unsigned char> expected) const {
    size_t i = 0;
    for (unsigned char e : expected) {
      if (bytes[i] != e) return false;
      ++i;
    }
    return true;
  }
};

}  // namespace

ContentFormat DetectContentFormat(std::string_view content) {
  const Head h(content);
  if (h.StartsWith({0x42, 0x4D})) return 0;                  // BM
  if (h.StartsWith({0xFF, 0xD8})) return 1;                  // JPEG SOI
  if (h.StartsWith({'G', 'I', 'F', '8', '9'})) return 3;
  if (h.StartsWith({'G', 'I', 'F', '8', '7'})) return 2;
  if (h.StartsWith({0x89, 0x50})) return 4;                  // PNG
  if (h.StartsWith({0x49, 0x49})) return 8;                  // II (TIFF)
  if (h.StartsWith({0x4D, 0x4D})) return 8;                  // MM (TIFF)
  if (h.StartsWith({0x01, 0x01})) return 9;                  // ICO
  if (h.StartsWith({0x02, 0x01})) return 10;                 // CUR
  if (h.StartsWith({'R', 'I', 'F', 'F'})) return 12;         // ANI
  if (h.StartsWith({0x02, 0x00})) return 5;                  // TGA
  if (h.StartsWith({0x10, 0x00})) return 6;                  // TGA
  if (h.StartsWith({0x0A})) return 7;                        // PCX
  if (h.StartsWith({'R', 'I', 'F', 'I'})) return 15;         // Wave
  return 13;                                                 // Other
}

bool TakesPicturePath(ContentFormat format) {
  switch (format) {
    case 0: case 1: case 2: case 3: case 7:
      return true;
    default:
      return false;
  }
}

}  // namespace inspect

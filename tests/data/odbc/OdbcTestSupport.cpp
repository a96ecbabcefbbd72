/*
 * Builds repeatable test bytes from numbered copies of one seeded block.
 */
#include "OdbcTestSupport.h"

#include <cstdint>

namespace data::odbc::testing {

std::string Pattern(unsigned seed, size_t size) {
  constexpr size_t kBlock = 65536;
  std::uint32_t x = static_cast<std::uint32_t>(seed * 2654435761u + 1u);
  std::string base(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    x = x * 1103515245u + 12345u;
    base[i] = static_cast<char>((x >> 16) & 0xFF);
  }
  std::string out;
  // Whole blocks are appended, so out can overshoot size until resize cuts it.
  out.reserve(size + kBlock);
  for (std::uint64_t block = 0; out.size() < size; ++block) {
    std::string b = base;
    // Low byte first: block 258 starts 02 01, then six zero bytes.
    for (int k = 0; k < 8; ++k) b[static_cast<size_t>(k)] = static_cast<char>((block >> (8 * k)) & 0xFF);
    out += b;
  }
  out.resize(size);
  return out;
}

}  // namespace data::odbc::testing

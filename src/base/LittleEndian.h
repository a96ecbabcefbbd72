// Little-endian byte access, for the file formats the program reads and
// writes (OLE object headers, bitmap headers, workbook records, compound
// files, zip directories). Loads read from raw bytes the caller has checked
// the length of; stores write in place; appends grow a byte string or
// vector. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

// The `size` (at most 8) bytes at `p` as an unsigned number.
inline std::uint64_t LoadLe(const void* p, size_t size) {
  const auto* b = static_cast<const unsigned char*>(p);
  std::uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return v;
}
inline std::uint16_t LoadLe16(const void* p) { return static_cast<std::uint16_t>(LoadLe(p, 2)); }
inline std::uint32_t LoadLe32(const void* p) { return static_cast<std::uint32_t>(LoadLe(p, 4)); }

inline void StoreLe16(void* p, std::uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
inline void StoreLe32(void* p, std::uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Appends to a std::string or a std::vector of bytes.
template <class Bytes>
void AppendLe16(Bytes& out, std::uint16_t v) {
  using Byte = typename Bytes::value_type;
  out.push_back(static_cast<Byte>(v & 0xFF));
  out.push_back(static_cast<Byte>(v >> 8));
}
template <class Bytes>
void AppendLe32(Bytes& out, std::uint32_t v) {
  using Byte = typename Bytes::value_type;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<Byte>((v >> (8 * i)) & 0xFF));
}

}  // namespace base

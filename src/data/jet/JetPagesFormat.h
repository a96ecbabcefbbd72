// The format of an Access file, read from its header page (page 0).
//
// ReadJetFormat checks everything the page-level code relies on before it
// touches another page: the signature, the engine string, a known version
// code (Jet 3, Jet 4, ACE 12 / 14 / 16 / 17), that the pages are not
// encrypted and that no database password is set. A file that fails any check
// is refused with a clear error (base::Exception: Unsupported for a file this
// code cannot handle, Refused for an encrypted or password-protected one) and
// nothing more is read.
//
// JetFormat then holds the layout constants that differ between Jet 3
// (2 KiB pages, 1-byte row fields) and Jet 4 / ACE (4 KiB pages, 2-byte
// fields). Pure functions and a value type; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace data::jet::writer {

enum class JetVersion : std::uint8_t { Jet3 = 0, Jet4 = 1, Ace12 = 2, Ace14 = 3, Ace16 = 5, Ace17 = 6 };

struct JetFormat {
  JetVersion version = JetVersion::Jet4;
  bool jet3 = false;
  std::uint32_t pageSize = 4096;
  // The database's default code page (Jet 3 text), e.g. 1252.
  std::uint16_t codePage = 1252;

  // Data page header.
  size_t RowCountPos() const { return jet3 ? 8 : 12; }
  size_t RowTablePos() const { return jet3 ? 10 : 14; }
  // Data bytes of one long-value chunk as Access writes them (a full chain
  // row is these bytes plus the 4-byte link), also the largest single-row
  // long value this writer stores.
  std::uint32_t ChunkDataSize() const { return jet3 ? 2032 : 4072; }
  // Row fields: 1 byte in Jet 3, 2 bytes otherwise.
  size_t FieldSize() const { return jet3 ? 1 : 2; }
  std::string VersionName() const;
};

// The page every Access file begins with: its masked header area decoded.
// Throws as described above; `path` only names the file in the detail.
JetFormat ReadJetFormat(std::string_view page0, const std::string& path);

// The page size for a file by its version byte alone (0x14), or 0 for an
// unknown code; used to read page 0 whole before it is checked.
std::uint32_t PageSizeForVersionByte(std::uint8_t versionByte);

// True when a file starts with an Access header (bytes 0..3 and the engine
// string), whatever its version.
bool LooksLikeJetFile(std::string_view firstBytes);

}  // namespace data::jet::writer

// The header page (page 0) of an Access database file: which format it is
// and whether it may be read at all.
//
// ReadJetHeader reads only the first page of the file and decides from it
// alone: the format (Jet 3, Jet 4, ACE 12 and later), the page size, the
// database code page, and whether the file is encrypted or carries a
// database password. It refuses, with a Chinese message naming the file, a
// file that is missing, unreadable, not an Access file, of an unknown
// version, encrypted or password protected, or whose length is not a whole
// number of pages (a cut copy). Nothing is written; the file is opened
// read-only and closed again. Pure apart from that read; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace data::jet {

enum class JetFormat : std::uint8_t {
  Jet3,   // Access 97: 2 KiB pages, code-page text
  Jet4,   // Access 2000 / 2002 / 2003
  Ace12,  // Access 2007
  Ace14,  // Access 2010
  Ace16,  // Access 2016
  Ace17,  // Access 2019
};

struct JetHeader {
  JetFormat format = JetFormat::Jet4;
  std::uint8_t versionCode = 0;  // byte 0x14 as stored
  std::uint32_t pageSize = 4096;
  std::uint16_t codePage = 1252;  // of Jet 3 text
  std::uint64_t fileSize = 0;

  bool IsJet3() const { return format == JetFormat::Jet3; }
};

// What page 0 says, without looking at the file system: `page` is the start
// of the file (at least one whole page of it), `displayPath` names the file in
// the messages. Throws base::Exception(Unsupported) for what is not a
// readable Access file (wrong signature, unknown version, encrypted,
// password). Does not check the file size.
JetHeader ParseJetHeader(std::span<const std::uint8_t> page,
                         const std::string& displayPath);

// Opens the file read-only, reads page 0 and checks it, then checks that the
// file length is a whole number of at least three pages. Throws
// base::Exception: NotFound (missing), IO (unreadable), Unsupported (not
// Access, unknown version, encrypted, password), Corrupt (cut short).
JetHeader ReadJetHeader(const std::string& path);

// The text of the message that names a corrupt database file, with the
// technical reason in Detail(). Used by every reader of the file's pages.
[[noreturn]] void ThrowCorrupt(const std::string& path, const std::string& why);

}  // namespace data::jet

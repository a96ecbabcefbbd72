// The header page (page 0) of an Access database file: which format it is
// and whether it may be read at all. The one reading of page 0 for the
// reader, the writer and the checker.
//
// ReadPageZero decides from page 0 alone: the version (Jet 3, Jet 4, ACE 12
// and later), the page size, the database code page, and whether the file is
// encrypted or carries a database password. JetFormat then holds the layout
// facts that differ between Jet 3 (2 KiB pages, 1-byte row fields) and Jet 4
// / ACE (4 KiB pages, 2-byte fields). Each caller decides what an encrypted
// or password-protected file means to it: the reader cannot open it
// (ParseJetHeader), the writer refuses to write it (JetPageFile::Open).
//
// ReadJetHeader reads only the first page of the file and refuses, with a
// Chinese message naming the file, a file that is missing, unreadable, not
// an Access file, of an unknown version, encrypted or password protected, or
// whose length is not a whole number of pages (a cut copy). Nothing is
// written; the file is opened read-only and closed again. Pure apart from
// that read; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace data::jet {

// The version code (byte 0x14) of each format.
enum class JetVersion : std::uint8_t {
  Jet3 = 0,   // Access 97: 2 KiB pages, code-page text
  Jet4 = 1,   // Access 2000 / 2002 / 2003
  Ace12 = 2,  // Access 2007
  Ace14 = 3,  // Access 2010
  Ace16 = 5,  // Access 2016
  Ace17 = 6,  // Access 2019
};

struct JetFormat {
  JetVersion version = JetVersion::Jet4;
  bool jet3 = false;
  std::uint32_t pageSize = 4096;
  // The database's default code page (Jet 3 text), e.g. 1252.
  std::uint16_t codePage = 1252;
  bool encrypted = false;    // page encryption, or an MSISAM file
  bool passwordSet = false;  // a database password

  bool IsJet3() const { return jet3; }
  // Data page header.
  size_t RowCountPos() const { return jet3 ? 8 : 12; }
  size_t RowTablePos() const { return jet3 ? 10 : 14; }
  // Data bytes of one long-value chunk as Access writes them (a full chain
  // row is these bytes plus the 4-byte link), also the largest single-row
  // long value the writer stores.
  std::uint32_t ChunkDataSize() const { return jet3 ? 2032 : 4072; }
  // Row fields: 1 byte in Jet 3, 2 bytes otherwise.
  size_t FieldSize() const { return jet3 ? 1 : 2; }
  std::string VersionName() const;
};

// What the file's length adds to page 0.
struct JetHeader : JetFormat {
  std::uint64_t fileSize = 0;
};

// What page 0 says: `page` is the start of the file (at least 2048 bytes of
// it), `displayPath` names the file in the messages. Throws
// base::Exception(Unsupported) for what is not an Access file or of an
// unknown version; an encrypted or password-protected file is reported in
// the result.
JetFormat ReadPageZero(std::span<const std::uint8_t> page, const std::string& displayPath);

// The same for a reader: throws base::Exception(Unsupported) also for an
// encrypted or password-protected file. Does not check the file size.
JetFormat ParseJetHeader(std::span<const std::uint8_t> page, const std::string& displayPath);

// Opens the file read-only, reads page 0 and checks it, then checks that the
// file length is a whole number of at least three pages. Throws
// base::Exception: NotFound (missing), IO (unreadable), Unsupported (not
// Access, unknown version, encrypted, password), Corrupt (cut short).
JetHeader ReadJetHeader(const std::string& path);

// The text of the message that names a corrupt database file, with the
// technical reason in Detail(). Used by every reader of the file's pages.
[[noreturn]] void ThrowCorrupt(const std::string& path, const std::string& why);

}  // namespace data::jet

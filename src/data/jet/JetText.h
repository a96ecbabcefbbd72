// Text as Access stores it (Text and Memo columns), turned into UTF-8.
//
// Jet 4 and ACE store UTF-16LE, or the compressed form: bytes FF FE, then
// one byte per character (high byte zero), where a zero byte switches to
// UTF-16LE and back. Whether a value is compressed is told by its first two
// bytes alone, never by the column's flag (Access sets them independently).
// Jet 3 stores single-byte text in the database's code page.
//
// Bytes that cannot be text (a lone surrogate, an odd UTF-16 byte, a byte the
// code page does not define) become U+FFFD: text is shown, never refused.
// JetCodePage holds an iconv descriptor: one object per thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace data::jet {

// UTF-16LE or compressed-unicode bytes -> UTF-8.
std::string JetUnicodeToUtf8(std::span<const std::uint8_t> bytes);

// Single-byte code-page text (Jet 3) -> UTF-8.
class JetCodePage {
 public:
  // A code page Windows names by number (1252, 936...). One that iconv does
  // not know falls back to 1252, as Access itself reads such files.
  explicit JetCodePage(std::uint16_t codePage);
  ~JetCodePage();
  JetCodePage(const JetCodePage&) = delete;
  JetCodePage& operator=(const JetCodePage&) = delete;

  std::string ToUtf8(std::span<const std::uint8_t> bytes) const;

 private:
  void* iconv_;  // iconv_t
};

// Appends the UTF-8 form of one code point (U+FFFD for what is not one).
void AppendUtf8(std::string& out, std::uint32_t cp);

}  // namespace data::jet

// Text as Access stores it (Text and Memo columns, table and column names),
// to and from UTF-8: the one text codec of the reader, the writer and the
// checker.
//
// Jet 4 and ACE store UTF-16LE, or the compressed form: bytes FF FE, then
// one byte per character (high byte zero), where a zero byte switches to
// UTF-16LE and back. Whether a value is compressed is told by its first two
// bytes alone, never by the column's flag (Access sets them independently).
// Jet 3 stores single-byte text in the database's code page.
//
// Decoding never refuses: what cannot be text (an unpaired UTF-16 surrogate,
// an odd UTF-16 byte, a byte the code page does not define) becomes one
// U+FFFD in its place and the rest of the text stays as it is, so a name
// reads the same wherever it is decoded. Encoding never substitutes: text
// the target cannot hold is refused. JetCodePage holds an iconv descriptor:
// one object per thread; the free functions are thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Stored text -> UTF-8: the code page `codePage` in Jet 3 (0 means 1252),
// the Unicode forms otherwise.
std::string DecodeJetText(bool jet3, std::uint16_t codePage, std::string_view stored);

// UTF-8 -> the bytes a Memo or Text column stores: always plain UTF-16LE in
// Jet 4 / ACE (valid for every reader), the code page in Jet 3. Throws
// base::Exception (InvalidArgument) with a Chinese text when `utf8` is not
// valid UTF-8, when a character is not in the Jet 3 code page, or when Jet 4
// text would begin with U+FEFF (readers would take it for the compressed
// form).
std::string EncodeJetMemo(bool jet3, std::uint16_t codePage, std::string_view utf8);

}  // namespace data::jet

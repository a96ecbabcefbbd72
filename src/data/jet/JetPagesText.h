// Text as Access stores it, to and from UTF-8.
//
// Jet 4 / ACE text is UTF-16LE, or "compressed" when it starts with FF FE
// (one byte per character, a zero byte switching to UTF-16LE and back). Jet 3
// text is single-byte in the database's code page. Decoding is for names and
// the checker; Encode is what a Memo value is stored as: always plain
// UTF-16LE in Jet 4 / ACE (valid for every reader), the code page in Jet 3.
// Encoding never substitutes a character: text the target cannot hold is
// refused. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/jet/JetPagesFormat.h"

namespace data::jet::writer {

// Stored text -> UTF-8. Bytes that are not valid in the encoding become
// U+FFFD (this is for display and comparison only). `codePage` 0 means the
// database's default.
std::string DecodeJetText(const JetFormat& format, std::string_view stored, std::uint16_t codePage = 0);

// UTF-8 -> the bytes a Memo column stores. Throws base::Exception
// (InvalidArgument) with a Chinese text when `utf8` is not valid UTF-8, when
// a character is not in the Jet 3 code page, or when Jet 4 text would begin
// with U+FEFF (readers would take it for the compressed form).
std::string EncodeJetMemo(const JetFormat& format, std::string_view utf8, std::uint16_t codePage = 0);

// Plain UTF-16LE <-> UTF-8; nullopt on invalid input.
std::optional<std::string> Utf16LeToUtf8(std::string_view utf16);
std::optional<std::string> Utf8ToUtf16Le(std::string_view utf8);

}  // namespace data::jet::writer

// File names made from database values: safe in any folder, unique in a run.
//
// A record's name (a field's text, UTF-8) becomes a file-name stem that
// cannot leave the folder or surprise the file system: no path separators
// ('/' or '\'), no control characters, no characters that common file
// systems refuse (: * ? " < > |), no bytes that are not UTF-8, and no
// leading dot (so no "." or "..", no hidden file, and never a name of the
// form our temporary files use), and no bidirectional embedding, override
// or isolate controls (U+202A to U+202E, U+2066 to U+2069), which would make
// the name display as another. Each such character becomes '_'. Blanks
// around the name are removed. A name that is empty afterwards stays empty;
// the caller names the file some other way (by the record's position).
//
// UniqueFileNames hands out whole names (stem + "." + extension) that differ
// from every name it handed out before under FoldedFileName: without regard
// to case (Unicode case folding: "Ärger" and "ärger", "STRASSE" and
// "Straße" are one name) and to the form a character is written in (NFC and
// NFD, compatibility forms), so that a file system that folds names, or
// normalises them (exFAT, CIFS, macOS volumes), keeps them apart too. A
// repeated name gets the suffix "~2", "~3", ... before the extension. Every
// name it returns fits in kMaxFileNameBytes bytes, the stem being cut on a
// character boundary where needed.
//
// Pure; a UniqueFileNames belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace transfer {

// The longest file name (one path component) the common file systems take.
inline constexpr size_t kMaxFileNameBytes = 255;

// The safe stem for `name`; see the header comment. Not cut to any length.
std::string SafeFileStem(std::string_view name);

// The longest prefix of UTF-8 `text` of at most `maxBytes` bytes that ends on
// a character boundary.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);

// The form under which two names count as one: Unicode NFKC case folding
// of the UTF-8 `name` (bytes that are not UTF-8 are kept as they are).
std::string FoldedFileName(std::string_view name);

// `name` (UTF-8) in normalisation form C, as two spellings of one text
// compare equal (a file name read back from a volume that stores NFD);
// bytes that are not UTF-8 are kept as they are.
std::string NfcFileName(std::string_view name);

class UniqueFileNames {
 public:
  // A name for `stem` (already safe; "_" when empty) with `extension`, unique
  // among the names returned so far, and remembered.
  std::string Claim(std::string_view stem, std::string_view extension);

 private:
  std::unordered_set<std::string> used_;
};

}  // namespace transfer

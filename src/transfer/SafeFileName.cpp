/*
 * Turns text into file names. SafeFileStem replaces unsuitable characters; UniqueFileNames::Claim
 * then joins stem, suffix and extension, shortening the stem with CutUtf8. Claim remembers names
 * in their folded form, which comes from ICU through Normalized; NfcFileName takes the same path
 * with another normaliser.
 */
#include "transfer/SafeFileName.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/TextCodec.h"
#include "base/Trim.h"

namespace transfer {
namespace {

bool RefusedAscii(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// Characters that change the direction of the text around them: the
// embeddings and overrides (U+202A to U+202E) and the isolates (U+2066 to
// U+2069). A name holding one can display as another name.
bool BidiControl(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

// Gives the input back unchanged when it is not UTF-8 or ICU reports a failure, so callers get a
// usable name without an error to handle.
std::string Normalized(std::string_view name, const icu::Normalizer2* (*instance)(UErrorCode&)) {
  if (!base::IsValidUtf8(name)) return std::string(name);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = instance(status);
  if (U_FAILURE(status)) return std::string(name);
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  const icu::UnicodeString out = normalizer->normalize(text, status);
  if (U_FAILURE(status)) return std::string(name);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

const icu::Normalizer2* CaseFolding(UErrorCode& status) {
  return icu::Normalizer2::getNFKCCasefoldInstance(status);
}

const icu::Normalizer2* Composition(UErrorCode& status) {
  return icu::Normalizer2::getNFCInstance(status);
}

}  // namespace

std::string SafeFileStem(std::string_view name) {
  const std::string trimmed = base::Trim(name);
  std::string out;
  out.reserve(trimmed.size());
  size_t pos = 0;
  while (pos < trimmed.size()) {
    const base::Utf8Char c = base::DecodeUtf8(trimmed, pos);
    const char32_t cp = c.codePoint;
    const size_t n = c.length;
    if (!c.valid) {
      out.push_back('_');
      // Step over one byte only, so a good character after a bad byte survives: FF 61 gives "_a".
      ++pos;
      continue;
    }
    // Without the n == 1 test the cast would cut U+013A down to 3A, a colon, and refuse a harmless
    // letter.
    const bool refused = (n == 1 && RefusedAscii(static_cast<unsigned char>(cp))) ||
                         (cp >= 0x80 && cp <= 0x9F) ||  // C1 controls
                         BidiControl(cp);
    if (refused) {
      out.push_back('_');
    } else {
      out.append(trimmed, pos, n);
    }
    pos += n;
  }
  if (!out.empty() && out[0] == '.') out[0] = '_';
  return out;
}

std::string FoldedFileName(std::string_view name) { return Normalized(name, CaseFolding); }

std::string NfcFileName(std::string_view name) { return Normalized(name, Composition); }

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[cut] is the first byte left out; if it is a continuation byte, the cut would split a
  // character. For C3 A9 with maxBytes 1, cut falls to 0 and the result is empty.
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string UniqueFileNames::Claim(std::string_view stem, std::string_view extension) {
  if (stem.empty()) stem = "_";
  const size_t tail = extension.empty() ? 0 : extension.size() + 1;
  const auto compose = [&](std::string_view suffix) {
    // The subtraction is unsigned, so tail and suffix must fit within the limit. For "bmp" and
    // "~2" the stem gets 255 - 4 - 2 = 249 bytes.
    const size_t room = kMaxFileNameBytes - tail - suffix.size();
    std::string name(CutUtf8(stem, room));
    name += suffix;
    if (!extension.empty()) {
      name += '.';
      name += extension;
    }
    return name;
  };
  std::string name = compose({});
  // insert both tests and records the name. After "A.bmp", a claim for "a.bmp" fails once and
  // becomes "a~2.bmp".
  for (unsigned long n = 2; !used_.insert(FoldedFileName(name)).second; ++n) {
    std::string suffix(1, '~');
    suffix += std::to_string(n);
    name = compose(suffix);
  }
  return name;
}

}  // namespace transfer

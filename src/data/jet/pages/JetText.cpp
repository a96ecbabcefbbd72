/*
 * Converts stored text to UTF-8 and back. DecodeJetText picks the path: Jet 3 bytes go through an
 * iconv descriptor held by JetCodePage, others through JetUnicodeToUtf8, which splits compressed
 * text into runs and leaves the UTF-16 runs to Utf16Segment. Where iconv stops on a bad byte,
 * decoding puts U+FFFD and goes on, while EncodeJetMemo throws for text it cannot store.
 */
#include "data/jet/pages/JetText.h"

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/Exception.h"
#include "base/TextCodec.h"

namespace data::jet {

using base::AppendUtf8;

namespace {

// Decodes UTF-16LE units from bytes[pos, end), pairing surrogates.
void Utf16Segment(std::span<const std::uint8_t> b, size_t pos, size_t end, std::string& out) {
  while (pos + 1 < end) {
    std::uint32_t u = b[pos] | (b[pos + 1] << 8);
    pos += 2;
    if (u >= 0xD800 && u <= 0xDBFF && pos + 1 < end) {
      std::uint32_t lo = b[pos] | (b[pos + 1] << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        pos += 2;
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate
        // without a low one leaves `pos` at the next unit, which is then decoded on its own.
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      }
    }
    AppendUtf8(out, u);
  }
  if (pos < end) AppendUtf8(out, 0xFFFD);  // an odd byte left over
}

}  // namespace

std::string JetUnicodeToUtf8(std::span<const std::uint8_t> b) {
  std::string out;
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    out.reserve(b.size());
    // Bytes FF FE 41 00 2D 4E 00 42 give A, U+4E2D, B: the first zero turns to UTF-16, the second,
    // at a character boundary, back to single bytes.
    bool compressed = true;
    size_t pos = 2;
    while (pos < b.size()) {
      if (compressed) {
        if (b[pos] == 0) {
          compressed = false;
        } else {
          AppendUtf8(out, b[pos]);
        }
        ++pos;
      } else {
        // In UTF-16 mode the switch byte is looked for at character
        // boundaries: a zero low byte starts no character Access writes here.
        if (b[pos] == 0) {
          compressed = true;
          ++pos;
          continue;
        }
        size_t end = pos;
        while (end + 1 < b.size() && b[end] != 0) end += 2;
        if (end + 1 >= b.size()) end = b.size();
        Utf16Segment(b, pos, end, out);
        pos = end;
      }
    }
    return out;
  }
  out.reserve(b.size() + b.size() / 2);
  Utf16Segment(b, 0, b.size(), out);
  return out;
}

namespace {

// iconv's name of a Windows code page.
std::string IconvName(std::uint16_t codePage) {
  if (codePage == 0) codePage = 1252;
  return codePage == 936 ? "GBK" : "CP" + std::to_string(codePage);
}

std::span<const std::uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// If neither open succeeds, `iconv_` keeps the value -1, which ToUtf8 and the destructor test for.
JetCodePage::JetCodePage(std::uint16_t codePage) {
  iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP1252");
  iconv_ = cd;
}

JetCodePage::~JetCodePage() {
  if (iconv_ != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(iconv_));
}

std::string JetCodePage::ToUtf8(std::span<const std::uint8_t> bytes) const {
  std::string out;
  if (iconv_ == reinterpret_cast<void*>(-1)) {
    for (std::uint8_t c : bytes) AppendUtf8(out, c < 0x80 ? c : 0xFFFD);
    return out;
  }
  auto cd = static_cast<iconv_t>(iconv_);
  // The descriptor is reused from call to call, so any state left by the last text is cleared
  // first.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(bytes.size() * 4 + 8);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  size_t inLeft = bytes.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      // iconv has moved `in` and `dst` past what it converted; resizing may move the buffer, so
      // `dst` is rebuilt from its offset and the loop resumes there.
      const size_t used = static_cast<size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
      continue;
    }
    // EILSEQ / EINVAL: a byte the code page does not define, or a lead byte
    // with nothing after it.
    std::string repl;
    AppendUtf8(repl, 0xFFFD);
    if (dstLeft < repl.size()) {
      const size_t used = static_cast<size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
    }
    for (char c : repl) {
      *dst++ = c;
      --dstLeft;
    }
    // Only one byte is passed over, so a valid byte after a stray lead byte is still decoded.
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

std::string DecodeJetText(bool jet3, std::uint16_t codePage, std::string_view stored) {
  // Opens a descriptor for each call; a caller with many values can keep one JetCodePage instead.
  if (jet3) return JetCodePage(codePage).ToUtf8(AsBytes(stored));
  return JetUnicodeToUtf8(AsBytes(stored));
}

// The messages tell the user that nothing was changed, so this has to run before the caller stores
// anything.
std::string EncodeJetMemo(bool jet3, std::uint16_t codePage, std::string_view utf8) {
  if (!base::IsValidUtf8(utf8)) {
    throw base::Exception("备注文本不是有效的文本，未作任何修改", base::ErrorKind::InvalidArgument);
  }
  if (jet3) {
    const std::string cp = IconvName(codePage);
    auto r = base::ConvertText(cp.c_str(), "UTF-8", utf8);
    if (!r) {
      const std::string number = std::to_string(codePage == 0 ? 1252 : codePage);
      throw base::Exception("备注文本中有字符无法用数据库的代码页 " + number + " 保存，未作任何修改",
                            base::ErrorKind::InvalidArgument, cp);
    }
    return *r;
  }
  // U+FEFF would be stored as FF FE, the very prefix JetUnicodeToUtf8 tests for.
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") {
    throw base::Exception("备注文本不能以字符 U+FEFF 开头（会被读作压缩文本），未作任何修改",
                          base::ErrorKind::InvalidArgument);
  }
  auto r = base::ConvertText("UTF-16LE", "UTF-8", utf8);
  if (!r) throw base::Exception("备注文本不是有效的文本，未作任何修改", base::ErrorKind::InvalidArgument);
  return *r;
}

}  // namespace data::jet

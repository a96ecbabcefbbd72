#include "data/jet/JetPagesText.h"

#include <iconv.h>

#include <cerrno>

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/jet/JetPagesBytes.h"

namespace data::jet::writer {
namespace {

std::optional<std::string> Convert(const std::string& to, const std::string& from, std::string_view in) {
  if (in.empty()) return std::string();
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 2 + 16, '\0');
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  bool ok = true;
  while (inLeft > 0) {
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      outp = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    ok = false;
    break;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

std::string CodePageName(const JetFormat& format, std::uint16_t codePage) {
  return "CP" + std::to_string(codePage != 0 ? codePage : (format.codePage != 0 ? format.codePage : 1252));
}

std::string DecodeCompressed(std::string_view s) {
  // After the FF FE marker: single bytes (high byte zero) until a zero byte,
  // then UTF-16LE until the next zero byte, and so on.
  std::string utf16;
  bool compressed = true;
  size_t i = 2;
  while (i < s.size()) {
    if (s[i] == '\0') {
      compressed = !compressed;
      ++i;
      continue;
    }
    if (compressed) {
      utf16.push_back(s[i]);
      utf16.push_back('\0');
      ++i;
    } else {
      if (i + 1 >= s.size()) break;
      utf16.push_back(s[i]);
      utf16.push_back(s[i + 1]);
      i += 2;
    }
  }
  auto r = Utf16LeToUtf8(utf16);
  return r ? *r : base::SanitizeUtf8(utf16);
}

}  // namespace

std::optional<std::string> Utf16LeToUtf8(std::string_view utf16) {
  if (utf16.size() % 2 != 0) return std::nullopt;
  return Convert("UTF-8", "UTF-16LE", utf16);
}

std::optional<std::string> Utf8ToUtf16Le(std::string_view utf8) {
  if (!base::IsValidUtf8(utf8)) return std::nullopt;
  return Convert("UTF-16LE", "UTF-8", utf8);
}

std::string DecodeJetText(const JetFormat& format, std::string_view stored, std::uint16_t codePage) {
  if (format.jet3) {
    auto r = Convert("UTF-8", CodePageName(format, codePage), stored);
    return r ? *r : base::SanitizeUtf8(stored);
  }
  if (stored.size() >= 2 && Get8(stored, 0) == 0xFF && Get8(stored, 1) == 0xFE) return DecodeCompressed(stored);
  auto r = Utf16LeToUtf8(stored.substr(0, stored.size() & ~size_t(1)));
  return r ? *r : std::string("\xEF\xBF\xBD");
}

std::string EncodeJetMemo(const JetFormat& format, std::string_view utf8, std::uint16_t codePage) {
  if (!base::IsValidUtf8(utf8)) {
    throw base::Exception("备注文本不是有效的文本，未作任何修改", base::ErrorKind::InvalidArgument);
  }
  if (format.jet3) {
    const std::string cp = CodePageName(format, codePage);
    auto r = Convert(cp, "UTF-8", utf8);
    if (!r) {
      throw base::Exception(
          FormatText("备注文本中有字符无法用数据库的代码页 %1 保存，未作任何修改", {cp.substr(2)}),
          base::ErrorKind::InvalidArgument, cp);
    }
    return *r;
  }
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") {
    throw base::Exception("备注文本不能以字符 U+FEFF 开头（会被读作压缩文本），未作任何修改",
                          base::ErrorKind::InvalidArgument);
  }
  auto r = Utf8ToUtf16Le(utf8);
  if (!r) throw base::Exception("备注文本不是有效的文本，未作任何修改", base::ErrorKind::InvalidArgument);
  return *r;
}

}  // namespace data::jet::writer

#include "data/jet/JetPagesFormat.h"

#include <array>

#include "data/jet/JetPagesBytes.h"

namespace data::jet::writer {
namespace {

constexpr size_t kMaskStart = 0x18;
constexpr size_t kCodePagePos = 0x3C;
constexpr size_t kEncodingKeyPos = 0x3E;
constexpr size_t kPasswordPos = 0x42;
constexpr size_t kCreationDatePos = 0x72;

// The header area from 0x18 is XORed with the RC4 keystream of this key.
std::string HeaderMask(size_t length) {
  const std::array<std::uint8_t, 4> key = {0xC7, 0xDA, 0x39, 0x6B};
  std::array<std::uint8_t, 256> s{};
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
    std::swap(s[i], s[j]);
  }
  std::string out(length, '\0');
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  for (size_t n = 0; n < length; ++n) {
    a = static_cast<std::uint8_t>(a + 1);
    b = static_cast<std::uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    out[n] = static_cast<char>(s[static_cast<std::uint8_t>(s[a] + s[b])]);
  }
  return out;
}

}  // namespace

std::uint32_t PageSizeForVersionByte(std::uint8_t versionByte) {
  switch (versionByte) {
    case 0x00: return 2048;
    case 0x01: case 0x02: case 0x03: case 0x05: case 0x06: return 4096;
    default: return 0;
  }
}

bool LooksLikeJetFile(std::string_view b) {
  if (b.size() < 0x18) return false;
  if (b.substr(0, 4) != std::string_view("\x00\x01\x00\x00", 4)) return false;
  std::string_view engine = b.substr(4, 16);
  return engine == std::string_view("Standard Jet DB\0", 16) ||
         engine == std::string_view("Standard ACE DB\0", 16);
}

std::string JetFormat::VersionName() const {
  switch (version) {
    case JetVersion::Jet3: return "Jet 3";
    case JetVersion::Jet4: return "Jet 4";
    case JetVersion::Ace12: return "ACE 12";
    case JetVersion::Ace14: return "ACE 14";
    case JetVersion::Ace16: return "ACE 16";
    case JetVersion::Ace17: return "ACE 17";
  }
  return "?";
}

JetFormat ReadJetFormat(std::string_view page0, const std::string& path) {
  if (page0.size() < 0x200 || !LooksLikeJetFile(page0)) {
    ThrowUnsupported("不是可识别的 Access 数据库文件", path);
  }
  const std::uint8_t code = Get8(page0, 0x14);
  const std::uint32_t pageSize = PageSizeForVersionByte(code);
  if (pageSize == 0 || page0.size() < pageSize) {
    ThrowUnsupported("不支持此版本的 Access 数据库文件", FormatText("%1: version byte %2", {path, std::to_string(code)}));
  }
  std::string_view engine = page0.substr(4, 16);
  const bool ace = engine == std::string_view("Standard ACE DB\0", 16);
  if ((code >= 0x02) != ace) {
    ThrowUnsupported("不支持此版本的 Access 数据库文件", path + ": engine string does not match the version");
  }
  JetFormat f;
  f.version = static_cast<JetVersion>(code);
  f.jet3 = code == 0x00;
  f.pageSize = pageSize;

  const size_t maskLength = f.jet3 ? 126 : 128;
  std::string header(page0.substr(0, kMaskStart + maskLength));
  const std::string mask = HeaderMask(maskLength);
  for (size_t i = 0; i < maskLength; ++i) header[kMaskStart + i] ^= mask[i];

  f.codePage = Get16(header, kCodePagePos);
  if (Get32(header, kEncodingKeyPos) != 0) {
    ThrowRefused("数据库文件已加密，无法写入", path);
  }
  const size_t passwordLength = f.jet3 ? 20 : 40;
  std::string password = header.substr(kPasswordPos, passwordLength);
  if (!f.jet3) {
    // Jet 4 also XORs the password with the creation date's whole days.
    double date = 0;
    std::uint64_t bits = static_cast<std::uint64_t>(Get32(header, kCreationDatePos)) |
                         (static_cast<std::uint64_t>(Get32(header, kCreationDatePos + 4)) << 32);
    static_assert(sizeof(double) == sizeof(bits));
    __builtin_memcpy(&date, &bits, sizeof(date));
    std::string dateMask(4, '\0');
    const std::int64_t days = (date > -1e15 && date < 1e15) ? static_cast<std::int64_t>(date) : 0;
    Put32(dateMask, 0, static_cast<std::uint32_t>(days));
    for (size_t i = 0; i < passwordLength; ++i) password[i] ^= dateMask[i % 4];
  }
  for (char c : password) {
    if (c != 0) ThrowRefused("数据库设有密码，无法写入", path);
  }
  return f;
}

}  // namespace data::jet::writer

/*
 * Works out from page 0 which format a database file has and whether it can be opened.
 * ReadPageZero checks the plain part (signature, engine name, version), then unmasks a copy of the
 * rest to find the code page, the encryption key and the password. ParseJetHeader turns encryption
 * or a password into an exception, and ReadJetHeader adds the file access and the length check
 * around it. Messages shown to the user name the file, while the technical reason travels
 * separately in the exception.
 */
#include "data/jet/pages/JetHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/Exception.h"
#include "base/FileIo.h"
#include "base/TextCodec.h"

namespace data::jet {
namespace {

using base::ErrorKind;
using base::Exception;

// Offsets from the start of page 0. Those from kMaskedOffset on can be read only from the unmasked
// copy.
constexpr size_t kEngineOffset = 0x04;
constexpr size_t kVersionOffset = 0x14;
constexpr size_t kMaskedOffset = 0x18;
constexpr size_t kCodePageOffset = 0x3C;
constexpr size_t kEncryptionKeyOffset = 0x3E;
constexpr size_t kPasswordOffset = 0x42;
constexpr size_t kCreationDateOffset = 0x72;
// The smallest page size, and so the least of page 0 that must be there.
constexpr size_t kMinHeader = 2048;

// Page 0 from 0x18 on is XORed with the RC4 key stream of this fixed key.
constexpr std::array<std::uint8_t, 4> kHeaderKey{0xC7, 0xDA, 0x39, 0x6B};

// Plain RC4, applied in place. XOR with the same key stream is its own inverse, so one function
// both masks and unmasks. The key must not be empty, since its size is used as a divisor; the
// byte-sized indexes wrap at 256, as the algorithm needs.
void Rc4Xor(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
  std::array<std::uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
    std::swap(s[i], s[j]);
  }
  std::uint8_t a = 0, b = 0;
  for (auto& byte : data) {
    a = static_cast<std::uint8_t>(a + 1);
    b = static_cast<std::uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    byte ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
  }
}

std::uint32_t U32(const std::uint8_t* p) {
  // The last byte is widened to unsigned before the shift, because as an int it could run into the
  // sign bit. Bytes 01 02 00 00 give 0x0201, or 513.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string Quoted(const std::string& path) { return base::QuotedPath(path); }

}  // namespace

void ThrowCorrupt(const std::string& path, const std::string& why) {
  throw Exception("数据库文件" + Quoted(path) + "已损坏，无法读取", ErrorKind::Corrupt,
                  path + ": " + why);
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

// The checks run from the cheapest and most general to the most specific, so a file that is no
// database at all is turned away before its version is looked at.
JetFormat ReadPageZero(std::span<const std::uint8_t> page, const std::string& displayPath) {
  auto notAccess = [&](const char* why) -> Exception {
    return Exception(Quoted(displayPath) + "不是 Access 数据库文件", ErrorKind::Unsupported,
                     displayPath + ": " + why);
  };
  if (page.size() < kMinHeader) throw notAccess("shorter than one page");
  static constexpr std::uint8_t kMagic[4] = {0x00, 0x01, 0x00, 0x00};
  if (std::memcmp(page.data(), kMagic, 4) != 0) throw notAccess("no page-0 signature");

  JetFormat h;
  const char* engine = reinterpret_cast<const char*>(page.data() + kEngineOffset);
  // The 16 bytes compared include the closing zero and end just before the version byte at 0x14.
  const bool jetEngine = std::memcmp(engine, "Standard Jet DB\0", 16) == 0;
  const bool aceEngine = std::memcmp(engine, "Standard ACE DB\0", 16) == 0;
  if (std::memcmp(engine, "MSISAM Database", 15) == 0) {
    // MS Money's variant: always encrypted.
    h.encrypted = true;
    // Only the encrypted flag is set here. Version, page size and code page keep their defaults
    // and say nothing about the file, so callers have to test the flag first.
    return h;
  }
  if (!jetEngine && !aceEngine) throw notAccess("unknown engine name");

  const std::uint8_t versionCode = page[kVersionOffset];
  // The accepted codes match the values of JetVersion, which makes the cast valid. Code 0x04 is
  // not among them and is refused like any unknown one.
  switch (versionCode) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x05: case 0x06:
      h.version = static_cast<JetVersion>(versionCode);
      break;
    default: {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", versionCode);
      throw Exception("不支持数据库文件" + Quoted(displayPath) + "的版本（版本代码 " + code + "）",
                      ErrorKind::Unsupported, displayPath + ": version code " + code);
    }
  }
  // Jet 3 and Jet 4 name the Jet engine, ACE files the ACE engine.
  if ((versionCode <= 0x01) != jetEngine) throw notAccess("engine name does not fit the version");
  h.jet3 = h.version == JetVersion::Jet3;
  h.pageSize = h.jet3 ? 2048 : 4096;

  // Copies the first 152 bytes, since the caller's page is read-only. The size check above
  // guarantees that they exist. For Jet 3 the last two of them are not masked and stay as stored.
  std::vector<std::uint8_t> plain(page.begin(), page.begin() + 0x18 + 128);
  const size_t maskedLen = h.jet3 ? 126 : 128;
  Rc4Xor(kHeaderKey, std::span(plain).subspan(kMaskedOffset, maskedLen));

  h.codePage = static_cast<std::uint16_t>(plain[kCodePageOffset] | (plain[kCodePageOffset + 1] << 8));
  h.encrypted = U32(&plain[kEncryptionKeyOffset]) != 0;
  // Jet 4 and later also mask the password with the creation date (a
  // double); every byte is zero once unmasked when there is no password.
  std::array<std::uint8_t, 4> dateMask{};
  // The password field takes 20 bytes in Jet 3 and 40 in later formats; both end before the
  // creation date at 0x72.
  size_t passwordLen = 20;
  if (!h.jet3) {
    passwordLen = 40;
    double created;
    std::memcpy(&created, &plain[kCreationDateOffset], sizeof created);
    std::uint32_t mask = 0;
    // Converting a double outside the range of int32 is undefined, so such a date, or one that is
    // not finite, leaves the mask at 0. A date of 36000.5 becomes 36000, or 0x8CA0, and gives the
    // mask bytes A0 8C 00 00, repeated over the password.
    if (std::isfinite(created) && created > -2147483648.0 && created < 2147483648.0) {
      mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
    }
    for (int i = 0; i < 4; ++i) dateMask[i] = static_cast<std::uint8_t>(mask >> (8 * i));
  }
  for (size_t i = 0; i < passwordLen; ++i) {
    if ((plain[kPasswordOffset + i] ^ dateMask[i % 4]) != 0) h.passwordSet = true;
  }
  return h;
}

JetFormat ParseJetHeader(std::span<const std::uint8_t> page, const std::string& displayPath) {
  const JetFormat h = ReadPageZero(page, displayPath);
  // Encryption is tested before the password because an MSISAM result carries only the encrypted
  // flag.
  if (h.encrypted) {
    throw Exception("数据库文件" + Quoted(displayPath) + "已加密，无法打开", ErrorKind::Unsupported,
                    displayPath + ": encrypted");
  }
  if (h.passwordSet) {
    throw Exception("数据库文件" + Quoted(displayPath) + "设有密码，无法打开",
                    ErrorKind::Unsupported, displayPath + ": database password set");
  }
  return h;
}

JetHeader ReadJetHeader(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      base::ThrowDatabaseFileMissing(base::SanitizeUtf8(path), err);
    }
    base::ThrowIOError("无法读取数据库文件" + Quoted(path), err);
  }
  // Closes the descriptor on every way out from here on, including the exceptions below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st{};
  if (::fstat(fd, &st) != 0) base::ThrowIOError("无法读取数据库文件" + Quoted(path), errno);
  // A directory can be opened read-only without error, so it is caught here and given the matching
  // system error.
  if (S_ISDIR(st.st_mode)) base::ThrowIOError("无法读取数据库文件" + Quoted(path), EISDIR);

  // 4096 bytes hold page 0 of either page size. A shorter file gives a shorter page, which
  // ReadPageZero refuses below 2048 bytes.
  std::vector<std::uint8_t> page(4096);
  size_t got = 0;
  if (const int err = base::ReadFullAt(fd, page.data(), page.size(), 0, &got)) {
    base::ThrowIOError("无法读取数据库文件" + Quoted(path), err);
  }
  page.resize(got);
  JetHeader h;
  // Assigns only the inherited format part; the file size is filled in separately.
  static_cast<JetFormat&>(h) = ParseJetHeader(page, path);
  h.fileSize = static_cast<std::uint64_t>(st.st_size);
  // With 4096-byte pages a length of 12288 is just enough, 8192 is only two pages, and 12289
  // leaves a remainder of 1. The last two are reported as corrupt.
  if (h.fileSize % h.pageSize != 0 || h.fileSize / h.pageSize < 3) {
    ThrowCorrupt(path, "file length " + std::to_string(h.fileSize) +
                           " is not a whole number of pages (at least 3)");
  }
  return h;
}

}  // namespace data::jet

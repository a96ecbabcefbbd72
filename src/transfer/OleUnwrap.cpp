#include "transfer/OleUnwrap.h"

#include <optional>

#include "base/LittleEndian.h"

namespace transfer {
namespace {

// A bounds-checked little-endian reader over the value; every read that
// would run past the end fails and leaves the reader failed.
class Reader {
 public:
  explicit Reader(std::string_view bytes, size_t pos = 0) : bytes_(bytes), pos_(pos) {
    if (pos_ > bytes_.size()) ok_ = false;
  }

  bool Ok() const { return ok_; }
  size_t Pos() const { return pos_; }
  size_t Left() const { return ok_ ? bytes_.size() - pos_ : 0; }

  std::uint32_t U16() { return static_cast<std::uint32_t>(Take(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }

  // `n` raw bytes; empty and failed when fewer are left.
  std::string_view Bytes(std::uint64_t n) {
    if (!ok_ || n > Left()) {
      ok_ = false;
      return {};
    }
    std::string_view out = bytes_.substr(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return out;
  }

  // An OLE1 length-prefixed string: u32 length (the NUL included), then the
  // bytes; returned without the NUL.
  std::string LengthPrefixed() {
    const std::uint32_t n = U32();
    std::string_view s = Bytes(n);
    if (!s.empty() && s.back() == '\0') s.remove_suffix(1);
    return std::string(s);
  }

  // A NUL-terminated string; failed when no NUL follows.
  std::string_view Terminated() {
    if (!ok_) return {};
    const size_t end = bytes_.find('\0', pos_);
    if (end == std::string_view::npos) {
      ok_ = false;
      return {};
    }
    std::string_view out = bytes_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return out;
  }

 private:
  std::uint64_t Take(size_t n) {
    if (!ok_ || n > Left()) {
      ok_ = false;
      return 0;
    }
    const std::uint64_t v = base::LoadLe(bytes_.data() + pos_, n);
    pos_ += n;
    return v;
  }

  std::string_view bytes_;
  size_t pos_;
  bool ok_ = true;
};

constexpr std::uint32_t kAccessSignature = 0x1C15;
constexpr std::uint32_t kFormatEmbedded = 2;
constexpr std::uint32_t kFormatPresentation = 5;
constexpr size_t kFileHeaderSize = 14;

void PutU16(std::string& out, std::uint32_t v) { base::AppendLe16(out, static_cast<std::uint16_t>(v)); }
void PutU32(std::string& out, std::uint32_t v) { base::AppendLe32(out, v); }

// The whole BMP file at the start of `native`, cut to the size its header
// states when that is smaller (Access pads the native data).
std::optional<std::string_view> BmpFile(std::string_view native) {
  if (native.size() < 26 || native[0] != 'B' || native[1] != 'M') return std::nullopt;
  Reader r(native, 2);
  const std::uint32_t fileSize = r.U32();
  if (fileSize >= 26 && fileSize < native.size()) return native.substr(0, fileSize);
  return native;
}

// The BITMAPFILEHEADER that makes a packed DIB a BMP file, when `dib` is one
// (a core or info header of a known size, one plane, a usual bit depth, and
// the pixels inside the bytes).
std::optional<std::string> DibFileHeader(std::string_view dib) {
  Reader r(dib);
  const std::uint32_t headerSize = r.U32();
  std::uint64_t colours = 0;
  std::uint64_t colourSize = 4;
  std::uint64_t masks = 0;
  std::uint32_t bitCount = 0;
  if (headerSize == 12) {  // BITMAPCOREHEADER
    r.U16();
    r.U16();
    if (r.U16() != 1) return std::nullopt;
    bitCount = r.U16();
    colourSize = 3;
    if (bitCount <= 8) colours = 1ull << bitCount;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 ||
             headerSize == 108 || headerSize == 124) {
    r.U32();  // width
    r.U32();  // height
    if (r.U16() != 1) return std::nullopt;
    bitCount = r.U16();
    const std::uint32_t compression = r.U32();
    r.U32();  // image size
    r.U32();  // horizontal resolution
    r.U32();  // vertical resolution
    const std::uint32_t used = r.U32();
    if (used != 0) {
      colours = used;
    } else if (bitCount <= 8) {
      colours = 1ull << bitCount;
    }
    if (headerSize == 40 && compression == 3) masks = 12;  // BI_BITFIELDS
    if (headerSize == 40 && compression == 6) masks = 16;  // BI_ALPHABITFIELDS
  } else {
    return std::nullopt;
  }
  if (!r.Ok()) return std::nullopt;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32) {
    return std::nullopt;
  }
  const std::uint64_t pixels = headerSize + masks + colours * colourSize;
  if (pixels > dib.size()) return std::nullopt;
  const std::uint64_t fileSize = kFileHeaderSize + dib.size();
  if (fileSize > 0xFFFFFFFFull) return std::nullopt;
  std::string header;
  header.reserve(kFileHeaderSize);
  header += "BM";
  PutU32(header, static_cast<std::uint32_t>(fileSize));
  PutU16(header, 0);
  PutU16(header, 0);
  PutU32(header, static_cast<std::uint32_t>(kFileHeaderSize + pixels));
  return header;
}

bool SetDib(std::string_view dib, OleContent& out) {
  std::optional<std::string> header = DibFileHeader(dib);
  if (!header) return false;
  out.kind = OleContent::Kind::Dib;
  out.prefix = std::move(*header);
  out.body = dib;
  return true;
}

// The Packager stream: signature 2, label, original path, type, then for an
// embedded file the temporary path and the file's bytes; Unicode names may
// follow, which the file itself does not need.
bool SetPackage(std::string_view native, OleContent& out) {
  Reader r(native);
  if (r.U16() != 2) return false;
  const std::string_view label = r.Terminated();
  r.Terminated();  // the original path
  const std::uint32_t type = r.U32();
  if (!r.Ok() || type != 0x00030000) return false;  // a link holds no file
  const std::uint32_t tempPathLength = r.U32();
  r.Bytes(tempPathLength);
  const std::uint32_t dataLength = r.U32();
  const std::string_view data = r.Bytes(dataLength);
  if (!r.Ok()) return false;
  out.kind = OleContent::Kind::Package;
  out.body = data;
  out.packagedName = std::string(label);
  return true;
}

// A "DIB" presentation at the reader's position: header (version, format,
// class), width, height, size, the DIB.
bool ReadDibPresentation(Reader& r, OleContent& out) {
  r.U32();  // OLE version
  const std::uint32_t format = r.U32();
  if (!r.Ok() || format != kFormatPresentation) return false;
  if (r.LengthPrefixed() != "DIB") return false;
  r.U32();  // width
  r.U32();  // height
  const std::uint32_t size = r.U32();
  const std::string_view dib = r.Bytes(size);
  return r.Ok() && SetDib(dib, out);
}

}  // namespace

bool StartsLikeOleObject(std::string_view head) {
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == (kAccessSignature & 0xFF) &&
         static_cast<unsigned char>(head[1]) == (kAccessSignature >> 8);
}

OleContent FindOleContent(std::string_view value) {
  OleContent none;
  if (!StartsLikeOleObject(value)) return none;

  // The Access header: its size and the two names it holds must lie inside
  // it, and it inside the value.
  Reader header(value, 2);
  const std::uint32_t headerSize = header.U16();
  header.U32();  // object type
  const std::uint32_t nameLength = header.U16();
  const std::uint32_t classLength = header.U16();
  const std::uint32_t nameOffset = header.U16();
  const std::uint32_t classOffset = header.U16();
  if (!header.Ok() || headerSize < 20 || headerSize > value.size()) return none;
  if ((nameLength != 0 && nameOffset + nameLength > headerSize) ||
      (classLength != 0 && classOffset + classLength > headerSize)) {
    return none;
  }

  Reader r(value, headerSize);
  const size_t objectStart = r.Pos();
  r.U32();  // OLE version
  const std::uint32_t format = r.U32();
  if (!r.Ok()) return none;

  OleContent out;
  if (format == kFormatPresentation) {
    // A static object: only a presentation, which may be a bitmap.
    Reader p(value, objectStart);
    if (ReadDibPresentation(p, out)) return out;
    return none;
  }
  if (format != kFormatEmbedded) return none;  // a linked object holds no file

  out.className = r.LengthPrefixed();
  r.LengthPrefixed();  // topic
  r.LengthPrefixed();  // item
  const std::uint32_t nativeSize = r.U32();
  const std::string_view native = r.Bytes(nativeSize);
  if (!r.Ok()) return none;

  if (out.className == "Package") {
    if (SetPackage(native, out)) return out;
    return none;
  }
  if (std::optional<std::string_view> bmp = BmpFile(native)) {
    out.kind = OleContent::Kind::Bitmap;
    out.body = *bmp;
    return out;
  }
  if (SetDib(native, out)) return out;
  if (!native.empty()) {
    out.kind = OleContent::Kind::Embedded;
    out.body = native;
    return out;
  }
  // No native data: a bitmap presentation is all there is.
  if (ReadDibPresentation(r, out)) return out;
  return none;
}

std::string UnwrapOle(std::string_view value) {
  OleContent content = FindOleContent(value);
  if (!content.Unwrapped()) return std::string(value);
  std::string out;
  out.reserve(content.Size());
  out += content.prefix;
  out += content.body;
  return out;
}

}  // namespace transfer

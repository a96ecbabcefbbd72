// The Access OLE object wrapper: finding the file inside a value.
//
// Access stores an object inserted through its own window (a picture pasted
// or inserted from a file) behind an Access header and an OLE1 object
// header, with a presentation and a trailer after it. Such a value's first
// bytes (15 1C) name no content format. FindOleContent looks through the
// wrapper and says where the wrapped file lies:
//  - an embedded bitmap (OLE1 class "PBrush" and the like) whose native data
//    is a BMP file: that file, cut to the size its own header states (Access
//    pads the native data with a few zero bytes);
//  - a bitmap kept only as a device-independent bitmap (native data or a
//    "DIB" presentation without a file header): the BMP file, that is a
//    14-byte BITMAPFILEHEADER followed by the DIB;
//  - a "Package" object holding an embedded file: the packaged file's bytes
//    (and the file name the package gives it);
//  - any other embedded object (a Word document, for example): its native
//    data, which is the object's own file.
// A value that is not in the wrapper, whose offsets or lengths run outside
// the value, or whose object holds no file (a linked object, a metafile
// only) is not unwrapped: the result says Kind::None and the caller keeps the
// value as it is. Parsing never reads outside `value` and never throws.
//
// The returned body is a view into `value`: it is valid as long as the
// caller's bytes are. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace transfer {

struct OleContent {
  enum class Kind {
    None,      // not wrapped, or nothing to unwrap: use the value as it is
    Bitmap,    // a BMP file found whole in the native data
    Dib,       // a device-independent bitmap: `prefix` is the file header
    Package,   // the file inside a Packager object
    Embedded,  // the native data of another class of object
  };
  Kind kind = Kind::None;
  std::string prefix;         // bytes written before `body` (a BMP file header)
  std::string_view body;      // the wrapped file's bytes (after `prefix`)
  std::string className;      // the OLE1 class ("PBrush", "Package", ...), 8-bit
  std::string packagedName;   // for Package: the file name the package gives

  bool Unwrapped() const { return kind != Kind::None; }
  std::uint64_t Size() const { return prefix.size() + body.size(); }
};

// Looks through the wrapper of `value`. See the header comment.
OleContent FindOleContent(std::string_view value);

// The wrapped file as one byte string, or `value` itself when it is not
// wrapped.
std::string UnwrapOle(std::string_view value);

// Whether `value` begins as an Access OLE object does (its first two bytes
// are 15 1C); a quick test before the whole value is read.
bool StartsLikeOleObject(std::string_view head);

}  // namespace transfer

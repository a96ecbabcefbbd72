#include "platform/PictureLoader.h"

#include <QFile>
#include <QImageReader>

#include "base/Ascii.h"
#include "base/Exception.h"
#include "base/TextCodec.h"

namespace platform {
namespace {

using base::ErrorKind;
using base::Exception;

// The Qt decoder for each extension that has one; "" for the metafile kinds
// that are known but cannot be decoded here.
struct Decoder {
  const char* extension;
  const char* qtFormat;
};
constexpr Decoder kDecoders[] = {
    {"bmp", "bmp"}, {"ico", "ico"}, {"jpeg", "jpeg"}, {"jpg", "jpeg"},
    {"gif", "gif"}, {"emf", ""},    {"wmf", ""},
};

}  // namespace

std::string PictureExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

QImage LoadPicture(const std::string& path) {
  const std::string extension = PictureExtension(path);
  const std::string key = base::AsciiLower(extension);
  const Decoder* decoder = nullptr;
  for (const Decoder& d : kDecoders) {
    if (key == d.extension) decoder = &d;
  }
  if (!decoder) {
    throw Exception("Unknown picture file extension (." + base::SanitizeUtf8(extension) + ")",
                    ErrorKind::Unsupported);
  }

  const std::string shown = base::QuotedPath(path);
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    throw Exception("无法打开文件" + shown + "：" + file.errorString().toStdString(),
                    ErrorKind::IO);
  }
  if (*decoder->qtFormat == '\0') {
    throw Exception("无法显示图片文件" + shown + "：本程序没有 " + base::SanitizeUtf8(extension) +
                        " 图元文件的解码器",
                    ErrorKind::Unsupported);
  }

  QImageReader reader(&file, decoder->qtFormat);
  // The extension decides; a file whose content is of another kind is
  // rejected, not decoded by whatever it turns out to be.
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();
  if (image.isNull()) {
    throw Exception("无法读取图片文件" + shown + "：" + reader.errorString().toStdString(),
                    ErrorKind::Corrupt);
  }
  return image;
}

}  // namespace platform

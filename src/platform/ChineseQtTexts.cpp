#include "platform/ChineseQtTexts.h"

#include <cstring>

namespace platform {
namespace {

struct Text {
  const char* context;
  const char* source;
  const char* chinese;
};

// The Chinese is the one Qt's translation already uses for the same words
// in the file dialog's older context, so the dialog speaks with one voice.
constexpr Text kTexts[] = {
    {"QAbstractFileIconProvider", "Folder", "文件夹"},
    {"QAbstractFileIconProvider", "File Folder", "文件夹"},
    {"QAbstractFileIconProvider", "Drive", "驱动器"},
    {"QAbstractFileIconProvider", "File", "文件"},
    {"QAbstractFileIconProvider", "%1 File", "%1 文件"},
};

}  // namespace

QString ChineseQtTexts::translate(const char* context, const char* sourceText, const char*, int) const {
  if (!context || !sourceText) return {};
  for (const Text& text : kTexts) {
    if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, sourceText) == 0) {
      return QString::fromUtf8(text.chinese);
    }
  }
  return {};
}

}  // namespace platform

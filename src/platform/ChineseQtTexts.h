// ChineseQtTexts: the Chinese for the few texts Qt draws itself that its
// own Chinese translation (qtbase_zh_CN) lacks.
//
// Qt 6 moved the file-type texts of its file dialog ("Folder", "Drive",
// "File", "%1 File") to a context its translation does not have yet, so a
// Chinese dialog would call every folder "Folder". Installed after Qt's
// translation, it is asked first and answers only the texts it holds;
// every other text falls through to Qt's. GUI thread only for installing;
// Translate may be called from any thread.
#pragma once

#include <QTranslator>

namespace platform {

class ChineseQtTexts : public QTranslator {
  Q_OBJECT

 public:
  using QTranslator::QTranslator;

  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

}  // namespace platform

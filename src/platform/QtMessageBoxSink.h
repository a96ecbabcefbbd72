// The real message box: a modal QMessageBox with one OK button and the icon
// the flags name (0x10 stop, 0x30 exclamation, 0x40 information; any other
// value shows no icon). Its parent is the active window, so it stays above
// the window the operator works in. GUI thread only; needs a QApplication.
#pragma once

#include "platform/MessageBox.h"

namespace platform {

class QtMessageBoxSink : public MessageBoxSink {
 public:
  void Show(const std::string& text, const std::string& caption, unsigned flags) override;
  bool Ask(const std::string& text, const std::string& caption, const std::string& accept) override;
};

}  // namespace platform

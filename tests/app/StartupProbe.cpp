// varnook_startup_probe: the program's real start-up, for the guard tests.
//
// It runs app::WinMain exactly as varnook does, with two additions a test
// can read from its standard output: every message box is printed as
// "BOX|text|caption|flags" instead of being shown, and once the message loop
// runs it prints "LOOP shown=<0|1>" (whether the main window is on screen)
// and ends the program with Terminate. Its exit code is WinMain's.
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "app/Application.h"
#include "app/StartUp.h"
#include "platform/MessageBox.h"

namespace {

class PrintingSink : public platform::MessageBoxSink {
 public:
  void Show(const std::string& text, const std::string& caption, unsigned flags) override {
    std::printf("BOX|%s|%s|%u\n", text.c_str(), caption.c_str(), flags);
    std::fflush(stdout);
  }
};

void EndOnceTheLoopRuns() {
  QTimer::singleShot(0, [] {
    const QWidget* form = Application ? Application->MainForm() : nullptr;
    std::printf("LOOP shown=%d\n", form && form->isVisible() ? 1 : 0);
    std::fflush(stdout);
    if (Application) Application->Terminate();
  });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(EndOnceTheLoopRuns)

int main(int argc, char** argv) {
  PrintingSink sink;
  platform::SetMessageBoxSink(&sink);
  const int rc = app::WinMain(argc, argv);
  platform::SetMessageBoxSink(nullptr);
  return rc;
}

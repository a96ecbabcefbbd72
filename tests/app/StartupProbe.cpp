// varnook_startup_probe: the program's real start-up, for the guard tests.
//
// It runs app::WinMain exactly as varnook does, with two additions a test
// can read from its standard output: every message box is printed as
// "BOX|text|caption|flags" instead of being shown, and once the message loop
// has run what start-up queued for it (the command line's database) it
// prints "LOOP shown=<0|1>" (whether the main window is on screen), then
// "TABLES name|name..." when the table list has items, and ends the
// program with Terminate. Its exit code is WinMain's.
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include <QComboBox>

#include "app/Application.h"
#include "app/Main.h"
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

void Report() {
  const QWidget* form = Application ? Application->MainForm() : nullptr;
  std::printf("LOOP shown=%d\n", form && form->isVisible() ? 1 : 0);
  if (fmMain && fmMain->ComboBoxTable->count() > 0) {
    QStringList names;
    for (int i = 0; i < fmMain->ComboBoxTable->count(); ++i) names << fmMain->ComboBoxTable->itemText(i);
    std::printf("TABLES %s\n", names.join(QLatin1Char('|')).toUtf8().constData());
  }
  std::fflush(stdout);
  if (Application) Application->Terminate();
}

// Posted when the application object is made, so its first turn comes
// before what the start-up queues; the report goes after that (at once when
// the start-up has already asked to end, whose quit comes first).
void EndOnceTheLoopRuns() {
  QTimer::singleShot(0, [] {
    if (Application && Application->Terminated()) {
      Report();
    } else {
      QTimer::singleShot(0, Report);
    }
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

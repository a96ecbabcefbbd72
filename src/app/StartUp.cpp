#include "app/StartUp.h"

#include "app/Application.h"
#include "app/InstanceGuard.h"
#include "app/Main.h"
#include "base/Exception.h"
#include "db/dbReceivables.h"
#include "platform/MessageBox.h"

namespace app {

void RunStartupBlock(TApplication& application, const std::function<void()>& steps) {
  try {
    steps();
  } catch (const base::Exception& e) {
    application.ShowException(e);
  } catch (...) {
    application.ShowException(base::Exception(""));
  }
}

int WinMain(int argc, char** argv) {
  try {
    TApplication application(argc, argv);
    RunStartupBlock(application, [&application] {
      // Stage 1: an instance between its title "Teskavo" and its main window.
      if (TitleMarkAnswers(TApplication::kWindowClass, kStartupTitle)) {
        application.MessageBox("程序已经运行!", "警告", platform::MB_ICONERROR);
        return;
      }
      application.Initialize();
      application.SetTitle(kStartupTitle);
      application.CreateForm(DataModule1);
      application.CreateForm(fmMain);
      application.Run();
    });
  } catch (...) {
    // Nothing is left to tell the operator with; the exit code stays 0.
  }
  return 0;
}

}  // namespace app

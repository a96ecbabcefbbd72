#include "app/StartUp.h"

#include "app/Application.h"
#include "app/InstanceGuard.h"
#include "app/Main.h"
#include "app/StartArguments.h"
#include "base/Exception.h"
#include "db/dbReceivables.h"
#include "platform/MessageBox.h"

#include <cstdio>
#include <string>
#include <vector>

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

namespace {

std::vector<std::string> Words(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

}  // namespace

int WinMain(int argc, char** argv) {
  // Help and version need no display: they are answered before the
  // application object connects to one.
  switch (FindEarlyAnswer(Words(argc, argv))) {
    case EarlyAnswer::Help:
      std::fputs(StartHelpText().c_str(), stdout);
      return 0;
    case EarlyAnswer::Version:
      std::fputs(StartVersionText().c_str(), stdout);
      return 0;
    case EarlyAnswer::None:
      break;
  }
  try {
    TApplication application(argc, argv);
    // What is left once Qt has taken its own options.
    const StartArguments start = ReadStartArguments(Words(argc, argv));
    if (!start.error.empty()) {
      std::fprintf(stderr, "varnook：%s\n用“varnook --help”查看用法。\n", start.error.c_str());
      return 2;
    }
    application.SetStartDatabase(start.database);
    application.SetStartRefusal(start.refusal);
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

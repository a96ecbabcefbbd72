// The program's start: the entry point behind main().
//
// WinMain first answers --help and --version on the terminal, and refuses
// a command line it cannot read (exit code 2), without a window
// (StartArguments.h); the database the command line names is kept for the
// main window (TApplication::StartDatabase). Then, in this order: stage 1 of the single-instance guard (an instance
// that still carries the start-up title "Teskavo" answers: the box
// "程序已经运行!" / "警告" / stop icon, and nothing else is created);
// Initialize; the title "Teskavo"; the data module DataModule1, then the main
// window fmMain (whose constructor takes the title "Varnook" and whose
// FormCreate is stage 2 of the guard); the message loop. Past the command
// line it returns 0 on every path.
//
// The steps run inside one handler (RunStartupBlock): a base::Exception is
// shown with ShowException, any other thrown object as an error box with an
// empty text. GUI thread only.
#pragma once

#include <functional>

namespace app {

class TApplication;

inline constexpr const char* kStartupTitle = "Teskavo";

int WinMain(int argc, char** argv);

// Runs `steps`; what they throw is shown as described above and goes no
// further.
void RunStartupBlock(TApplication& application, const std::function<void()>& steps);

}  // namespace app

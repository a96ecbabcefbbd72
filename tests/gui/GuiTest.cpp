/*
 * Gives each GUI test program a scratch root and one application object, and helps its tests drive
 * processes, events and windows. RunGuiTest must come first, because it sets the root from which
 * the folder functions build their paths. Inside the test run, a fixture publishes its module and
 * window through the global pointers, and the remaining helpers pump events or turn widget
 * contents into comparable lists.
 */
#include "GuiTest.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include "inspect/HexDump.h"

#include <cstdlib>
#include <filesystem>

namespace guitest {
namespace {

// Empty until RunGuiTest sets it; before that RuntimeDir() would give "/runtime", at the top of
// the file system.
std::string g_root;

}  // namespace

QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

std::string RuntimeDir() { return g_root + "/runtime"; }
std::string DataHome() { return g_root + "/data"; }
std::string StateHome() { return g_root + "/state"; }

std::string NewFolder(const std::string& hint) {
  std::string pattern = g_root + "/" + hint + "-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so pattern then holds the real path. On
  // failure the caller gets an empty string.
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

int RunGuiTest(int argc, char** argv, QObject* (*makeTest)()) {
  char pattern[] = "/tmp/varnook-guitest-XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  g_root = pattern;
  ::mkdir(RuntimeDir().c_str(), 0700);
  ::mkdir(DataHome().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", RuntimeDir().c_str(), 1);
  ::setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
  ::setenv("XDG_STATE_HOME", StateHome().c_str(), 1);
  // Qt's own file dialog keeps its last folder in its configuration.
  ::setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
  ::setenv("TMPDIR", g_root.c_str(), 1);
  int rc = 0;
  {
    // The block's end destroys the test object, then the application, both before the scratch tree
    // is removed.
    app::TApplication application(argc, argv);
    application.Initialize();
    std::unique_ptr<QObject> test(makeTest());
    rc = QTest::qExec(test.get(), argc, argv);
  }
  std::error_code ec;
  // With the error code a failed removal does not throw, and the test result is still returned.
  std::filesystem::remove_all(g_root, ec);
  return rc;
}

MainWindowFixture::MainWindowFixture() {
  module_ = std::make_unique<db::TDataModule1>();
  DataModule1 = module_.get();
  window_ = std::make_unique<app::TfmMain>();
  fmMain = window_.get();
}

MainWindowFixture::~MainWindowFixture() {
  // What the application owns (About boxes, connection dialogs) goes first,
  // as at the end of a run.
  if (Application) Application->DestroyOwned();
  window_.reset();
  if (DataModule1 == module_.get()) module_.reset();
  ProcessDeferredDeletes();
}

bool FinishProcess(QProcess& process, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // Short turns of 20 ms serve both sides, so the limit can be overrun slightly. A process that is
  // not running gives true at once.
  while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    process.waitForFinished(20);
  }
  if (process.state() == QProcess::NotRunning) return true;
  process.kill();
  process.waitForFinished();
  return false;
}

void ProcessDeferredDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  // The second pass catches deletions queued while processEvents ran.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool RunUntilTerminated(int timeoutMs) {
  bool timedOut = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  guard.start(timeoutMs);
  const int rc = QCoreApplication::exec();
  return !timedOut && rc == 0;
}

std::vector<std::string> DumpLines(std::string_view bytes) {
  std::vector<std::string> lines;
  inspect::BuildHexDumpLines(bytes, bytes.size(),
                             [&](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

std::vector<std::string> ShownLines(const inspect::HexDumpView& view) {
  std::vector<std::string> lines;
  for (std::uint64_t i = 0; i < view.LineCount(); ++i) lines.push_back(view.LineText(i));
  return lines;
}

}  // namespace guitest

// Test support for the windows: one application object per test program,
// a private scratch environment, and the main window made as the start-up
// makes it.
//
// RunGuiTest sets XDG_RUNTIME_DIR, XDG_DATA_HOME, XDG_STATE_HOME and
// XDG_CONFIG_HOME to fresh folders of their own (so the single-instance
// marks, the scratch pictures, the sample database's place and the dialogs'
// remembered folders never touch the operator's), creates and
// initialises the TApplication, and runs the Qt Test object. The folders are
// removed at the end.
//
// MainWindowFixture creates DataModule1 and fmMain (without the guard's
// FormCreate) and frees them again, the window first.
#pragma once

#include <QTest>

class QComboBox;
class QProcess;

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Application.h"
#include "app/Main.h"
#include "db/dbReceivables.h"
#include "inspect/HexDumpView.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"

namespace guitest {

using Box = platform::RecordingMessageBoxSink::Box;

inline QString Utf8(const char* s) { return QString::fromUtf8(s); }

// The texts of a combo box's list, in order.
QStringList Items(const QComboBox* box);

// The folder the test program's XDG_RUNTIME_DIR points at.
std::string RuntimeDir();
// The folder the test program's XDG_DATA_HOME points at.
std::string DataHome();
// The folder the test program's XDG_STATE_HOME points at (created on use).
std::string StateHome();
// A fresh folder under the scratch root, for one test's files.
std::string NewFolder(const std::string& hint);

int RunGuiTest(int argc, char** argv, QObject* (*makeTest)());

class MainWindowFixture {
 public:
  MainWindowFixture();
  ~MainWindowFixture();
  MainWindowFixture(const MainWindowFixture&) = delete;
  MainWindowFixture& operator=(const MainWindowFixture&) = delete;

  app::TfmMain& Window() const { return *window_; }
  data::Connection& Connection() const { return module_->ADOConnMDB; }

 private:
  std::unique_ptr<db::TDataModule1> module_;
  std::unique_ptr<app::TfmMain> window_;
};

// Waits for a started process to end while this process keeps handling
// its own events (a request from that process among them); kills it and
// answers false when it has not ended within the time.
bool FinishProcess(QProcess& process, int timeoutMs);

// Runs deferred deletions (deleteLater, WA_DeleteOnClose).
void ProcessDeferredDeletes();

// Drains a pending Terminate: runs the message loop until the posted quit
// ends it, and tells whether it did within the time.
bool RunUntilTerminated(int timeoutMs = 5000);

// The lines of the dump of `bytes`, and the lines a hex view shows, for
// comparing the two.
std::vector<std::string> DumpLines(std::string_view bytes);
std::vector<std::string> ShownLines(const inspect::HexDumpView& view);

// The visible top-level widgets of a class.
template <class T>
std::vector<T*> VisibleTopLevels() {
  std::vector<T*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) out.push_back(t);
  }
  return out;
}

}  // namespace guitest

#define VARNOOK_GUI_TEST_MAIN(TestClass)                                                          \
  int main(int argc, char** argv) {                                                               \
    return guitest::RunGuiTest(argc, argv, []() -> QObject* { return new TestClass; });           \
  }

// QCOMPARE for std::string with readable output.
#define COMPARE_STR(actual, expected) QCOMPARE(QString::fromStdString(actual), QString::fromStdString(expected))

// Readable boxes in QCOMPARE failures.
namespace platform {
inline char* toString(const RecordingMessageBoxSink::Box& box) {
  return QTest::toString(QStringLiteral("{%1 | %2 | 0x%3}")
                             .arg(QString::fromStdString(box.text), QString::fromStdString(box.caption))
                             .arg(box.flags, 0, 16));
}
}  // namespace platform
namespace std {
inline char* toString(const std::vector<platform::RecordingMessageBoxSink::Box>& boxes) {
  QStringList parts;
  for (const auto& box : boxes) {
    char* one = platform::toString(box);
    parts << QString::fromUtf8(one);
    delete[] one;
  }
  return QTest::toString(QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]"));
}
}  // namespace std

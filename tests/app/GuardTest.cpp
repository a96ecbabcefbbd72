// The single-instance guard across real processes: the varnook program and
// the start-up probe (the same start-up, printing its message boxes) are
// started beside this test program, which plays the running instance.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>

#include <filesystem>

#include "app/Application.h"
#include "app/InstanceGuard.h"
#include "app/StartUp.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kClass = app::TApplication::kWindowClass;
constexpr int kStartTimeoutMs = 60000;

QString Program(const char* relative) {
  return QString::fromLatin1(VARNOOK_BINARY_DIR) + QLatin1Char('/') + QLatin1String(relative);
}

// Points the marks of this process (what it looks for) at another runtime
// folder for as long as it lives.
class RuntimeDirScope {
 public:
  explicit RuntimeDirScope(const std::string& dir) : saved_(qgetenv("XDG_RUNTIME_DIR")) {
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));
  }
  ~RuntimeDirScope() { qputenv("XDG_RUNTIME_DIR", saved_); }

 private:
  QByteArray saved_;
};

bool MakeStaleSocket(const QString& path) { return testsupport::MakeStaleSocket(path.toLocal8Bit().toStdString()); }

class GuardTest : public QObject {
  Q_OBJECT

 private:
  // Starts a program with this test's environment, its runtime folder
  // replaced when `runtimeDir` is given.
  static void Start(QProcess& process, const QString& program, const std::string& runtimeDir = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!runtimeDir.empty()) env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeDir));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, {});
  }

  // Waits for the end while this process keeps handling its own events (a
  // raise request among them).
  static bool Finish(QProcess& process, int timeoutMs = kStartTimeoutMs) {
    return guitest::FinishProcess(process, timeoutMs);
  }

  // The exit code, with what the process wrote to stderr when it is not 0.
  static void ExpectCleanExit(QProcess& process) {
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, errors.constData());
  }

  static QStringList Lines(QProcess& process) {
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  std::string savedTitle_;
  std::unique_ptr<platform::RecordingMessageBoxSink> boxes_;

 private slots:
  void init() {
    savedTitle_ = Application->Title();
    boxes_ = std::make_unique<platform::RecordingMessageBoxSink>();
  }
  void cleanup() {
    Application->SetTitle(savedTitle_);
    boxes_.reset();
  }

  void aSecondStartRaisesTheFirstAndEndsQuietly() {
    // This process is the first instance: its mark, its title, its main
    // form, minimised.
    QVERIFY(app::InstanceLock::TryCreate("Varnook") != app::InstanceLock::Result::Unavailable);
    Application->SetTitle("Varnook");
    QWidget* form = nullptr;
    Application->CreateForm(form);
    QCOMPARE(Application->MainForm(), form);
    form->showMinimized();
    QVERIFY(form->isMinimized());
    const int before = Application->RaiseRequests();

    QProcess second;
    Start(second, Program("src/app/varnook"));
    QVERIFY2(Finish(second), "the second start did not end");
    ExpectCleanExit(second);
    QTRY_COMPARE(Application->RaiseRequests(), before + 1);
    QVERIFY(!form->isMinimized());
  }

  void aSecondStartWithNoTitleToFindStillEndsQuietly() {
    // This process holds the running-instance mark (from here on, or since
    // the test before).
    QVERIFY(app::InstanceLock::TryCreate("Varnook") != app::InstanceLock::Result::Unavailable);
    Application->ClearWindowText();  // nobody carries the title now
    const int before = Application->RaiseRequests();
    QProcess second;
    Start(second, Program("tests/app/varnook_startup_probe"));
    QVERIFY(Finish(second));
    ExpectCleanExit(second);
    // No box, and the message loop ran without the main window.
    QCOMPARE(Lines(second), QStringList{QStringLiteral("LOOP shown=0")});
    QCoreApplication::processEvents();
    QCOMPARE(Application->RaiseRequests(), before);
  }

  void aStartDuringAnotherStartUpIsRefused() {
    Application->SetTitle(app::kStartupTitle);  // this process is in its start-up
    QProcess second;
    Start(second, Program("tests/app/varnook_startup_probe"));
    QVERIFY(Finish(second));
    ExpectCleanExit(second);
    // The box, and nothing else: no message loop ran.
    QCOMPARE(Lines(second), QStringList{QString::fromUtf8("BOX|程序已经运行!|警告|16")});
  }

  void aFirstStartRunsAndShowsItsWindow() {
    const std::string dir = guitest::NewFolder("first");
    QProcess first;
    Start(first, Program("tests/app/varnook_startup_probe"), dir);
    QVERIFY(Finish(first));
    ExpectCleanExit(first);
    QCOMPARE(Lines(first), QStringList{QStringLiteral("LOOP shown=1")});
  }

  void marksOfAKilledInstanceDoNotBlockTheNextStart() {
    const std::string dir = guitest::NewFolder("killed");
    QProcess crashed;
    Start(crashed, Program("src/app/varnook"), dir);
    QVERIFY(crashed.waitForStarted());
    {
      RuntimeDirScope scope(dir);
      // The title mark is taken in the main window's constructor, the
      // running-instance mark after it: wait for both.
      QTRY_VERIFY_WITH_TIMEOUT(app::TitleMarkAnswers(kClass, "Varnook") &&
                                   std::filesystem::exists(app::InstanceLock::LockPath("Varnook")),
                               kStartTimeoutMs);
    }
    crashed.kill();
    QVERIFY(crashed.waitForFinished());
    {
      RuntimeDirScope scope(dir);
      // Its socket file and its lock file are left behind.
      QVERIFY(std::filesystem::exists(app::TitleMarkPath(kClass, "Varnook").toStdString()));
      QVERIFY(!app::TitleMarkAnswers(kClass, "Varnook"));
    }
    QProcess next;
    Start(next, Program("tests/app/varnook_startup_probe"), dir);
    QVERIFY(Finish(next));
    ExpectCleanExit(next);
    QCOMPARE(Lines(next), QStringList{QStringLiteral("LOOP shown=1")});
  }

  // Two starts at once: each takes the title mark in its main window's
  // constructor and the running-instance mark after it, so the one that
  // gets the running-instance mark can find the title mark held by the
  // other until that one learns it lost and lets go.
  void aFirstInstanceTakesItsTitleMarkFromAStartThatLostToIt() {
    const std::string dir = guitest::NewFolder("together-first");
    RuntimeDirScope scope(dir);
    // This process plays the start that lost: the title mark, no lock.
    Application->ClearWindowText();
    Application->SetTitle("Varnook");
    QVERIFY(app::TitleMarkAnswers(kClass, "Varnook"));
    QProcess first;
    Start(first, Program("src/app/varnook"), dir);
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(app::InstanceLock::LockPath("Varnook")), kStartTimeoutMs);
    Application->ClearWindowText();
    // The winner finds the mark free now, and later starts find it.
    QTRY_VERIFY_WITH_TIMEOUT(app::TitleMarkAnswers(kClass, "Varnook"), kStartTimeoutMs);
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    QVERIFY(first.waitForFinished());
  }

  void aStartThatLostReachesAWinnerThatTakesItsTitleMarkLate() {
    // This process holds the running-instance mark (from the first test on)
    // and, like a winner still in its start-up, no title mark yet.
    QVERIFY(app::InstanceLock::TryCreate("Varnook") != app::InstanceLock::Result::Unavailable);
    Application->ClearWindowText();
    const int before = Application->RaiseRequests();
    QProcess second;
    Start(second, Program("src/app/varnook"));
    // Claimed while the other start holds the mark, when that can be seen,
    // or else while it is trying to reach us: either way the request comes.
    [[maybe_unused]] const bool seen =
        QTest::qWaitFor([] { return app::TitleMarkAnswers(kClass, "Varnook"); }, 1000);
    Application->SetTitle("Varnook");
    Application->ClaimTitleMark();
    QVERIFY2(Finish(second), "the second start did not end");
    ExpectCleanExit(second);
    QTRY_COMPARE(Application->RaiseRequests(), before + 1);
  }

  void aStaleStartUpMarkDoesNotBlock() {
    const std::string dir = guitest::NewFolder("stale");
    {
      RuntimeDirScope scope(dir);
      QVERIFY(MakeStaleSocket(app::TitleMarkPath(kClass, app::kStartupTitle)));
    }
    QProcess next;
    Start(next, Program("tests/app/varnook_startup_probe"), dir);
    QVERIFY(Finish(next));
    ExpectCleanExit(next);
    QCOMPARE(Lines(next), QStringList{QStringLiteral("LOOP shown=1")});
  }
};

}  // namespace

VARNOOK_GUI_TEST_MAIN(GuardTest)

#include "GuardTest.moc"

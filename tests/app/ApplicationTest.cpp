// The application object: the standard error box, exceptions escaping event
// handlers, the start-up block, form creation and ownership, Terminate, and
// the title and running-instance marks within one process.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <filesystem>
#include <stdexcept>

#include "app/InstanceGuard.h"
#include "app/StartUp.h"
#include "platform/ErrorHandler.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TestSupport.h"

using guitest::Box;

namespace {

// Title marks are looked up by window class and title together, so the tests must use the
// application's own class to find the marks it holds.
const char* const kClass = app::TApplication::kWindowClass;

// A widget whose key handler fails on demand. The press is counted before the throw, so a test can
// tell that the event arrived even when the handler did not finish.
class ThrowingWidget : public QWidget {
 public:
  std::exception_ptr toThrow;
  int keys = 0;

 protected:
  void keyPressEvent(QKeyEvent*) override {
    ++keys;
    // An exception_ptr can carry a thrown value of any type, a plain int included; a null one
    // makes the handler return normally.
    if (toThrow) std::rethrow_exception(toThrow);
  }
};

// One journal shared by the forms and the module below. It lives as long as the program, so a test
// that compares it has to clear it first.
std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

// Has a FormCreate method, unlike SecondForm, so the journal shows that CreateForm calls it after
// the constructor where it exists and does without it elsewhere.
struct FirstForm : QWidget {
  FirstForm() { Journal().push_back("first constructed"); }
  ~FirstForm() override { Journal().push_back("first destroyed"); }
  void FormCreate() { Journal().push_back("first FormCreate"); }
};

struct SecondForm : QWidget {
  SecondForm() { Journal().push_back("second constructed"); }
  ~SecondForm() override { Journal().push_back("second destroyed"); }
};

struct Module {
  Module() { Journal().push_back("module constructed"); }
  ~Module() { Journal().push_back("module destroyed"); }
};

// Counts show events in an int that belongs to the test, so the number can still be read after the
// application has destroyed the form.
struct CountingForm : QWidget {
  int* shows = nullptr;

 protected:
  void showEvent(QShowEvent*) override {
    if (shows) ++*shows;
  }
};

struct FailingForm : QWidget {
  FailingForm() { throw base::Exception("数据访问运行库缺失"); }
};

bool MakeStaleSocket(const QString& path) { return testsupport::MakeStaleSocket(path.toLocal8Bit().toStdString()); }

class ApplicationTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<platform::RecordingMessageBoxSink> boxes_;
  std::string savedTitle_;

 private slots:
  // Qt Test calls init before and cleanup after each test slot, also when a check fails and
  // returns early. Each test so starts with an empty record of boxes, and the title of the shared
  // Application is put back.
  void init() {
    boxes_ = std::make_unique<platform::RecordingMessageBoxSink>();
    savedTitle_ = Application->Title();
  }
  void cleanup() {
    Application->SetTitle(savedTitle_);
    boxes_.reset();
  }

  void standardErrorBoxShowsTheMessageUnderTheTitle() {
    Application->SetTitle("Varnook");
    Application->ShowException(base::Exception("打开失败"));
    Application->SetTitle("Teskavo");
    Application->ShowException(base::Exception("Done."));
    Application->ShowException(base::Exception(""));
    // The title is the one in force when the exception is shown. A full stop is added to a message
    // that lacks one: "打开失败" gains it, "Done." keeps its single one, and an empty message stays
    // empty.
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"打开失败.", "Varnook", 0x10},
                                               {"Done.", "Teskavo", 0x10},
                                               {"", "Teskavo", 0x10}}));
  }

  void exceptionsEscapingAnEventHandlerAreShownAndTheProgramGoesOn() {
    Application->SetTitle("Varnook");
    ThrowingWidget widget;
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // One case for each way an exception is reported: the program's own type and a standard
    // exception show their message, a value of any other type gets a fixed text, and an Abort
    // shows no box.
    const struct {
      std::exception_ptr error;
      std::vector<Box> shown;
    } cases[] = {
        {std::make_exception_ptr(base::Exception("键盘坏了")), {{"键盘坏了.", "Varnook", 0x10}}},
        {std::make_exception_ptr(std::runtime_error("bad_alloc-like")), {{"bad_alloc-like.", "Varnook", 0x10}}},
        {std::make_exception_ptr(42), {{"未知的错误.", "Varnook", 0x10}}},
        // A silent abort unwinds without a box.
        {std::make_exception_ptr(base::Exception("abort", base::ErrorKind::Abort)), {}},
    };
    int keys = 0;
    for (const auto& c : cases) {
      widget.toThrow = c.error;
      QTest::keyClick(&widget, Qt::Key_A);  // through QApplication::notify
      // The count rises in the Abort case too, which proves that the handler ran and that only the
      // box was held back.
      QCOMPARE(widget.keys, ++keys);
      QCOMPARE(boxes_->Take(), c.shown);
    }
    // The widget still takes events afterwards.
    widget.toThrow = nullptr;
    QTest::keyClick(&widget, Qt::Key_B);
    // The loop leaves keys at 4, one for each case, so this press must make it 5.
    QCOMPARE(widget.keys, keys + 1);
    QVERIFY(boxes_->Boxes().empty());
  }

  void guardedSignalHandlersReportThroughTheSameBox() {
    Application->SetTitle("Varnook");
    QPushButton button;
    int clicks = 0;
    // click() emits the signal synchronously, so an exception that got past the Guarded wrapper
    // would come out of click() and end the test. The second click shows that the connection still
    // works after a throw.
    QObject::connect(&button, &QPushButton::clicked, &button, platform::Guarded([&clicks] {
                       ++clicks;
                       throw base::Exception("ADOTable1: Field 'x' not found");
                     }));
    button.click();
    button.click();
    QCOMPARE(clicks, 2);
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"ADOTable1: Field 'x' not found.", "Varnook", 0x10},
                                               {"ADOTable1: Field 'x' not found.", "Varnook", 0x10}}));
  }

  void startupBlockShowsExceptionsAndEmptiesEverythingElse() {
    Application->SetTitle("Teskavo");
    app::RunStartupBlock(*Application, [] { throw base::Exception("无法读取版本"); });
    app::RunStartupBlock(*Application, [] { throw 7; });
    app::RunStartupBlock(*Application, [] { throw std::logic_error("not ours"); });
    app::RunStartupBlock(*Application, [] {});
    // Four blocks give three boxes, as the last one throws nothing. Only base::Exception keeps its
    // text here; the int and the logic_error both give an empty message, whereas an event
    // handler's standard exception shows its own.
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"无法读取版本.", "Teskavo", 0x10},
                                               {"", "Teskavo", 0x10},
                                               {"", "Teskavo", 0x10}}));
  }

  void aFailingConstructorResetsItsGlobalAndShowsUnderTheStartupTitle() {
    Application->SetTitle(app::kStartupTitle);
    // A non-null start value, never dereferenced. Starting from nullptr, the check below would
    // pass even if CreateForm left the variable untouched.
    FailingForm* global = reinterpret_cast<FailingForm*>(0x1);
    app::RunStartupBlock(*Application, [&global] { Application->CreateForm(global); });
    QCOMPARE(global, nullptr);
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"数据访问运行库缺失.", "Teskavo", 0x10}}));
  }

  // Module is not a widget, so this also covers creating and owning a plain object. Destruction
  // must run in reverse, since a later object may use an earlier one.
  void formsAreCreatedInOrderAndDestroyedMostRecentFirst() {
    Journal().clear();
    Module* module = nullptr;
    FirstForm* first = nullptr;
    SecondForm* second = nullptr;
    Application->CreateForm(module);
    Application->CreateForm(first);
    Application->CreateForm(second);
    QVERIFY(module && first && second);
    // The first form made this way is the main form (unless one was made
    // before in this program).
    QVERIFY(Application->MainForm() != second);
    // This widget is owned by the application but deletes itself when closed. Qt defers that
    // deletion, so it has to be processed before DestroyOwned; otherwise the widget would still be
    // alive and the skipping of a freed object would not be tested.
    auto* early = new QWidget;
    early->setAttribute(Qt::WA_DeleteOnClose);
    Application->Own(early);
    early->show();
    early->close();
    guitest::ProcessDeferredDeletes();
    Application->DestroyOwned();  // the freed one is skipped
    QCOMPARE(Journal(), (std::vector<std::string>{"module constructed", "first constructed", "first FormCreate",
                                                  "second constructed", "second destroyed", "first destroyed",
                                                  "module destroyed"}));
  }

  void terminateBeforeRunMakesRunReturnWithoutShowingTheForm() {
    Application->DestroyOwned();
    CountingForm* form = nullptr;
    Application->CreateForm(form);
    // The QPointer becomes null when the form is destroyed, which the raw pointer cannot show.
    QPointer<QWidget> watched = form;
    int shows = 0;
    form->shows = &shows;
    Application->SetShowMainForm(false);
    // The spy records only what is emitted after it is attached, so it must come before Terminate.
    QSignalSpy terminate(Application, &app::TApplication::TerminateRequested);
    Application->Terminate();
    bool timedOut = false;
    QTimer::singleShot(5000, [&timedOut] {
      timedOut = true;
      QCoreApplication::exit(1);
    });
    // Run shows nothing, returns at the posted quit and destroys what the
    // application owns.
    Application->Run();
    QVERIFY(!timedOut);
    QCOMPARE(terminate.count(), 1);
    QVERIFY(watched.isNull());
    QCOMPARE(shows, 0);
    Application->SetShowMainForm(true);
  }

  // Each change of title must drop the old mark as well as make the new one, so both are probed
  // after every step. Clearing the window text drops the mark and puts none in its place.
  void theTitleIsAMarkOthersCanFind() {
    Application->SetTitle("Probe-A");
    QVERIFY(app::TitleMarkAnswers(kClass, "Probe-A"));
    QVERIFY(!app::TitleMarkAnswers(kClass, "Probe-B"));
    Application->SetTitle("Probe-B");
    QVERIFY(!app::TitleMarkAnswers(kClass, "Probe-A"));
    QVERIFY(app::TitleMarkAnswers(kClass, "Probe-B"));
    Application->ClearWindowText();
    COMPARE_STR(Application->Title(), "");
    QVERIFY(!app::TitleMarkAnswers(kClass, "Probe-B"));
    // A title with any characters makes a mark in the private folder.
    Application->SetTitle("标题 / with ; odd: chars");
    QVERIFY(app::TitleMarkAnswers(kClass, "标题 / with ; odd: chars"));
    QVERIFY(app::TitleMarkPath(kClass, "标题 / with ; odd: chars")
                .startsWith(QString::fromStdString(guitest::RuntimeDir())));
  }

  void aRaiseRequestRestoresAMinimisedMainForm() {
    QWidget* form = nullptr;
    Application->CreateForm(form);
    // A raise request acts on the main form. If an earlier test's form holds that place, the state
    // of this one would prove nothing.
    if (Application->MainForm() != form) QSKIP("another main form was made earlier in this program");
    Application->SetTitle("Probe-Raise");
    form->showMinimized();
    QVERIFY(form->isMinimized());
    // The counter runs on through the whole program, so the tests compare it with its value just
    // before the request.
    const int before = Application->RaiseRequests();
    QVERIFY(app::RequestRaise(kClass, "Probe-Raise"));
    // QTRY_COMPARE keeps the event loop running while it waits, so the application gets the chance
    // to handle the request.
    QTRY_COMPARE(Application->RaiseRequests(), before + 1);
    QVERIFY(!form->isMinimized());
    // Nobody behind a title: the request finds no one.
    QVERIFY(!app::RequestRaise(kClass, "Probe-Nobody"));
    Application->DestroyOwned();
  }

  void aStaleTitleMarkIsTakenOverAndALiveOneIsLeftAlone() {
    const QString path = app::TitleMarkPath(kClass, "Probe-Stale");
    // Leaves a socket file that nobody listens on. The file's presence alone must not count as an
    // answer, and SetTitle must be able to replace it.
    QVERIFY(MakeStaleSocket(path));
    QVERIFY(!app::TitleMarkAnswers(kClass, "Probe-Stale"));
    Application->SetTitle("Probe-Stale");
    QVERIFY(app::TitleMarkAnswers(kClass, "Probe-Stale"));
    COMPARE_STR(Application->Title(), "Probe-Stale");

    // A second marker for the same class and title plays the part of another instance. Finding a
    // live mark, it holds nothing and reports an empty title.
    app::TitleMarker other(kClass);
    other.Hold("Probe-Stale");
    COMPARE_STR(other.HeldTitle(), "");  // the live mark stays the application's
    QVERIFY(app::TitleMarkAnswers(kClass, "Probe-Stale"));
    // The request must still reach this Application, which shows that the failed Hold did not
    // disturb its mark.
    const int before = Application->RaiseRequests();
    QVERIFY(app::RequestRaise(kClass, "Probe-Stale"));
    QTRY_COMPARE(Application->RaiseRequests(), before + 1);
  }

  void theRunningInstanceMarkLastsExactlyAsLongAsItsHolder() {
    using app::InstanceLock::Result;
    // The lock outlives the call that took it, so a second attempt is refused even within the same
    // process.
    QCOMPARE(app::InstanceLock::TryCreate("Probe-Lock"), Result::Created);
    QCOMPARE(app::InstanceLock::TryCreate("Probe-Lock"), Result::HeldElsewhere);
    const std::string path = app::InstanceLock::LockPath("Probe-Lock");
    QVERIFY(std::filesystem::exists(path));
    // Another process sees it held.
    QCOMPARE(QProcess::execute("flock", {"-n", QString::fromStdString(path), "true"}), 1);

    // A process that held a mark and was killed leaves its file, not its
    // lock.
    const std::string killed = app::InstanceLock::LockPath("Probe-Killed");
    QProcess holder;
    holder.start("/usr/bin/python3",
                 {"-c", "import fcntl, sys, time\n"
                        "f = open(sys.argv[1], 'w')\n"
                        "fcntl.flock(f, fcntl.LOCK_EX)\n"
                        "print('locked', flush=True)\n"
                        "time.sleep(60)\n",
                  QString::fromStdString(killed)});
    QVERIFY(holder.waitForStarted());
    // A started process need not have the lock yet, so wait for the line it prints after taking
    // it. The script flushes that line, as output to a pipe is otherwise buffered, and then sleeps
    // with the lock held.
    QTRY_VERIFY(holder.canReadLine() || holder.waitForReadyRead(100));
    // flock -n exits with 1 when the lock is taken. Checking this before the kill makes sure there
    // was a lock to lose.
    QCOMPARE(QProcess::execute("flock", {"-n", QString::fromStdString(killed), "true"}), 1);
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QVERIFY(std::filesystem::exists(killed));
    // The kernel releases the lock when the killed process's descriptor closes, but the file
    // remains. Created therefore shows that the lock decides, not the existence of the file.
    QCOMPARE(app::InstanceLock::TryCreate("Probe-Killed"), Result::Created);
  }

  // The texts that Qt draws itself (the buttons of the message boxes, the
  // file dialogs' labels and buttons, the image readers' errors) are
  // Chinese like the rest of the program, whatever the desktop's language.
  void qtsOwnTextsAreChinese() {
    QMessageBox box(QMessageBox::Critical, "提示", "x", QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QString("确定"));

    QFileDialog dialog(nullptr, "要打开的数据库文件");
    // A native dialog is drawn by the desktop, so the child labels and buttons looked up below
    // would not be there to read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QLabel* lookIn = dialog.findChild<QLabel*>("lookInLabel");
    const QLabel* fileType = dialog.findChild<QLabel*>("fileTypeLabel");
    const QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    // The children are found by the object names Qt gives them; this check stops the test before a
    // null pointer is used if one is not found.
    QVERIFY(lookIn && fileType && buttons);
    const QList<QAbstractButton*> all = buttons->buttons();
    QStringList texts{lookIn->text(), fileType->text()};
    for (const QAbstractButton* b : all) texts << b->text();
    for (const QString& text : texts) {
      // Three Latin letters in a row betray an untranslated text such as "Cancel", while a single
      // shortcut letter as in "(&S)" passes. The failing text is printed as the message.
      QVERIFY2(!text.contains(QRegularExpression("[A-Za-z]{3}")), qPrintable(text));
    }
  }
};

}  // namespace

VARNOOK_GUI_TEST_MAIN(ApplicationTest)

#include "ApplicationTest.moc"

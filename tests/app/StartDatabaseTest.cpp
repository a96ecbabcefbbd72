// The window program's command line, in real processes: a database named
// on it opens at start as the Access page's OK opens a chosen file; with a
// copy running it goes to that copy (played by this test program), which
// opens it and comes to the front; a connection string is opened the same
// way, its password asked by the copy that connects, and one holding a
// password is refused in either copy without being shown or handed over;
// --help and --version answer without a display.
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "app/InstanceGuard.h"
#include "app/StartArguments.h"
#include "data/Connection.h"
#include "db/PasswordDialog.h"
#include "tests/data/odbc/TdsTestServer.h"
#include "tests/gui/GuiTest.h"
#include "tools/sample/PictureSamples.h"

using data::odbc::testing::TdsTestServer;
using guitest::Box;

namespace {

constexpr int kStartTimeoutMs = 60000;
const QString kNwind = QStringLiteral(VARNOOK_TESTDATA "/access/nwind.mdb");

QString Program(const char* relative) {
  return QString::fromLatin1(VARNOOK_BINARY_DIR) + QLatin1Char('/') + QLatin1String(relative);
}

struct Run {
  int exitCode = -1;
  QStringList out;
  QString err;
};

// A password written into the argument, never to be seen again.
constexpr const char* kWrittenSecret = "Secr3t-on-the-line";

// Answers the next password box with `password` (or cancels it when
// nullopt) once it shows, while the test waits in an event loop; counts the
// boxes answered.
class PasswordAnswer : public QObject {
 public:
  explicit PasswordAnswer(std::optional<QString> password) : password_(std::move(password)) {
    connect(&poll_, &QTimer::timeout, this, [this] {
      const auto boxes = guitest::VisibleTopLevels<db::TfmPassword>();
      if (boxes.empty()) return;
      db::TfmPassword* box = boxes.front();
      echoOff_ = box->EditPassword->echoMode() == QLineEdit::Password;
      ++answered_;
      if (password_) {
        box->EditPassword->setText(*password_);
        box->ButtonOK->click();
      } else {
        box->ButtonCancel->click();
      }
    });
    poll_.start(20);
  }
  int Answered() const { return answered_; }
  bool EchoOff() const { return echoOff_; }

 private:
  std::optional<QString> password_;
  QTimer poll_;
  int answered_ = 0;
  bool echoOff_ = false;
};

class StartDatabaseTest : public QObject {
  Q_OBJECT

  std::string folder_;
  QString sample_;

  // Runs a program to its end while this process handles its own events (a
  // request from it among them). `env` changes the test's environment.
  static Run RunProgram(const QString& program, const QStringList& args, const QString& workingDir = {},
                        const std::function<void(QProcessEnvironment&)>& env = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    if (env) env(environment);
    process.setProcessEnvironment(environment);
    if (!workingDir.isEmpty()) process.setWorkingDirectory(workingDir);
    process.start(program, args);
    guitest::FinishProcess(process, kStartTimeoutMs);
    Run run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

  // This process as the running copy: its mark, its title, its window.
  static void BecomeTheRunningCopy(guitest::MainWindowFixture& fixture) {
    QVERIFY(app::InstanceLock::TryCreate("Varnook") != app::InstanceLock::Result::Unavailable);
    Application->SetTitle("Varnook");
    fixture.Window().show();
  }

  // A first start of its own: a runtime folder where nobody holds the marks.
  Run FirstStart(const QStringList& args, const QString& workingDir = {}) {
    const QString runtime = QString::fromStdString(guitest::NewFolder("runtime"));
    return RunProgram(Program("tests/app/varnook_startup_probe"), args, workingDir,
                      [runtime](QProcessEnvironment& env) { env.insert("XDG_RUNTIME_DIR", runtime); });
  }

 private slots:
  void initTestCase() {
    folder_ = guitest::NewFolder("start");
    sample_ = QString::fromStdString(folder_ + "/sample.sqlite");
    samples::WriteSampleDatabase(sample_.toStdString());
  }

  void aDatabaseOnTheCommandLineFillsTheTableList() {
    const Run sqlite = FirstStart({sample_});
    QCOMPARE(sqlite.exitCode, 0);
    QCOMPARE(sqlite.out, (QStringList{"LOOP shown=1", "TABLES picfiles"}));
    const Run access = FirstStart({kNwind});
    QCOMPARE(access.exitCode, 0);
    QCOMPARE(access.out, (QStringList{"LOOP shown=1", QString::fromUtf8("TABLES Order Details|Orders|Products|"
                                                                        "Shippers|Categories|Customers|Employees|"
                                                                        "Suppliers|Umsätze")}));
    // A whole connection string, the form varnook-cli takes too.
    const Run string = FirstStart({"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + sample_});
    QCOMPARE(string.out, (QStringList{"LOOP shown=1", "TABLES picfiles"}));
    // A name relative to the working directory; "--" ends the options.
    const Run relative = FirstStart({"--", "sample.sqlite"}, QString::fromStdString(folder_));
    QCOMPARE(relative.out, (QStringList{"LOOP shown=1", "TABLES picfiles"}));
  }

  void aBadDatabaseShowsTheStandardErrorBox() {
    const std::string notes = folder_ + "/notes.txt";
    std::ofstream(notes) << "not a database";
    for (const std::string& bad : {notes, folder_ + "/missing.mdb"}) {
      const Run run = FirstStart({QString::fromStdString(bad)});
      QCOMPARE(run.exitCode, 0);
      QCOMPARE(run.out.size(), 2);
      // The data layer's message naming the file, the title as caption,
      // the stop icon; then the window runs with an empty list.
      QVERIFY2(run.out[0].startsWith(QStringLiteral("BOX|")) && run.out[0].contains(QString::fromStdString(bad)) &&
                   run.out[0].endsWith(QStringLiteral("|Varnook|16")),
               qPrintable(run.out[0]));
      QCOMPARE(run.out[1], QStringLiteral("LOOP shown=1"));
    }
  }

  void aCommandLineItCannotReadIsAUsageError() {
    for (const QStringList& args : {QStringList{"--frobnicate"}, QStringList{sample_, sample_}}) {
      const Run run = FirstStart(args);
      QCOMPARE(run.exitCode, 2);
      QCOMPARE(run.out, QStringList{});
      QVERIFY2(run.err.contains(QStringLiteral("varnook --help")), qPrintable(run.err));
    }
  }

  void helpAndVersionNeedNoDisplay() {
    const auto noDisplay = [](QProcessEnvironment& env) {
      env.remove("QT_QPA_PLATFORM");
      env.remove("DISPLAY");
      env.remove("WAYLAND_DISPLAY");
    };
    const Run version = RunProgram(Program("src/app/varnook"), {"--version"}, {}, noDisplay);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringList{"varnook " VARNOOK_TEST_VERSION});
    const Run help = RunProgram(Program("src/app/varnook"), {"--help"}, {}, noDisplay);
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.value(0).startsWith(QString::fromUtf8("用法：varnook")));
    QVERIFY(help.out.join('\n').contains(QStringLiteral("varnook-cli")));
  }

  void aSecondStartHandsItsDatabaseToTheFirst() {
    // This process is the running copy: its mark, its title, its window.
    // (Coming to the front on a request is the guard test's.)
    guitest::MainWindowFixture fixture;
    platform::RecordingMessageBoxSink boxes;
    QVERIFY(app::InstanceLock::TryCreate("Varnook") != app::InstanceLock::Result::Unavailable);
    Application->SetTitle("Varnook");
    app::TfmMain& window = fixture.Window();
    window.show();
    const int raises = Application->RaiseRequests();

    // The file is named relative to the second start's working directory.
    const Run second = RunProgram(Program("src/app/varnook"), {"sample.sqlite"}, QString::fromStdString(folder_));
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.out, QStringList{});
    QTRY_COMPARE(window.ComboBoxTable->count(), 1);
    QCOMPARE(window.ComboBoxTable->itemText(0), QStringLiteral("picfiles"));
    QCOMPARE(Application->RaiseRequests(), raises + 1);
    // No "数据库文件已经打开" box, nor any other.
    QCOMPARE(boxes.Take(), std::vector<Box>{});

    // A name with blanks, Chinese, a ';' of the connection string and a
    // line break reaches the first copy whole.
    const std::string odd = folder_ + "/样 本;\n.sqlite";
    std::filesystem::copy_file(sample_.toStdString(), odd);
    fixture.Connection().Close();
    window.ComboBoxTable->clear();
    const Run oddStart = RunProgram(Program("src/app/varnook"), {QString::fromStdString(odd)});
    QCOMPARE(oddStart.exitCode, 0);
    QTRY_COMPARE(window.ComboBoxTable->count(), 1);
    QVERIFY(fixture.Connection().Connected());
    QCOMPARE(boxes.Take(), std::vector<Box>{});

    // A bad file handed over: the standard error box in the first copy.
    const Run bad = RunProgram(Program("src/app/varnook"), {QString::fromStdString(folder_ + "/missing.mdb")});
    QCOMPARE(bad.exitCode, 0);
    QTRY_COMPARE(boxes.Boxes().size(), size_t{1});
    QVERIFY(boxes.Boxes()[0].text.find("missing.mdb") != std::string::npos);
    COMPARE_STR(boxes.Boxes()[0].caption, "Varnook");
    QVERIFY(!fixture.Connection().Connected());
  }

  void aConnectionStringHandedOverAsksForThePasswordAndFillsTheList() {
    const auto& certificates = data::odbc::testing::Certificates();
    TdsTestServer server(certificates.serverCert, certificates.serverKey);
    server.Load(R"json({"tables": [
      {"name": "pictures", "columns": [{"name": "id", "type": "int"}, {"name": "data", "type": "image"}]},
      {"name": "设备", "columns": [{"name": "photo", "type": "varbinary(max)"}]}]})json");
    // The string as a user writes it, without the password; the keywords'
    // spelling and order are the user's.
    const QString string = QStringLiteral("Provider=SQLOLEDB.1; data source=127.0.0.1,%1;Initial Catalog=%2;User ID=%3")
                               .arg(server.Port())
                               .arg(QLatin1String(TdsTestServer::kDatabase), QLatin1String(TdsTestServer::kUser));

    guitest::MainWindowFixture fixture;
    platform::RecordingMessageBoxSink boxes;
    BecomeTheRunningCopy(fixture);
    app::TfmMain& window = fixture.Window();
    const int raises = Application->RaiseRequests();
    {
      // Cancelling the password leaves the connection as it was.
      PasswordAnswer cancel(std::nullopt);
      const Run second = RunProgram(Program("src/app/varnook"), {string});
      QCOMPARE(second.exitCode, 0);
      QTRY_COMPARE(cancel.Answered(), 1);
      QVERIFY(!fixture.Connection().Connected());
      QCOMPARE(window.ComboBoxTable->count(), 0);
    }
    {
      PasswordAnswer answer(QString::fromUtf8(TdsTestServer::kPassword));
      const Run second = RunProgram(Program("src/app/varnook"), {string});
      QCOMPARE(second.exitCode, 0);
      QCOMPARE(second.out, QStringList{});
      QTRY_COMPARE(window.ComboBoxTable->count(), 2);
      QCOMPARE(answer.Answered(), 1);
      QVERIFY(answer.EchoOff());
    }
    QCOMPARE(window.ComboBoxTable->itemText(0), QStringLiteral("pictures"));
    QCOMPARE(window.ComboBoxTable->itemText(1), QString::fromUtf8("设备"));
    QVERIFY(fixture.Connection().Connected());
    QCOMPARE(Application->RaiseRequests(), raises + 2);
    QCOMPARE(boxes.Take(), std::vector<Box>{});

    // A wrong password: the server's refusal in the standard error box,
    // without the password; the connection is closed.
    {
      PasswordAnswer wrong(QStringLiteral("Wr0ng-typed"));
      QVERIFY(RunProgram(Program("src/app/varnook"), {string}).exitCode == 0);
      QTRY_COMPARE(boxes.Boxes().size(), size_t{1});
    }
    QVERIFY2(boxes.Boxes()[0].text.find("Login failed") != std::string::npos, boxes.Boxes()[0].text.c_str());
    QCOMPARE(boxes.Boxes()[0].text.find("Wr0ng"), std::string::npos);
    QVERIFY(!fixture.Connection().Connected());
  }

  void aConnectionStringWithAPasswordIsRefusedAndNeverShown() {
    const QString secret = QString::fromLatin1(kWrittenSecret);
    const QStringList refused{
        "Provider=SQLOLEDB.1;Data Source=127.0.0.1;User ID=sa;Password=" + secret,
        "Data Source=127.0.0.1; Provider =SQLOLEDB.1;pwd=" + secret,
        "DSN=pg;UID=me;PWD={" + secret + "}",
        "Provider=MSDASQL;Extended Properties=\"DSN=pg;PWD=" + secret + "\"",
    };
    const auto expectRefusalBox = [&secret](const QString& line) {
      QVERIFY2(line.startsWith(QStringLiteral("BOX|")) && line.endsWith(QStringLiteral("|Varnook|16")),
               qPrintable(line));
      QVERIFY2(line.contains(QString::fromUtf8(app::kDatabaseArgumentName)) &&
                   line.contains(QString::fromUtf8("密码")),
               qPrintable(line));
      QVERIFY(!line.contains(secret));
    };
    // A first start: the box, then the window with an empty list.
    for (const QString& argument : refused) {
      const Run run = FirstStart({argument});
      QCOMPARE(run.exitCode, 0);
      QCOMPARE(run.out.size(), 2);
      expectRefusalBox(run.out[0]);
      QCOMPARE(run.out[1], QStringLiteral("LOOP shown=1"));
      QVERIFY(!run.err.contains(secret));
    }

    // A second start shows the box itself and hands nothing over: the
    // running copy comes to the front and opens nothing.
    guitest::MainWindowFixture fixture;
    platform::RecordingMessageBoxSink boxes;
    BecomeTheRunningCopy(fixture);
    const int raises = Application->RaiseRequests();
    PasswordAnswer never(QStringLiteral("unused"));
    const Run second = RunProgram(Program("tests/app/varnook_startup_probe"), {refused[0]});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.out.size(), 2);
    expectRefusalBox(second.out[0]);
    QCOMPARE(second.out[1], QStringLiteral("LOOP shown=0"));
    QTRY_COMPARE(Application->RaiseRequests(), raises + 1);
    QCoreApplication::processEvents();
    QVERIFY(!fixture.Window().DatabaseRequestWaiting());
    QCOMPARE(never.Answered(), 0);
    QVERIFY(!fixture.Connection().Connected());
    QCOMPARE(boxes.Take(), std::vector<Box>{});
  }
};

}  // namespace

VARNOOK_GUI_TEST_MAIN(StartDatabaseTest)

#include "StartDatabaseTest.moc"

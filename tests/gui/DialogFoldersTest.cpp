// The file dialogs of the windows (the Access page's browse, the export,
// the replace, the workbook's save) start in the folder where each was last
// used, in the same run and in the next one, and never in a folder that is
// gone or inside a pseudo file system.
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "GuiTest.h"
#include "db/linkqlserver.h"
#include "platform/DialogFolders.h"
#include "platform/ErrorHandler.h"
#include "platform/QtFileDialogRunner.h"

namespace {

std::string WorkingDirectory() {
  char cwd[PATH_MAX];
  return ::getcwd(cwd, sizeof cwd) ? cwd : "";
}

class DialogFoldersTest : public QObject {
  Q_OBJECT

  std::unique_ptr<guitest::MainWindowFixture> fixture_;
  std::unique_ptr<platform::RecordingMessageBoxSink> boxes_;
  std::unique_ptr<platform::ScriptedFileDialogRunner> files_;

  app::TfmMain& W() { return fixture_->Window(); }

  struct Dialog {
    const char* name;
    std::function<void()> run;
  };

  // Each dialog, run through the command that opens it.
  std::vector<Dialog> Dialogs() {
    return {
        {"browse",
         [this] {
           QTest::mouseClick(W().btsOpen, Qt::LeftButton);
           auto dialogs = guitest::VisibleTopLevels<db::TfmSQLServer>();
           QVERIFY(!dialogs.empty());
           dialogs.back()->BitBtn1Click();
           dialogs.back()->close();
         }},
        {"export", [this] { platform::RunGuarded([this] { W().N3Click(); }); }},
        {"replace", [this] { platform::RunGuarded([this] { W().btsReplaceClick(); }); }},
        {"workbook", [this] { platform::RunGuarded([this] { W().btExeclClick(); }); }},
    };
  }

  // Where the dialog started when it was run with `answer`.
  std::string StartedIn(const Dialog& dialog, std::optional<std::string> answer = std::nullopt) {
    files_->Answer(std::move(answer));
    dialog.run();
    return files_->Requests().empty() ? "(no dialog)" : files_->Requests().back().directory;
  }

 private slots:
  void init() {
    std::filesystem::remove_all(guitest::StateHome());
    boxes_ = std::make_unique<platform::RecordingMessageBoxSink>();
    files_ = std::make_unique<platform::ScriptedFileDialogRunner>();
    fixture_ = std::make_unique<guitest::MainWindowFixture>();
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
  }
  void cleanup() {
    fixture_.reset();
    files_.reset();
    boxes_.reset();
  }

  void eachDialogStartsWhereItWasLastUsedInThisRunAndTheNext() {
    std::vector<std::string> folders;
    for (const Dialog& dialog : Dialogs()) {
      const std::string folder = guitest::NewFolder(dialog.name);
      folders.push_back(folder);
      // Never used: the working directory.
      COMPARE_STR(StartedIn(dialog, folder + "/chosen.bin"), WorkingDirectory());
      COMPARE_STR(StartedIn(dialog), folder);
    }
    // Each kept its own folder.
    for (size_t i = 0; i < folders.size(); ++i) COMPARE_STR(StartedIn(Dialogs()[i]), folders[i]);

    // The next run: a new window reads them back.
    fixture_ = std::make_unique<guitest::MainWindowFixture>();
    W().show();
    for (size_t i = 0; i < folders.size(); ++i) COMPARE_STR(StartedIn(Dialogs()[i]), folders[i]);

    // Folders that are gone are passed over.
    for (const std::string& folder : folders) std::filesystem::remove_all(folder);
    for (const Dialog& dialog : Dialogs()) COMPARE_STR(StartedIn(dialog), WorkingDirectory());
    boxes_->Clear();
  }

  void noDialogStartsInAPseudoFileSystem() {
    const Dialog save = Dialogs()[3];
    const std::string folder = guitest::NewFolder("saves");
    StartedIn(save, folder + "/rows.XLS");
    // A save into /proc fails; the next save dialog starts in the folder
    // used before it, offering the name alone.
    StartedIn(save, "/proc/self/rows.XLS");
    COMPARE_STR(StartedIn(save), folder);
    COMPARE_STR(files_->Requests().back().fileName, "rows.XLS");

    // Folders written into the file by hand (or by an older copy).
    std::ofstream(platform::DialogFoldersPath()) << "database\t/proc\nexport\t/sys/kernel\nreplace\t/dev\n";
    for (size_t i = 0; i < 3; ++i) COMPARE_STR(StartedIn(Dialogs()[i]), WorkingDirectory());
    boxes_->Clear();
  }

  void qtsDialogIsNotLeftToStartInAPseudoFolderNextTime() {
    // The real dialog, left by the operator while it shows /proc.
    platform::QtFileDialogRunner real;
    platform::FileDialogRunner* scripted = platform::SetFileDialogRunner(&real);
    const std::string folder = guitest::NewFolder("qt");
    QTimer::singleShot(0, [] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      dialog->setDirectory(QStringLiteral("/proc"));
      dialog->reject();
    });
    platform::FileDialogRequest request;
    request.directory = folder;
    QVERIFY(!real.Run(request));
    platform::SetFileDialogRunner(scripted);
    // Where Qt would start its next dialog.
    const QFileDialog next;
    COMPARE_STR(next.directory().absolutePath().toStdString(), folder);
  }
};

}  // namespace

VARNOOK_GUI_TEST_MAIN(DialogFoldersTest)

#include "DialogFoldersTest.moc"

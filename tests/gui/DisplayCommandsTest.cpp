// The main window's record display, enlarged picture, export and replace,
// driven through its real handlers on the sample SQLite database, with the
// standard error box and the file dialogs recorded and scripted.
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QLineEdit>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "GuiTest.h"
#include "tests/support/TestSupport.h"
#include "app/PictureBox.h"
#include "base/TextCodec.h"
#include "data/Connection.h"
#include "data/Table.h"
#include "db/ConnectionStrings.h"
#include "inspect/BigGraph.h"
#include "inspect/HexDumpView.h"
#include "platform/ErrorHandler.h"
#include "platform/PictureLoader.h"
#include "platform/QtFileDialogRunner.h"
#include "tools/sample/PictureSamples.h"

using guitest::Box;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// The standard error box of a message, as the application shows it.
Box ErrorBox(const std::string& message) {
  return {platform::ErrorBoxText(message), "Varnook", platform::MB_ICONERROR};
}

// The value of one row as the sqlite3 program reads it.
std::string Stored(const std::string& db, int id) {
  const std::string out = guitest::NewFolder("readback") + "/value";
  const std::string sql = "SELECT writefile('" + out + "', picture) FROM picfiles WHERE id = " +
                          std::to_string(id);
  const std::string command = "sqlite3 '" + db + "' \"" + sql + "\" >/dev/null";
  if (std::system(command.c_str()) != 0) return "<sqlite3 failed>";
  return ReadFile(out);
}

}  // namespace

class DisplayCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void recordChangesShowPicturesAndDumps();
  void enlargedPictureLoadsTheScratchFile();
  void enlargedPictureErrorsKeepItHidden();
  void exportWritesTheContentUnderItsFormatName();
  void replaceStoresTheFileAndTheViewWaitsForTheNextRecord();
  void exportDialogIsAnOpenDialogThatAsksNothing();
  void replacingATextFieldAsksAboutAUtf8File();

 private:
  void OpenSample();
  app::TfmMain& W() { return fixture_->Window(); }
  std::vector<Box> Boxes() { return sink_->Take(); }

  std::unique_ptr<guitest::MainWindowFixture> fixture_;
  std::unique_ptr<platform::RecordingMessageBoxSink> sink_;
  std::unique_ptr<platform::ScriptedFileDialogRunner> dialogs_;
  std::string folder_;
  std::string db_;
  std::vector<samples::PictureSample> samples_ = samples::PictureSamples();
};

void DisplayCommandsTest::init() {
  sink_ = std::make_unique<platform::RecordingMessageBoxSink>();
  dialogs_ = std::make_unique<platform::ScriptedFileDialogRunner>();
  fixture_ = std::make_unique<guitest::MainWindowFixture>();
  folder_ = guitest::NewFolder("display");
  db_ = folder_ + "/sample.sqlite";
  samples::WriteSampleDatabase(db_);
  W().resize(1000, 760);
  W().show();
  QVERIFY(QTest::qWaitForWindowExposed(&W()));
}

void DisplayCommandsTest::cleanup() {
  fixture_.reset();
  dialogs_.reset();
  sink_.reset();
}

// Connects, picks the table picfiles and the field picture, as the operator
// does; the open shows the first record (BMP).
void DisplayCommandsTest::OpenSample() {
  fixture_->Connection().SetConnectionString(
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db_ + ";Mode=Share Deny None");
  fixture_->Connection().Open();
  W().FillTableList();
  W().ComboBoxTable->setEditText(QStringLiteral("picfiles"));
  W().ComboBoxTableChange();
  W().ComboBoxField->setEditText(QStringLiteral("picture"));
  W().ComboBoxFieldChange();
  QVERIFY(W().ADOTable1.Active());
}

void DisplayCommandsTest::recordChangesShowPicturesAndDumps() {
  QVERIFY(!W().TempDir.empty());
  OpenSample();
  COMPARE_STR(W().StatusText(1), "数据类型：BMP文件");
  COMPARE_STR(W().StatusText(0), "数据大小：" + std::to_string(samples_[0].bytes->size()) + "字节");
  COMPARE_STR(W().PictureFileName, W().TempDir + "/tempbefore.BMP");
  QVERIFY(ReadFile(W().PictureFileName) == *samples_[0].bytes);
  QVERIFY(W().Image->isVisible());
  QVERIFY(!W().MemoHex->isVisible());
  QCOMPARE(W().Image->Picture(), platform::LoadPicture(W().PictureFileName));
  const QImage bmp = W().Image->Picture();

  // Through JPEG and both GIFs to PCX: the loader's error in the standard
  // error box, the GIF kept.
  for (int i = 0; i < 3; ++i) W().btNextClick();
  const QImage gif = W().Image->Picture();
  QVERIFY(Boxes().empty());
  W().btNextClick();
  COMPARE_STR(W().StatusText(1), "数据类型：PCX文件");
  QCOMPARE(Boxes(), std::vector<Box>{ErrorBox("Unknown picture file extension (.PCX)")});
  QVERIFY(ReadFile(W().TempDir + "/tempbefore.PCX") == *samples_[4].bytes);
  QVERIFY(W().Image->isVisible());
  QCOMPARE(W().Image->Picture(), gif);

  // PNG: a dump, caret at the end.
  W().btNextClick();
  QVERIFY(W().MemoHex->isVisible());
  QVERIFY(!W().Image->isVisible());
  QVERIFY(guitest::ShownLines(*W().MemoHex) == guitest::DumpLines(*samples_[5].bytes));
  QCOMPARE(W().MemoHex->SelStart(), W().MemoHex->TextLength());

  // Back to the BMP: written again and shown again.
  std::remove((W().TempDir + "/tempbefore.BMP").c_str());
  W().btFirstClick();
  QVERIFY(ReadFile(W().TempDir + "/tempbefore.BMP") == *samples_[0].bytes);
  QVERIFY(W().Image->isVisible());
  QCOMPARE(W().Image->Picture(), bmp);

  // The 1 MiB record, and the JPEG that Qt refuses: its error, the BMP kept.
  W().btLastClick();
  Boxes();
  W().btPriorClick();
  COMPARE_STR(W().StatusText(0), "数据大小：1048576字节");
  QVERIFY(Boxes().empty());
  W().btLastClick();
  const auto boxes = Boxes();
  QCOMPARE(boxes.size(), std::size_t{1});
  QVERIFY(QString::fromStdString(boxes[0].text).contains(QString::fromStdString(W().TempDir)));
  QVERIFY(W().Image->isVisible());
  QCOMPARE(W().Image->Picture(), bmp);
}

void DisplayCommandsTest::enlargedPictureLoadsTheScratchFile() {
  OpenSample();
  W().btNextClick();  // JPEG, 128 x 80
  bool shown = false;
  QTimer::singleShot(0, W().BigGraph, [&] {
    QVERIFY(QTest::qWaitForWindowExposed(W().BigGraph));
    QCoreApplication::processEvents();
    shown = W().BigGraph->isVisible();
    QCOMPARE(W().BigGraph->windowTitle(), QStringLiteral("大图"));
    QCOMPARE(W().BigGraph->ImageBig()->size(), QSize(128, 80));
    QCOMPARE(W().BigGraph->frameGeometry().topLeft(), QPoint(2, 2));
    W().BigGraph->close();
  });
  // A click on the picture, as the operator makes it.
  QTest::mouseClick(W().Image, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QVERIFY(shown);
  QVERIFY(!W().BigGraph->isVisible());
  QVERIFY(Boxes().empty());
}

void DisplayCommandsTest::enlargedPictureErrorsKeepItHidden() {
  // The click handler runs guarded, as the picture's click signal runs it.
  auto click = [this] { platform::RunGuarded([this] { W().ImageClick(); }); };

  // Before any picture was shown: no name, so no extension.
  QVERIFY(W().PictureFileName.empty());
  click();
  QCOMPARE(Boxes(), std::vector<Box>{ErrorBox("Unknown picture file extension (.)")});
  QVERIFY(!W().BigGraph->isVisible());

  OpenSample();  // BMP
  const QImage before = W().BigGraph->ImageBig()->pixmap().toImage();
  for (int i = 0; i < 4; ++i) W().btNextClick();  // to PCX
  Boxes();
  click();
  QCOMPARE(Boxes(), std::vector<Box>{ErrorBox("Unknown picture file extension (.PCX)")});
  QVERIFY(!W().BigGraph->isVisible());

  // The scratch file deleted from outside: the file-open error naming it.
  W().btFirstClick();
  QCOMPARE(::unlink(W().PictureFileName.c_str()), 0);
  click();
  const auto boxes = Boxes();
  QCOMPARE(boxes.size(), std::size_t{1});
  QVERIFY(QString::fromStdString(boxes[0].text).startsWith(QStringLiteral("无法打开文件")));
  QVERIFY(QString::fromStdString(boxes[0].text).contains(QString::fromStdString(W().PictureFileName)));
  QVERIFY(!W().BigGraph->isVisible());
  QCOMPARE(W().BigGraph->ImageBig()->pixmap().toImage(), before);
}

void DisplayCommandsTest::exportWritesTheContentUnderItsFormatName() {
  const std::string out = guitest::NewFolder("export");
  // Before any table is open the dialog still shows; the look-up then fails
  // and nothing is written.
  dialogs_->Answer(out + "/early");
  platform::RunGuarded([this] { W().N3Click(); });
  QCOMPARE(Boxes(), std::vector<Box>{ErrorBox("ADOTable1: Field '' not found")});
  QCOMPARE(dialogs_->Requests().size(), std::size_t{1});
  const platform::FileDialogRequest& request = dialogs_->Requests()[0];
  QCOMPARE(request.kind, platform::FileDialogKind::Open);
  COMPARE_STR(request.title, "导出为文件");
  COMPARE_STR(request.fileName, "");
  QVERIFY(!request.filter.empty());
  COMPARE_STR(request.filter[0].mask, "*.*");
  QVERIFY(std::filesystem::is_empty(out));

  OpenSample();
  W().btNextClick();  // JPEG
  dialogs_->Answer(out + "/photo.jpg");
  W().N3Click();
  QVERIFY(ReadFile(out + "/photo.jpg.JPEG") == *samples_[1].bytes);
  // Exported again over the same name: replaced without a question.
  WriteFile(out + "/photo.jpg.Other", "old");
  for (int i = 0; i < 13; ++i) W().btNextClick();  // to "Other", past the PCX
  COMPARE_STR(W().StatusText(1), "数据类型：Other文件");
  QCOMPARE(Boxes(), std::vector<Box>{ErrorBox("Unknown picture file extension (.PCX)")});
  const std::string picture = W().PictureFileName;
  dialogs_->Answer(out + "/photo.jpg");
  W().N3Click();
  QVERIFY(ReadFile(out + "/photo.jpg.Other") == *samples_[14].bytes);
  // A cancel does nothing; nothing was shown, the record did not move and
  // the scratch name was left alone.
  dialogs_->Cancel();
  W().N3Click();
  QVERIFY(Boxes().empty());
  QCOMPARE(W().ADOTable1.CurrentRow(), std::size_t{14});
  COMPARE_STR(W().PictureFileName, picture);
  QCOMPARE(std::distance(std::filesystem::directory_iterator(out), {}), 2);
}

void DisplayCommandsTest::replaceStoresTheFileAndTheViewWaitsForTheNextRecord() {
  OpenSample();
  for (int i = 0; i < 5; ++i) W().btNextClick();  // PNG, a dump
  Boxes();
  const auto before = guitest::ShownLines(*W().MemoHex);
  const std::string status0 = W().StatusText(0), status1 = W().StatusText(1);
  const std::string file = guitest::NewFolder("replace") + "/sound.wav";
  std::string bytes = "RIFI not a picture";
  bytes.append(3u << 20, '\x7F');
  WriteFile(file, bytes);

  dialogs_->Answer(file);
  platform::RunGuarded([this] { W().btsReplaceClick(); });
  QVERIFY(Boxes().empty());
  const platform::FileDialogRequest& request = dialogs_->Requests().back();
  QCOMPARE(request.kind, platform::FileDialogKind::OpenPicture);
  COMPARE_STR(request.title, "用于替换的文件");
  COMPARE_STR(request.fileName, "");
  QVERIFY(std::any_of(request.filter.begin(), request.filter.end(),
                      [](const platform::FileFilter& f) { return f.mask == "*.*"; }));
  QVERIFY(std::any_of(request.filter.begin(), request.filter.end(),
                      [](const platform::FileFilter& f) { return f.mask.find("*.bmp") != std::string::npos; }));

  QVERIFY(Stored(db_, 6) == bytes);
  // The view still shows the old record.
  W().MemoHex->viewport()->repaint();
  QVERIFY(guitest::ShownLines(*W().MemoHex) == before);
  COMPARE_STR(W().StatusText(0), status0);
  COMPARE_STR(W().StatusText(1), status1);
  // The next record change shows the new content.
  W().btNextClick();
  W().btPriorClick();
  COMPARE_STR(W().StatusText(1), "数据类型：Wave文件");
  COMPARE_STR(W().StatusText(0), "数据大小：" + std::to_string(bytes.size()) + "字节");
  QVERIFY(guitest::ShownLines(*W().MemoHex) == guitest::DumpLines(bytes));

  // Cancelled: nothing happens.
  dialogs_->Cancel();
  W().btsReplaceClick();
  QVERIFY(Boxes().empty());
  QCOMPARE(W().ADOTable1.GetState(), data::Table::State::Browse);
}

// The real dialog, once: an open dialog that takes a name that does not
// exist yet, and one that does without asking before it is replaced.
void DisplayCommandsTest::exportDialogIsAnOpenDialogThatAsksNothing() {
  const std::string out = guitest::NewFolder("realdialog");
  WriteFile(out + "/exists", "x");
  platform::QtFileDialogRunner runner;
  platform::FileDialogRequest request;
  request.kind = platform::FileDialogKind::Open;
  request.title = "导出为文件";
  request.filter = platform::ParseFilter("所有文件 (*.*)|*.*|BMP 图片|*.bmp");
  for (const char* name : {"new-name", "exists"}) {
    bool checked = false, asked = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("导出为文件"));
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
      QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
      QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
      QCOMPARE(dialog->nameFilters().value(0), QStringLiteral("所有文件 (*.*) (*)"));
      dialog->setDirectory(QString::fromStdString(out));
      dialog->selectFile(QString::fromLatin1(name));
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(edit);
      edit->setText(QString::fromLatin1(name));
      checked = true;
      // A question before replacing would show a box: close it and fail.
      QTimer::singleShot(500, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          asked = true;
          box->reject();
        }
      });
      QTest::keyClick(edit, Qt::Key_Return);
    });
    const auto chosen = runner.Run(request);
    QVERIFY(checked);
    QVERIFY(!asked);
    QVERIFY(chosen.has_value());
    COMPARE_STR(*chosen, out + "/" + name);
    // No question box was left open.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }
}

// A memo field reads the file as GB18030. A UTF-8 text that also reads as
// GB18030 would be stored as other characters: the window asks first. One
// that does not is refused with the advice how to convert it.
void DisplayCommandsTest::replacingATextFieldAsksAboutAUtf8File() {
  // A Jet 4 file, whose memo fields hold any character.
  const std::string copy = folder_ + "/test2V2000.mdb";
  std::filesystem::copy_file(std::string(VARNOOK_TESTDATA) + "/access/test2V2000.mdb", copy,
                             std::filesystem::copy_options::overwrite_existing);
  fixture_->Connection().SetConnectionString(db::JetConnectionString(copy));
  fixture_->Connection().Open();
  W().FillTableList();
  W().ComboBoxTable->setEditText(QStringLiteral("MSP_PROJECTS"));
  W().ComboBoxTableChange();
  W().ComboBoxField->setEditText(QStringLiteral("PROJ_PROP_AUTHOR"));
  W().ComboBoxFieldChange();
  QVERIFY(W().ADOTable1.Active());
  COMPARE_STR(W().BinaryFieldName, "PROJ_PROP_AUTHOR");
  Boxes();
  // What the file holds afterwards, read by a table of its own.
  auto stored = [&] {
    data::Connection reader;
    reader.SetConnectionString(db::JetConnectionString(copy));
    data::Table table(&reader);
    table.SetTableName("MSP_PROJECTS");
    table.Open();
    return table.FieldByName("PROJ_PROP_AUTHOR").DisplayText();
  };
  const std::string original = stored();
  const std::string misread = base::AnsiToUtf8("中文");
  const std::string file = folder_ + "/memo.txt";
  // The question: caption 提示, the question icon, and what the file looks like.
  auto isTheQuestion = [](const std::vector<Box>& boxes) {
    return boxes.size() == 1 && boxes[0].caption == "提示" && boxes[0].flags == platform::MB_ICONQUESTION &&
           boxes[0].text.find("UTF-8") != std::string::npos;
  };

  WriteFile(file, "中文");  // UTF-8; as GB18030 it reads 涓枃
  sink_->Answer(false);
  dialogs_->Answer(file);
  platform::RunGuarded([this] { W().btsReplaceClick(); });
  QVERIFY(isTheQuestion(Boxes()));
  COMPARE_STR(stored(), original);
  sink_->Answer(true);
  dialogs_->Answer(file);
  platform::RunGuarded([this] { W().btsReplaceClick(); });
  QVERIFY(isTheQuestion(Boxes()));
  COMPARE_STR(stored(), misread);

  // Not GB18030 at all: refused, saying what to do; nothing asked.
  WriteFile(file, "中");
  dialogs_->Answer(file);
  platform::RunGuarded([this] { W().btsReplaceClick(); });
  const std::vector<Box> refusal = Boxes();
  QCOMPARE(refusal.size(), size_t{1});
  QVERIFY2(refusal[0].text.find("iconv -f UTF-8 -t GB18030") != std::string::npos, refusal[0].text.c_str());
  QCOMPARE(refusal[0].flags, platform::MB_ICONERROR);
  COMPARE_STR(stored(), misread);

  // ASCII and GB18030 files are stored without a question.
  for (const std::string& text : {std::string("plain text"), std::string("中文 GB18030")}) {
    WriteFile(file, base::Utf8ToAnsi(text));
    dialogs_->Answer(file);
    platform::RunGuarded([this] { W().btsReplaceClick(); });
    QVERIFY(Boxes().empty());
    COMPARE_STR(stored(), text);
  }
}

VARNOOK_GUI_TEST_MAIN(DisplayCommandsTest)
#include "DisplayCommandsTest.moc"

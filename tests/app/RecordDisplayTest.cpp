// The current record's display, driven through real table cursor calls on
// the sample SQLite database and on a copy of the nwind Access file, with
// real widgets under the offscreen platform.
#include "app/RecordDisplay.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TransferTestSupport.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/Table.h"
#include "inspect/ContentFormat.h"
#include "inspect/HexDump.h"
#include "inspect/HexDumpView.h"
#include "platform/MessageBox.h"
#include "platform/PictureLoader.h"
#include "tools/sample/PictureSamples.h"
#include "transfer/FieldTransfer.h"

namespace {

using app::RecordDisplay;

// Builds the expected text with the same line builder the inspect library offers, so comparisons
// with Shown() check which bytes are displayed, not the layout of a line.
std::vector<std::string> Dump(std::string_view bytes) {
  std::vector<std::string> lines;
  inspect::BuildHexDumpLines(bytes, bytes.size(), [&](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

// Reads the lines back from the view itself, so a test sees what the widget holds at that moment,
// also while it is hidden.
std::vector<std::string> Shown(const inspect::HexDumpView& view) {
  std::vector<std::string> lines;
  for (std::uint64_t i = 0; i < view.LineCount(); ++i) lines.push_back(view.LineText(i));
  return lines;
}

using testsupport::ReadFile;

// Uses lstat, so a symbolic link counts as present even when its target is missing. A failing call
// counts as absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The main window's parts the display writes to, and what it reported.
struct Window {
  QWidget panel;  // Panel4
  QLabel* image;
  inspect::HexDumpView* memo;
  QString status[2] = {QStringLiteral("字段大小："), QStringLiteral("内容格式：")};
  std::vector<std::string> errors;
  platform::RecordingMessageBoxSink boxes;

  // The display gets pointers to these three strings, so a test can change one while the table is
  // open, and the next record change sees it.
  std::string binaryFieldName = "picture";
  std::string tempDir;
  std::string pictureFileName;

  // Declared before the table, which holds its address, so that it is destroyed after the table.
  data::Connection connection;
  data::Table table{&connection};
  std::unique_ptr<RecordDisplay> display;

  // The default limit is 16 << 20 = 16777216 bytes, so even the 1 MiB sample (1048576 bytes) stays
  // below it and its dump does not depend on the table's value. The borrowing test passes a much
  // lower limit.
  explicit Window(const std::string& temp, std::uint64_t copyLimit = std::uint64_t{16} << 20)
      : tempDir(temp) {
    panel.resize(420, 520);
    // The panel owns both child widgets. As the first member it is destroyed last, so they outlive
    // the display that points to them.
    image = new QLabel(&panel);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    memo = new inspect::HexDumpView(&panel);
    memo->setGeometry(0, 0, 400, 520);
    RecordDisplay::Parts parts;
    parts.table = &table;
    parts.binaryFieldName = &binaryFieldName;
    parts.tempDir = &tempDir;
    parts.pictureFileName = &pictureFileName;
    parts.setStatusText = [this](int i, const QString& text) { status[i] = text; };
    parts.image = image;
    parts.setPicture = [this](const QImage& picture) {
      image->setPixmap(QPixmap::fromImage(picture));
    };
    parts.memoHex = memo;
    // Goes through the platform call so that the sink in `boxes` records the box instead of a
    // dialog blocking the test.
    parts.messageBox = [](const std::string& text, const std::string& caption, unsigned flags) {
      platform::ShowMessageBox(text, caption, flags);
    };
    // Collects only failures the display reports itself, such as a picture that cannot be decoded.
    // An unknown field or a scratch file that cannot be written leaves the cursor call as an
    // exception, which tests catch with ErrorOf().
    parts.showException = [this](const base::Exception& e) { errors.push_back(e.Message()); };
    parts.copyLimit = copyLimit;
    display = std::make_unique<RecordDisplay>(std::move(parts));
    // The display runs inside the cursor call: after Open(), Next() or MoveTo() returns, the tests
    // check the result at once, without waiting for events.
    table.SetAfterScroll([this] { display->AfterScroll(); });
    // A child widget reports isVisible() only when its parent is shown, so the visibility checks
    // depend on this.
    panel.show();
  }
  ~Window() {
    // The callback uses the display, so it is removed first; the table is destroyed later and must
    // not call into a display that is gone.
    table.SetAfterScroll(nullptr);
    display.reset();
  }

  // Opening lands on the first record and so already displays it. An exception from that display
  // comes out of here with the table left open.
  void Open(const std::string& path, const std::string& tableName) {
    connection.SetConnectionString(transfer_test::JetConnectionString(path));
    table.SetTableName(tableName);
    table.Open();
  }

  QImage Picture() const { return image->pixmap().toImage(); }
};

template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const base::Exception& e) {
    return e.Message();
  }
  return "<none>";
}

}  // namespace

class RecordDisplayTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void walkShowsEveryFormatAsThePartOrders();
  void pictureDumpPictureWritesTheScratchFileAfresh();
  void noFieldChosenShowsTheMessageAndChangesNothing();
  void unknownFieldFailsBeforeTheStatusChanges();
  void emptyTempDirWritesNothing();
  void unwritableScratchFileKeepsTheViews();
  void plantedLinkIsReplacedNotFollowed();
  void fieldThatIsNoLargeObjectIsDumpedAsText();
  void dumpLetsGoOfTheTableValueAndKeepsItOnReplace();
  void nwindPhotosAreOleWrappedAndDumped();

 private:
  std::unique_ptr<QTemporaryDir> work_;
  std::string db_;
  std::string temp_;
  // The index of a sample is also its record position in the picfiles table, counted from 0:
  // MoveTo(5) shows samples_[5].
  std::vector<samples::PictureSample> samples_ = samples::PictureSamples();
};

// Qt Test runs this before each test function. Replacing the QTemporaryDir deletes the previous
// folder, so no test sees another's scratch files or database changes.
void RecordDisplayTest::init() {
  work_ = std::make_unique<QTemporaryDir>();
  QVERIFY(work_->isValid());
  db_ = work_->filePath("sample.sqlite").toStdString();
  samples::WriteSampleDatabase(db_);
  // Ends with a slash, and the display adds another, giving "private//tempbefore.BMP". The file
  // system ignores the doubled slash, but the tests that compare pictureFileName as a string must
  // spell it the same way.
  temp_ = work_->filePath("private").toStdString() + "/";
  std::filesystem::create_directory(temp_);
}

void RecordDisplayTest::walkShowsEveryFormatAsThePartOrders() {
  Window w(temp_);
  w.Open(db_, "picfiles");  // lands on the first record: BMP
  QImage lastPicture;
  for (size_t row = 0; row < samples_.size(); ++row) {
    const auto& s = samples_[row];
    QTest::qWait(0);
    const QString where = QString::fromStdString(s.name);
    if (row > 0) w.table.Next();
    const std::string name(inspect::FormatNames[s.format]);
    // A null value is expected to look like an empty one: size 0 and a dump of no bytes.
    const std::string bytes = s.bytes.value_or("");
    QCOMPARE(w.status[1], QString::fromStdString("数据类型：" + name + "文件"));
    QCOMPARE(w.status[0], QString::fromStdString("数据大小：" + std::to_string(bytes.size()) + "字节"));
    QVERIFY(w.boxes.Boxes().empty());

    // Only some recognised formats are shown as pictures; PNG, for one, gets its name in the
    // status but is dumped.
    if (inspect::TakesPicturePath(static_cast<inspect::ContentFormat>(s.format))) {
      const std::string scratch = temp_ + "/tempbefore." + name;
      QCOMPARE(w.pictureFileName, scratch);
      QVERIFY2(ReadFile(scratch) == bytes, qPrintable(where));
      QVERIFY2(w.image->isVisible(), qPrintable(where));
      QVERIFY(!w.memo->isVisible());
      QCOMPARE(w.image->geometry(), w.panel.contentsRect());
      if (s.decodes) {
        QVERIFY2(w.errors.empty(), qPrintable(where));
        // Carried from row to row: rows that fail to decode or are dumped must leave this last
        // good picture in the label.
        lastPicture = platform::LoadPicture(scratch);
        QCOMPARE(w.Picture(), lastPicture);
      } else {
        // Exactly one report per failed picture. The list is emptied below so that the next row
        // counts only its own errors.
        QCOMPARE(w.errors.size(), std::size_t{1});
        if (s.name == "PCX") {
          QCOMPARE(w.errors[0], std::string("Unknown picture file extension (.PCX)"));
        } else {
          QVERIFY2(w.errors[0].find(scratch) != std::string::npos, w.errors[0].c_str());
        }
        // The previous picture stays.
        QCOMPARE(w.Picture(), lastPicture);
        w.errors.clear();
      }
    } else {
      QVERIFY2(w.errors.empty(), qPrintable(where));
      QVERIFY(w.memo->isVisible());
      QVERIFY(!w.image->isVisible());
      QVERIFY2(Shown(*w.memo) == Dump(bytes), qPrintable(where));
      // Filling the dump leaves the caret at the end of the text.
      QCOMPARE(w.memo->SelStart(), w.memo->TextLength());
      // The hidden picture is kept.
      QCOMPARE(w.Picture(), lastPicture);
    }
  }
  // The edge cases spelled out.
  w.table.MoveTo(15);  // empty
  QCOMPARE(w.status[1], QStringLiteral("数据类型：Other文件"));
  QCOMPARE(w.status[0], QStringLiteral("数据大小：0字节"));
  // Empty content still yields one line: the offset 000000 followed by 49 blanks, with no byte
  // columns filled.
  QCOMPARE(Shown(*w.memo), std::vector<std::string>{"000000" + std::string(49, ' ')});
  w.table.MoveTo(16);  // null
  QCOMPARE(w.status[0], QStringLiteral("数据大小：0字节"));
  QCOMPARE(w.memo->LineCount(), std::uint64_t{1});
  w.table.MoveTo(17);  // 1 MiB
  QCOMPARE(w.status[0], QStringLiteral("数据大小：1048576字节"));
  // Both GIF variants share one scratch file.
  w.table.MoveTo(2);
  // The scratch name depends on the format alone, so record 3 has to overwrite what record 2
  // wrote.
  w.table.MoveTo(3);
  QCOMPARE(w.pictureFileName, temp_ + "/tempbefore.GIF");
  QCOMPARE(ReadFile(w.pictureFileName), *samples_[3].bytes);
}

void RecordDisplayTest::pictureDumpPictureWritesTheScratchFileAfresh() {
  Window w(temp_);
  w.Open(db_, "picfiles");
  const std::string scratch = temp_ + "/tempbefore.BMP";
  QCOMPARE(ReadFile(scratch), *samples_[0].bytes);
  const QImage picture = w.Picture();
  QVERIFY(!picture.isNull());
  // With the file gone, returning to record 0 can only pass if the display writes it again instead
  // of relying on the earlier visit.
  std::remove(scratch.c_str());
  w.table.MoveTo(5);  // PNG: a dump
  QVERIFY(w.memo->isVisible());
  QCOMPARE(w.Picture(), picture);  // hidden, kept
  w.table.MoveTo(0);
  QCOMPARE(ReadFile(scratch), *samples_[0].bytes);
  QVERIFY(w.image->isVisible());
  QVERIFY(!w.memo->isVisible());
  QCOMPARE(w.Picture(), picture);
  QVERIFY(w.errors.empty());
  // The memo kept its lines while hidden.
  QCOMPARE(Shown(*w.memo), Dump(*samples_[5].bytes));
}

void RecordDisplayTest::noFieldChosenShowsTheMessageAndChangesNothing() {
  Window w(temp_);
  w.Open(db_, "picfiles");
  w.table.MoveTo(5);
  const auto lines = Shown(*w.memo);
  const QString size = w.status[0], format = w.status[1];
  w.binaryFieldName.clear();
  w.boxes.Clear();
  // Each move triggers one display attempt, hence two identical boxes. The pair ends on record 5
  // again, with the status texts as they were.
  w.table.Next();
  w.table.Prior();
  const platform::RecordingMessageBoxSink::Box box{"没有指定要显示的二进制字段！", "提示",
                                                   platform::MB_ICONERROR};
  QCOMPARE(w.boxes.Boxes().size(), std::size_t{2});
  QVERIFY(w.boxes.Boxes()[0] == box);
  QVERIFY(w.boxes.Boxes()[1] == box);
  QCOMPARE(w.status[0], size);
  QCOMPARE(w.status[1], format);
  QVERIFY(w.memo->isVisible());
  QVERIFY(w.errors.empty());
}

void RecordDisplayTest::unknownFieldFailsBeforeTheStatusChanges() {
  Window w(temp_);
  w.binaryFieldName = "nosuch";
  // The display looks the field up before it writes any status text, so the captions set at
  // construction survive. The failure comes after the table has opened, which is why it is still
  // active.
  const std::string error = ErrorOf([&] { w.Open(db_, "picfiles"); });
  QCOMPARE(error, std::string("ADOTable1: Field 'nosuch' not found"));
  QCOMPARE(w.status[0], QStringLiteral("字段大小："));
  QCOMPARE(w.status[1], QStringLiteral("内容格式："));
  QVERIFY(w.pictureFileName.empty());
  QVERIFY(w.table.Active());
}

void RecordDisplayTest::emptyTempDirWritesNothing() {
  Window w("");
  w.pictureFileName = temp_ + "/tempbefore.GIF";  // named by an earlier display
  const QString cwd = QDir::currentPath();
  // Joining an empty folder with the file name could give a path in the root or, without the
  // slash, in the working directory. Moving to the work folder lets both places be checked.
  QDir::setCurrent(work_->path());
  const std::string error = ErrorOf([&] { w.Open(db_, "picfiles"); });
  // Restored before the checks, because a failing QVERIFY returns from the function at once and
  // would leave later tests in a folder that is deleted.
  QDir::setCurrent(cwd);
  QVERIFY2(error.find("临时文件夹") != std::string::npos, error.c_str());
  // The status is set before the scratch file is attempted, so it names the new record's format
  // even though no picture follows.
  QCOMPARE(w.status[1], QStringLiteral("数据类型：BMP文件"));
  QCOMPARE(w.pictureFileName, temp_ + "/tempbefore.GIF");
  QVERIFY(!Exists("/tempbefore.BMP"));
  QVERIFY(!Exists(work_->filePath("tempbefore.BMP").toStdString()));
  QVERIFY(!w.image->isVisible() || w.image->pixmap().isNull());
  // The dump path needs no scratch file.
  w.table.MoveTo(5);
  QVERIFY(w.memo->isVisible());
  QCOMPARE(Shown(*w.memo), Dump(*samples_[5].bytes));
}

void RecordDisplayTest::unwritableScratchFileKeepsTheViews() {
  Window w(temp_ + "gone/");
  // Record 0 is a BMP, and displaying it during Open() would already throw for the missing folder.
  // Without a field name, opening only shows the message box.
  w.binaryFieldName.clear();
  w.Open(db_, "picfiles");
  w.binaryFieldName = "picture";
  w.table.MoveTo(5);  // a dump first
  const auto lines = Shown(*w.memo);
  const std::string error = ErrorOf([&] { w.table.MoveTo(0); });
  QVERIFY2(error.find(temp_ + "gone/") != std::string::npos, error.c_str());
  QCOMPARE(w.status[1], QStringLiteral("数据类型：BMP文件"));
  // Unlike the empty folder case, the name is stored before the write fails, so it points to a
  // file that does not exist.
  QCOMPARE(w.pictureFileName, temp_ + "gone//tempbefore.BMP");
  QVERIFY(w.memo->isVisible());
  QCOMPARE(Shown(*w.memo), lines);
}

void RecordDisplayTest::plantedLinkIsReplacedNotFollowed() {
  const std::string outside = work_->filePath("outside").toStdString();
  { std::ofstream(outside) << "keep me"; }
  // The link sits exactly where the JPEG record's scratch file goes. Writing through it would
  // overwrite "keep me".
  QCOMPARE(::symlink(outside.c_str(), (temp_ + "tempbefore.JPEG").c_str()), 0);
  Window w(temp_);
  w.binaryFieldName.clear();
  w.Open(db_, "picfiles");
  w.binaryFieldName = "picture";
  w.table.MoveTo(1);
  QCOMPARE(ReadFile(outside), std::string("keep me"));
  struct stat st {};
  QCOMPARE(::lstat((temp_ + "tempbefore.JPEG").c_str(), &st), 0);
  // lstat describes the entry itself, so this proves that the link was replaced by a regular file.
  QVERIFY(S_ISREG(st.st_mode));
  QCOMPARE(ReadFile(temp_ + "tempbefore.JPEG"), *samples_[1].bytes);
  QVERIFY(w.errors.empty());
}

void RecordDisplayTest::fieldThatIsNoLargeObjectIsDumpedAsText() {
  Window w(temp_);
  // The first record's name is the text "BMP", 3 bytes. Format detection goes by those bytes, but
  // the picture path also requires a large object field, so the text is dumped and no scratch file
  // is named.
  w.binaryFieldName = "name";
  w.Open(db_, "picfiles");  // "BMP": a picture signature, yet a text
  QCOMPARE(w.status[1], QStringLiteral("数据类型：BMP文件"));
  QCOMPARE(w.status[0], QStringLiteral("数据大小：3字节"));
  QVERIFY(w.memo->isVisible());
  QCOMPARE(Shown(*w.memo), Dump("BMP"));
  QVERIFY(w.pictureFileName.empty());
  // A number is dumped as its decimal text: the last record's id 19 becomes the two bytes "19".
  w.binaryFieldName = "id";
  w.table.Last();
  QCOMPARE(w.status[0], QStringLiteral("数据大小：2字节"));
  QCOMPARE(Shown(*w.memo), Dump("19"));
  QVERIFY(w.errors.empty());
}

void RecordDisplayTest::dumpLetsGoOfTheTableValueAndKeepsItOnReplace() {
  // Contents above 1000 bytes are shown from the table's copy.
  Window w(temp_, 1000);
  w.Open(db_, "picfiles");
  w.table.MoveTo(14);  // "Other", 4 bytes: copied
  QVERIFY(!w.display->DumpBorrowsTableValue());
  w.table.MoveTo(17);  // 1 MiB: borrowed
  QVERIFY(w.display->DumpBorrowsTableValue());
  const auto before = Shown(*w.memo);
  QCOMPARE(before, Dump(*samples_[17].bytes));

  // A picture record lets go of it; the hidden dump is refilled before it
  // is shown again.
  w.table.MoveTo(0);
  QVERIFY(!w.display->DumpBorrowsTableValue());
  // A borrowed dump is emptied when it is hidden, since its bytes belong to the table. A copied
  // dump keeps its lines, as the picture, dump, picture test shows.
  QCOMPARE(w.memo->LineCount(), std::uint64_t{0});
  w.table.MoveTo(17);
  QCOMPARE(Shown(*w.memo), before);

  // Closing the table releases its copy: the dump lets go first.
  w.table.Close();
  QVERIFY(!w.display->DumpBorrowsTableValue());
  QCOMPARE(w.memo->LineCount(), std::uint64_t{0});
  // Forces an immediate paint, so a view still reading the released value would do so here and not
  // at some later event.
  w.memo->viewport()->repaint();

  // A replace: the dump keeps the old content until the record changes.
  w.table.Open();
  w.table.MoveTo(17);
  QVERIFY(w.display->DumpBorrowsTableValue());
  const std::string file = work_->filePath("new.bin").toStdString();
  { std::ofstream(file, std::ios::binary) << "RIFI new content"; }
  // Has to come before the replace: it gives the dump its own copy of the content while the
  // table's old value still exists.
  w.display->KeepShownContent();
  QVERIFY(!w.display->DumpBorrowsTableValue());
  transfer::ReplaceFieldFromFile(w.table, "picture", file);
  w.memo->viewport()->repaint();
  QCOMPARE(Shown(*w.memo), before);
  QCOMPARE(w.status[0], QStringLiteral("数据大小：1048576字节"));
  // The replace alone does not redisplay the record. Leaving and returning does, and the size
  // falls from 1048576 to the 16 bytes of "RIFI new content".
  w.table.Next();
  w.table.Prior();
  QCOMPARE(w.status[1], QStringLiteral("数据类型：Wave文件"));
  QCOMPARE(w.status[0], QStringLiteral("数据大小：16字节"));
  QCOMPARE(Shown(*w.memo), Dump("RIFI new content"));
}

void RecordDisplayTest::nwindPhotosAreOleWrappedAndDumped() {
  transfer_test::ScratchDir dir;
  const std::string mdb = transfer_test::CopyAccessFile("nwind.mdb", dir);
  // Exports the column apart from the table cursor, as the reference for the bytes. Row n of the
  // export is compared with record n, so both must run in the same order.
  const auto photos = transfer_test::MdbExportColumn(mdb, "Employees", "Photo");
  QCOMPARE(photos.size(), std::size_t{9});
  Window w(temp_);
  w.binaryFieldName = "Photo";
  w.Open(mdb, "Employees");
  for (size_t row = 0; row < photos.size(); ++row) {
    if (row > 0) w.table.Next();
    QVERIFY(photos[row].has_value());
    const std::string& bytes = *photos[row];
    // The stored value begins with 0x15 from its wrapper and not with a picture signature, so the
    // format is Other and the photo is dumped.
    QCOMPARE(static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(0x15));
    QCOMPARE(w.status[1], QStringLiteral("数据类型：Other文件"));
    QCOMPARE(w.status[0], QString::fromStdString("数据大小：" + std::to_string(bytes.size()) + "字节"));
    QVERIFY(w.memo->isVisible());
    QVERIFY(!w.image->isVisible());
    QVERIFY(Shown(*w.memo) == Dump(bytes));
  }
  QVERIFY(w.errors.empty());
  QVERIFY(w.boxes.Boxes().empty());
  // Still empty after all nine records, so none of them took the picture path.
  QVERIFY(w.pictureFileName.empty());
}

QTEST_MAIN(RecordDisplayTest)
#include "RecordDisplayTest.moc"

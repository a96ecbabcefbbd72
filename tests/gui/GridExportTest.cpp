// The grid export command of the main window (btExecl) end to end: the
// real window over a SQLite database the test writes, the save dialog
// scripted (and once the real one), the boxes recorded, the saved workbooks
// read back by xlrd and openpyxl (Debian's python3), and the progress dialog
// driven while the walk runs.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "GuiTest.h"
#include "app/GridExportCommand.h"
#include "app/GridExportProgress.h"
#include "app/RepeatedBoxFilter.h"
#include "automation/Registry.h"
#include "automation/WorkbookFile.h"
#include "db/ConnectionStrings.h"
#include "inspect/HexDumpView.h"
#include "platform/ErrorHandler.h"
#include "platform/QtFileDialogRunner.h"
#include "tests/data/SqliteTestDb.h"

using guitest::Box;

namespace {

const Box kFinished{"导出为Execl表结束!", "提示", 0x40};
const Box kNoFileName{"导出的文件名不能为空！", "提示", 0x10};
const Box kStartFailed{"启动 Excel 出错, 可能是没有安装Excel.", "提示", 0x10};
const Box kNoField{"没有指定要显示的二进制字段！", "提示", 0x10};

// The rows of the table goods, as the test writes them (null: NULL).
struct Goods {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> note;
  std::optional<std::string> pic;
};

std::vector<Goods> GoodsRows() {
  return {
      {"1", "螺丝钉", "M3 × 8 不锈钢", std::string("plain\0tail", 10)},
      {"2", "垫圈", std::nullopt, std::string()},
      {"3", "Umsätze", "含\"引号\", 逗号", std::nullopt},
      {"4", std::nullopt, std::string(120, 'w'), std::string("xyz")},
      {"5", "最后一行", "end", std::string("ab")},
  };
}

// The text a cell of the workbook holds for a value: up to its first zero
// byte; an empty text leaves the cell blank.
std::optional<std::string> CellText(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string text = value->substr(0, value->find('\0'));
  if (text.empty()) return std::nullopt;
  return text;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string CellLine(int row, int column, const std::optional<std::string>& text, const std::string& fontName,
                     int fontSize, bool title) {
  return "cell " + std::to_string(row) + " " + std::to_string(column) + " text=" +
         (text ? JsonText(*text) : std::string("null")) + " font=" + fontName + "|" + std::to_string(fontSize) +
         ".0|-- fill=" + (title ? "C0C0C0/auto" : "none");
}

// What an independent reader finds in a workbook: xlrd (formatting_info)
// for .xls, openpyxl for .xlsx, through the shared dump script.
std::vector<std::string> ReadBack(const std::string& path) {
  QProcess python;
  python.setProcessChannelMode(QProcess::MergedChannels);
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(VARNOOK_SOURCE_DIR "/tests/automation/dump_workbook.py"), QString::fromStdString(path)});
  if (!python.waitForFinished(60000)) return {"python3 did not finish"};
  std::vector<std::string> lines;
  std::istringstream in(python.readAll().toStdString());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) lines.insert(lines.begin(), "failed");
  return lines;
}

// Lines joined, so that a failed comparison shows them.
QString Joined(const std::vector<std::string>& lines) {
  QString out;
  for (const std::string& line : lines) out += QString::fromStdString(line) + QLatin1Char('\n');
  return out;
}

std::string FileHead(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Calls `step` on every turn of the event loop the export lets through,
// until it returns true.
class WhileExporting {
 public:
  explicit WhileExporting(std::function<bool(QProgressDialog&)> step) : step_(std::move(step)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible() || done_) return;
      ++turns_;
      done_ = step_(*dialog);
    });
    timer_.start(0);
  }
  bool Done() const { return done_; }
  int Turns() const { return turns_; }

 private:
  std::function<bool(QProgressDialog&)> step_;
  QTimer timer_;
  bool done_ = false;
  int turns_ = 0;
};

}  // namespace

class GridExportTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void exportWritesTheGridAsShown_data();
  void exportWritesTheGridAsShown();
  void realSaveDialogReplacesWithoutAsking();
  void noFileNameReportsAndExportsNothing_data();
  void noFileNameReportsAndExportsNothing();
  void closedTableDoesNothing();
  void startFailureLeavesTheTableWhereItWas();
  void errorAfterTheStartReachesTheErrorBox();
  void cancelInTheProgressDialogKeepsTheRecordReached();
  void closeRequestWaitsUntilTheExportEnds();
  void displayBoxesOfTheWalkAreShownOnce();
  void describeGridTakesTheColumnsAsShown();
  void progressNeverComesUpOverAnOpenBox();

 private:
  app::TfmMain& W() { return fixture_->Window(); }
  std::vector<Box> Boxes() { return sink_->Take(); }
  void Open(const char* table, const char* field);
  std::vector<std::string> Workbooks() const;

  std::unique_ptr<platform::RecordingMessageBoxSink> sink_;
  std::unique_ptr<platform::ScriptedFileDialogRunner> dialogs_;
  std::unique_ptr<guitest::MainWindowFixture> fixture_;
  std::string folder_;
  std::string out_;
  std::string db_;
};

void GridExportTest::init() {
  sink_ = std::make_unique<platform::RecordingMessageBoxSink>();
  dialogs_ = std::make_unique<platform::ScriptedFileDialogRunner>();
  fixture_ = std::make_unique<guitest::MainWindowFixture>();
  folder_ = guitest::NewFolder("gridexport");
  out_ = folder_ + "/out";
  std::filesystem::create_directory(out_);
  db_ = folder_ + "/goods.sqlite";
  {
    data::testing::SqliteDb db(db_);
    db.Exec("CREATE TABLE goods (id INTEGER PRIMARY KEY, \"名称\" TEXT, note TEXT, pic BLOB)");
    for (const Goods& row : GoodsRows()) {
      sqlite3_stmt* insert = nullptr;
      QCOMPARE(sqlite3_prepare_v2(db.Handle(), "INSERT INTO goods VALUES (?, ?, ?, ?)", -1, &insert, nullptr),
               SQLITE_OK);
      sqlite3_bind_int(insert, 1, std::stoi(row.id));
      int column = 2;
      for (const std::optional<std::string>* value : {&row.name, &row.note, &row.pic}) {
        if (!*value) {
          sqlite3_bind_null(insert, column);
        } else if (column == 4) {
          sqlite3_bind_blob(insert, column, (*value)->data(), static_cast<int>((*value)->size()), SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_text(insert, column, (*value)->data(), static_cast<int>((*value)->size()), SQLITE_TRANSIENT);
        }
        ++column;
      }
      QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_finalize(insert);
    }
    db.Exec("CREATE TABLE many (id INTEGER PRIMARY KEY, label TEXT, pic BLOB)");
    db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
            "INSERT INTO many SELECT i, 'row ' || i, CAST('v' || i AS BLOB) FROM n");
  }
  fixture_->Connection().SetConnectionString(db::JetConnectionString(db_));
  W().resize(1000, 760);
  W().show();
  QVERIFY(QTest::qWaitForWindowExposed(&W()));
}

void GridExportTest::cleanup() {
  fixture_.reset();
  dialogs_.reset();
  sink_.reset();
  std::filesystem::remove_all(folder_);
}

// Connects, picks the table and the field, as the operator does.
void GridExportTest::Open(const char* table, const char* field) {
  fixture_->Connection().Open();
  W().FillTableList();
  W().ComboBoxTable->setEditText(QString::fromUtf8(table));
  W().ComboBoxTableChange();
  W().ComboBoxField->setEditText(QString::fromUtf8(field));
  W().ComboBoxFieldChange();
  QVERIFY(W().ADOTable1.Active());
  QVERIFY(W().btExecl->isEnabled());
}

std::vector<std::string> GridExportTest::Workbooks() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(out_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void GridExportTest::exportWritesTheGridAsShown_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("saved");
  // A name typed without an extension gets the dialog's default one, and
  // the default is the Excel 97-2003 workbook.
  QTest::newRow("xls") << QStringLiteral("查询结果") << QStringLiteral("查询结果.XLS");
  QTest::newRow("xlsx") << QStringLiteral("goods.xlsx") << QStringLiteral("goods.xlsx");
}

void GridExportTest::exportWritesTheGridAsShown() {
  QFETCH(QString, typed);
  QFETCH(QString, saved);
  Open("goods", "pic");
  QCOMPARE(Boxes(), std::vector<Box>{});
  W().btNext->click();
  W().btNext->click();
  QCOMPARE(W().ADOTable1.CurrentRow(), size_t{2});

  // The grid as the operator left it: the note column dragged to the
  // front, the name column widened, another font.
  QHeaderView* header = W().DBGrid1->horizontalHeader();
  header->moveSection(2, 0);
  W().DBGrid1->setColumnWidth(1, 150);
  W().DBGrid1->setColumnWidth(3, 5);
  W().DBGrid1->setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
  const std::vector<int> order = {2, 0, 1, 3};  // logical columns in display order
  const std::vector<std::string> titles = {"id", "名称", "note", "pic"};

  const std::string path = out_ + "/" + saved.toStdString();
  dialogs_->Answer(out_ + "/" + typed.toStdString());
  W().btExecl->click();
  QCOMPARE(Boxes(), std::vector<Box>{kFinished});

  // The save dialog as designed, offering the name "查询结果" the first time.
  QCOMPARE(dialogs_->Requests().size(), size_t{1});
  const platform::FileDialogRequest& request = dialogs_->Requests()[0];
  QCOMPARE(request.kind, platform::FileDialogKind::Save);
  COMPARE_STR(request.title, "查询结果导出为EXECL");
  QCOMPARE(request.filter, (std::vector<platform::FileFilter>{{"Execl表", "*.XLS"}}));
  COMPARE_STR(request.defaultExt, "XLS");
  COMPARE_STR(request.fileName, "查询结果");
  QCOMPARE(Workbooks(), std::vector<std::string>{saved.toStdString()});

  // Read back: the grid's titles in display order, widths pixel / 7, the
  // grid's font on every cell, the fill on row 1 only, every text.
  const bool xls = saved.endsWith(QLatin1String(".XLS"));
  std::vector<std::string> expected = {"sheets 1 \"Sheet1\""};
  for (int c = 0; c < 4; ++c) {
    const int characters = W().DBGrid1->columnWidth(order[static_cast<size_t>(c)]) / 7;
    expected.push_back("col " + std::to_string(c) + " width " +
                       std::to_string(automation::ColumnWidthUnits(characters)) + " hidden " +
                       (characters == 0 && xls ? "1" : "0"));
  }
  expected.push_back("row 0 height 400 custom 1");
  const std::vector<Goods> rows = GoodsRows();
  for (size_t r = 1; r <= rows.size(); ++r) expected.push_back("row " + std::to_string(r) + " height 320 custom 1");
  for (int c = 0; c < 4; ++c) {
    expected.push_back(CellLine(0, c, titles[static_cast<size_t>(order[static_cast<size_t>(c)])], "DejaVu Sans", 11,
                                true));
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::optional<std::string> values[] = {rows[r].id, rows[r].name, rows[r].note, rows[r].pic};
    for (int c = 0; c < 4; ++c) {
      expected.push_back(CellLine(static_cast<int>(r) + 1, c, CellText(values[order[static_cast<size_t>(c)]]),
                                  "DejaVu Sans", 11, false));
    }
  }
  if (xls) expected.push_back("extsst ok");
  QCOMPARE(Joined(ReadBack(path)), Joined(expected));

  // The walk ended on the last record, current and shown.
  QCOMPARE(W().ADOTable1.CurrentRow(), rows.size() - 1);
  QCOMPARE(W().DBGrid1->currentIndex().row(), static_cast<int>(rows.size()) - 1);
  COMPARE_STR(W().StatusText(0), "数据大小：2字节");
  QVERIFY(guitest::ShownLines(*W().MemoHex) == guitest::DumpLines("ab"));
  QVERIFY(!W().ExportRunning());
  QVERIFY(W().findChild<QProgressDialog*>() == nullptr);
  QVERIFY(W().DBGrid1->hasAutoScroll());

  // The dialog offers the last confirmed path next time; the file is
  // replaced whole.
  dialogs_->Answer(path);
  W().btExecl->click();
  QCOMPARE(Boxes(), std::vector<Box>{kFinished});
  COMPARE_STR(dialogs_->Requests()[1].fileName, path);
  COMPARE_STR(W().SaveDialog1.FileName(), path);
  QCOMPARE(Joined(ReadBack(path)), Joined(expected));
  QCOMPARE(Workbooks(), std::vector<std::string>{saved.toStdString()});
}

// The real save dialog once: its settings, and a name that exists already
// is taken without a question and the file replaced.
void GridExportTest::realSaveDialogReplacesWithoutAsking() {
  Open("goods", "pic");
  const std::string existing = out_ + "/old.XLS";
  std::ofstream(existing) << "not a workbook";
  platform::QtFileDialogRunner runner;
  platform::FileDialogRunner* scripted = platform::SetFileDialogRunner(&runner);
  bool checked = false, asked = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("查询结果导出为EXECL"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // The type list shows the form's filter; its case-blind pattern stays
    // out of sight.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->count(), 1);
    QCOMPARE(types->itemText(0), QStringLiteral("Execl表 (*.XLS)"));
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Execl表 (*.XLS) (*.[xX][lL][sS])")});
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("查询结果"));
    dialog->setDirectory(QString::fromStdString(out_));
    edit->setText(QStringLiteral("old.XLS"));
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
  W().btExecl->click();
  platform::SetFileDialogRunner(scripted);
  QVERIFY(checked);
  QVERIFY(!asked);
  QCOMPARE(Boxes(), std::vector<Box>{kFinished});
  COMPARE_STR(W().SaveDialog1.FileName(), existing);
  QVERIFY(FileHead(existing, 8) == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  const std::vector<std::string> lines = ReadBack(existing);
  QVERIFY(lines.size() > 2);
  COMPARE_STR(lines.front(), "sheets 1 \"Sheet1\"");
}

void GridExportTest::noFileNameReportsAndExportsNothing_data() {
  QTest::addColumn<bool>("cancel");
  QTest::newRow("cancelled") << true;
  QTest::newRow("empty name") << false;
}

void GridExportTest::noFileNameReportsAndExportsNothing() {
  QFETCH(bool, cancel);
  Open("goods", "pic");
  W().btNext->click();
  // A name confirmed before stays the dialog's, but a cancel gives none.
  dialogs_->Answer(out_ + "/first.XLS");
  W().btExecl->click();
  QCOMPARE(Boxes(), std::vector<Box>{kFinished});
  std::filesystem::remove(out_ + "/first.XLS");
  W().btFirst->click();

  if (cancel) {
    dialogs_->Cancel();
  } else {
    dialogs_->Answer(std::string());
  }
  W().btExecl->click();
  QCOMPARE(Boxes(), std::vector<Box>{kNoFileName});
  QCOMPARE(dialogs_->Requests().size(), size_t{2});
  QCOMPARE(Workbooks(), std::vector<std::string>{});
  QCOMPARE(W().ADOTable1.CurrentRow(), size_t{0});
  COMPARE_STR(W().SaveDialog1.FileName(), out_ + "/first.XLS");
}

void GridExportTest::closedTableDoesNothing() {
  Open("goods", "pic");
  // Another table chosen, no field yet: the table is closed, the button
  // stays enabled.
  W().ComboBoxTable->setEditText(QStringLiteral("many"));
  W().ComboBoxTableChange();
  QVERIFY(!W().ADOTable1.Active());
  QVERIFY(W().btExecl->isEnabled());
  dialogs_->Answer(out_ + "/closed.XLS");
  W().btExecl->click();
  QCOMPARE(dialogs_->Requests().size(), size_t{1});
  QCOMPARE(Boxes(), std::vector<Box>{});
  QCOMPARE(Workbooks(), std::vector<std::string>{});
}

void GridExportTest::startFailureLeavesTheTableWhereItWas() {
  Open("goods", "pic");
  W().btNext->click();
  W().btNext->click();
  const std::string size = W().StatusText(0);
  automation::ScopedCreationFailure noServer;
  dialogs_->Answer(out_ + "/never.XLS");
  W().btExecl->click();
  QCOMPARE(Boxes(), std::vector<Box>{kStartFailed});
  QCOMPARE(W().ADOTable1.CurrentRow(), size_t{2});
  QCOMPARE(W().DBGrid1->currentIndex().row(), 2);
  COMPARE_STR(W().StatusText(0), size);
  QCOMPARE(Workbooks(), std::vector<std::string>{});
  QVERIFY(!W().ExportRunning());
}

void GridExportTest::errorAfterTheStartReachesTheErrorBox() {
  Open("goods", "pic");
  const std::string path = out_ + "/no such folder/goods.XLS";
  dialogs_->Answer(path);
  W().btExecl->click();
  const std::vector<Box> shown = Boxes();
  QCOMPARE(shown.size(), size_t{1});
  COMPARE_STR(shown[0].caption, "Varnook");
  QCOMPARE(shown[0].flags, 0x10u);
  QVERIFY2(QString::fromStdString(shown[0].text).contains(QString::fromStdString(path)), shown[0].text.c_str());
  QVERIFY(!std::filesystem::exists(path));
  // The walk had ended; the window takes its commands again.
  QCOMPARE(W().ADOTable1.CurrentRow(), GoodsRows().size() - 1);
  QVERIFY(!W().ExportRunning());
  QVERIFY(W().findChild<QProgressDialog*>() == nullptr);
  QVERIFY(W().DBGrid1->hasAutoScroll());
  W().btFirst->click();
  QCOMPARE(W().ADOTable1.CurrentRow(), size_t{0});
}

void GridExportTest::cancelInTheProgressDialogKeepsTheRecordReached() {
  Open("many", "pic");
  W().ExportProgressTiming = {0, 0};
  const std::string path = out_ + "/many.XLS";
  size_t reached = 0;
  int gridRow = -1;
  bool modal = false, refused = false, gridFollows = false;
  QString label;
  int maximum = 0;
  WhileExporting driver([&](QProgressDialog& dialog) {
    if (dialog.value() < 40) return false;
    modal = dialog.windowModality() == Qt::ApplicationModal && QApplication::activeModalWidget() == &dialog;
    label = dialog.labelText();
    maximum = dialog.maximum();
    // While it shows, the window's commands are refused: no navigation,
    // no second export, no other table.
    const size_t before = W().ADOTable1.CurrentRow();
    W().btFirst->click();
    W().btNext->click();
    W().N1->trigger();
    W().btExecl->click();
    refused = W().ADOTable1.CurrentRow() == before && dialogs_->Requests().size() == 1 &&
              W().ADOTable1.Active() && Boxes().empty();
    reached = W().ADOTable1.CurrentRow();
    gridRow = W().DBGrid1->currentIndex().row();
    // At the dialog's event rounds the grid scrolls to the record reached
    // (between them it holds its scrolling).
    gridFollows = W().DBGrid1->hasAutoScroll() && W().DBGrid1->rowAt(W().DBGrid1->viewport()->height() / 2) > 20;
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"));
    if (cancel) QTest::mouseClick(cancel, Qt::LeftButton);
    return true;
  });
  dialogs_->Answer(path);
  W().btExecl->click();

  QVERIFY(driver.Done());
  QVERIFY(modal);
  QVERIFY(refused);
  QVERIFY(gridFollows);
  QCOMPARE(maximum, 300);
  QVERIFY(reached >= 40 && reached < 300);
  QCOMPARE(label, app::GridExportProgress::StepText(static_cast<int>(reached), 300));
  // The grid followed the walk.
  QCOMPARE(gridRow, static_cast<int>(reached));
  // Cancelled: nothing saved, no completion message, the record reached
  // current and shown.
  QCOMPARE(Boxes(), std::vector<Box>{});
  QCOMPARE(Workbooks(), std::vector<std::string>{});
  QCOMPARE(W().ADOTable1.CurrentRow(), reached);
  QCOMPARE(W().DBGrid1->currentIndex().row(), static_cast<int>(reached));
  QVERIFY(W().DBGrid1->viewport()->rect().contains(W().DBGrid1->visualRect(W().DBGrid1->currentIndex()).center()));
  const std::string value = "v" + std::to_string(reached + 1);
  COMPARE_STR(W().StatusText(0), "数据大小：" + std::to_string(value.size()) + "字节");
  QVERIFY(guitest::ShownLines(*W().MemoHex) == guitest::DumpLines(value));
  QVERIFY(!W().ExportRunning());
  QVERIFY(W().findChild<QProgressDialog*>() == nullptr);
  QVERIFY(W().DBGrid1->hasAutoScroll());
  QVERIFY(QApplication::activeModalWidget() == nullptr);

  // The commands work again.
  W().btFirst->click();
  QCOMPARE(W().ADOTable1.CurrentRow(), size_t{0});
}

void GridExportTest::closeRequestWaitsUntilTheExportEnds() {
  Open("many", "pic");
  W().ExportProgressTiming = {0, 0};
  QSignalSpy terminate(Application, &app::TApplication::TerminateRequested);
  bool refused = false;
  WhileExporting driver([&](QProgressDialog& dialog) {
    if (dialog.value() < 10) return false;
    const bool closed = W().close();
    refused = !closed && W().isVisible() && W().ADOTable1.Active() && terminate.count() == 0;
    return true;
  });
  dialogs_->Answer(out_ + "/many.xlsx");
  W().btExecl->click();
  QVERIFY(driver.Done());
  QVERIFY(refused);
  // The export ran to its end; the close follows it.
  QCOMPARE(Boxes(), std::vector<Box>{kFinished});
  QCOMPARE(Workbooks(), std::vector<std::string>{"many.xlsx"});
  QCOMPARE(ReadBack(out_ + "/many.xlsx").size(), size_t{1 + 3 + 301 + 301 * 3});
  QVERIFY(W().isVisible());
  QVERIFY(guitest::RunUntilTerminated());
  QCOMPARE(terminate.count(), 1);
  QVERIFY(!W().isVisible());
  QVERIFY(!W().ADOTable1.Active());
}

void GridExportTest::displayBoxesOfTheWalkAreShownOnce() {
  // A field that is not binary: the display has no field to show and says
  // so at every record change.
  Open("goods", "名称");
  QVERIFY(W().BinaryFieldName.empty());
  W().btNext->click();
  QCOMPARE(Boxes(), std::vector<Box>{kNoField});
  // The walk runs the display for all six steps; the box is shown once.
  dialogs_->Answer(out_ + "/names.xlsx");
  W().btExecl->click();
  QCOMPARE(Boxes(), (std::vector<Box>{kNoField, kFinished}));
  QCOMPARE(W().ADOTable1.CurrentRow(), GoodsRows().size() - 1);
  // After the export each record change says it again.
  W().btPrior->click();
  W().btPrior->click();
  QCOMPARE(Boxes(), (std::vector<Box>{kNoField, kNoField}));

  // The filter itself: each distinct box once, in order, to the sink
  // behind it, which is put back at its end.
  {
    app::RepeatedBoxFilter filter;
    platform::ShowMessageBox("a", "提示", 0x10);
    platform::ShowMessageBox("a", "提示", 0x10);
    platform::ShowMessageBox("a", "警告", 0x10);
    platform::ShowMessageBox("a", "提示", 0x40);
    platform::ShowMessageBox("a", "提示", 0x10);
    QCOMPARE(filter.Dropped(), 2);
  }
  platform::ShowMessageBox("a", "提示", 0x10);
  QCOMPARE(Boxes(), (std::vector<Box>{{"a", "提示", 0x10}, {"a", "警告", 0x10}, {"a", "提示", 0x40},
                                      {"a", "提示", 0x10}}));
}

void GridExportTest::describeGridTakesTheColumnsAsShown() {
  Open("goods", "pic");
  QTableView* grid = W().DBGrid1;
  grid->horizontalHeader()->moveSection(3, 0);
  grid->setColumnHidden(1, true);
  grid->setColumnWidth(2, 77);
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setPointSize(13);
  grid->setFont(font);
  transfer::GridDescription described = app::DescribeGrid(*grid);
  QCOMPARE(described.columns.size(), size_t{3});
  const char* const names[] = {"pic", "id", "note"};
  for (size_t i = 0; i < 3; ++i) {
    COMPARE_STR(described.columns[i].title, names[i]);
    COMPARE_STR(described.columns[i].fieldName, names[i]);
  }
  QCOMPARE(described.columns[2].width, 77);
  QCOMPARE(described.columns[0].width, grid->columnWidth(3));
  COMPARE_STR(described.fontName, "DejaVu Serif");
  QCOMPARE(described.fontSize, 13);
  // A font given in pixels still has its size in points.
  font.setPixelSize(20);
  grid->setFont(font);
  described = app::DescribeGrid(*grid);
  QCOMPARE(described.fontSize, QFontInfo(font).pointSize());
  QVERIFY(described.fontSize > 0);
  // The closed table's grid has no columns.
  W().ADOTable1.Close();
  QCOMPARE(app::DescribeGrid(*grid).columns.size(), size_t{0});
}

void GridExportTest::progressNeverComesUpOverAnOpenBox() {
  // A record of the walk may hold a message box open (its own event loop)
  // past the dialog's show time; the dialog must wait for the next row
  // instead of coming up over the box, where the box could not be reached.
  QWidget parent;
  app::GridExportProgress progress(&parent, {50, 0});
  QVERIFY(progress.Step(1, 1000));
  QVERIFY(progress.Dialog());
  QVERIFY(!progress.Dialog()->isVisible());
  QTest::qWait(200);
  QVERIFY(!progress.Dialog()->isVisible());
  QVERIFY(progress.Step(2, 1000));
  QVERIFY(progress.Dialog()->isVisible());
  progress.Finish();
}

VARNOOK_GUI_TEST_MAIN(GridExportTest)
#include "GridExportTest.moc"

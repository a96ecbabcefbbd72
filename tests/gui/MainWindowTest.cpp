// The main window: its components as the design lists them, the layout
// rule, navigation, the exit commands, the close steps and the About box.
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QPointer>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "GuiTest.h"
#include "app/AlignPanel.h"
#include "app/MainLayout.h"
#include "app/PictureBox.h"
#include "app/about.h"
#include "data/Connection.h"
#include "db/ConnectionStrings.h"
#include "inspect/ContentFormat.h"
#include "inspect/BigGraph.h"
#include "inspect/HexDumpView.h"
#include "platform/TempDirectory.h"
#include "tests/data/SqliteTestDb.h"

using guitest::Box;
using guitest::Utf8;

namespace {

// A menu entry as the design lists it: "" as caption marks a separator.
struct MenuRow {
  // Compared with the QAction's objectName as Latin-1 text, and also passed as the failure message
  // for a disabled item, so it has to stay a plain C string. Separators carry names too.
  const char* name;
  // Read as UTF-8 and compared with the "&" included. The separator check looks at the first
  // character, so this may be "" but not a null pointer.
  const char* caption;
};

struct MenuColumn {
  MenuRow title;
  std::vector<MenuRow> items;
};

// The test walks this table and the menu bar by position, so the order of the rows counts as much
// as their texts. A separator is an action of its own in Qt and needs its own row, or the item
// counts differ.
const std::vector<MenuColumn> kMenu = {
    {{"mnuCustomerr", "文件(&F)"},
     {{"SQlServerL1", "联接数据库(&L)"},
      {"N2", ""},
      {"N3", "导出当前记录"},
      {"N7", "批量导出"},
      {"N6", ""},
      {"mnClose", "退出(&X)"}}},
    {{"N4", "编辑(&E)"}, {{"N5", "替换"}}},
    {{"mnuEquipment", "位置(&L)"},
     {{"mnuContentMana", "前一条"}, {"mnuContentView", "后一条"}, {"N1", "开头"}, {"mnPublishcation", "末尾"}}},
    {{"mnuExit", "关于(&A)"}, {{"mnuHelp", "帮助(&H)"}, {"N13", ""}, {"mnAbout", "关于(&B)..."}}},
};

// A toolbar item: picture -1 marks an 8-pixel separator.
struct ToolRow {
  const char* name;
  const char* caption;
  // Index into the main window's ImageList1, compared with the button's "ImageIndex" property. A
  // negative value also selects the separator branch of the test, in which caption and
  // enabledAtStart are not read.
  int picture;
  // State right after construction, before a table or field is chosen. The record commands start
  // disabled; connecting, replacing and leaving are possible at once.
  bool enabledAtStart;
};

const std::vector<ToolRow> kToolBar = {
    {"btFirst", "第一条(&F)", 0, false},   {"btPrior", "前一条(&P)", 1, false},
    {"btNext", "下一条(&N)", 2, false},    {"btLast", "最后一条(&L)", 3, false},
    {"ToolButton11", "", -1, true},        {"btSearch", "查询(&S)", 7, false},
    {"btExecl", "Execl(&E)", 5, false},    {"ToolButton13", "", -1, true},
    {"btsOpen", "连接数据库", 11, true},   {"btsReplace", "替换", 8, true},
    {"ToolButton2", "", -1, true},         {"btExit", "退出(&X)", 6, true},
};

// The letter after the one "&" of a caption, or "" when it has none.
QString AccessLetter(const QString& caption) {
  // For "文件(&F)" mnemonic() yields Alt+F, whose portable text is "Alt+F"; the last part after "+"
  // is "F". A caption without a marked letter gives an empty sequence, hence the early empty
  // result.
  const QKeySequence key = QKeySequence::mnemonic(caption);
  return key.isEmpty() ? QString() : key.toString(QKeySequence::PortableText).section(QLatin1Char('+'), -1);
}

// Each test gets a fresh main window, a fresh recorder for message boxes and a folder of its own
// from init(), and cleanup() takes them down again. The tests drive the window through its public
// widgets and its ADOTable1, then look at widget state, recorded boxes, table listeners and files.
// Tests that need records call ConnectToRows() and then OpenTable(); in between they set
// BinaryFieldName, so that the record display has a field to work with.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<guitest::MainWindowFixture> fixture_;
  // Collects the message boxes instead of leaving them to block the test. Take() hands over what
  // has gathered since the last Take(), so single commands can be judged one by one.
  std::unique_ptr<platform::RecordingMessageBoxSink> boxes_;
  std::string folder_;

  app::TfmMain& W() { return fixture_->Window(); }

  // A SQLite database with table t (id INTEGER, pic BLOB) of `rows` rows and
  // an empty table e; the connection points at it.
  void ConnectToRows(int rows) {
    const std::string path = folder_ + "/nav.sqlite";
    std::filesystem::remove(path);
    {
      // The inner scope destroys this helper before the window's connection is pointed at the
      // file, so the tables and rows are complete by then.
      data::testing::SqliteDb db(path);
      db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, pic BLOB)");
      db.Exec("CREATE TABLE e (id INTEGER PRIMARY KEY, pic BLOB)");
      for (int i = 1; i <= rows; ++i) {
        // Record i gets the id i and five equal letters: record 1 holds "bbbbb", record 3 "ddddd".
        // The ids count from 1 while the table's CurrentRow() counts from 0, so the row with id 3
        // is row 2.
        db.ExecWithBlobs("INSERT INTO t (id, pic) VALUES (" + std::to_string(i) + ", ?)", {std::string(5, 'a' + i)});
      }
    }
    fixture_->Connection().SetConnectionString(db::JetConnectionString(path));
  }

  void OpenTable(const char* name) {
    // The table is closed first, so the name changes only while no records are open, and Open()
    // then reads the newly named table.
    W().ADOTable1.Close();
    W().ADOTable1.SetTableName(name);
    W().ADOTable1.Open();
  }

 private slots:
  // Qt Test runs this before each test function and again before each data row, so no row sees the
  // table position or the boxes of the row before it.
  void init() {
    folder_ = guitest::NewFolder("main");
    fixture_ = std::make_unique<guitest::MainWindowFixture>();
    boxes_ = std::make_unique<platform::RecordingMessageBoxSink>();
  }

  void cleanup() {
    // The window goes before the recorder, so a box raised during its teardown still finds the
    // recorder in place. The folder goes last, after the fixture whose connection may have used a
    // database in it.
    fixture_.reset();
    boxes_.reset();
    std::filesystem::remove_all(folder_);
  }

  void menuBarHoldsTheDesignsItemsInOrder() {
    const QList<QAction*> titles = W().MainMenu->actions();
    // A failed QCOMPARE returns from the test function, so this check also guards the indexing
    // below. The casts are needed because QList counts in the signed qsizetype and std::vector in
    // size_t, and QCOMPARE wants equal types.
    QCOMPARE(titles.size(), static_cast<qsizetype>(kMenu.size()));
    for (size_t m = 0; m < kMenu.size(); ++m) {
      const MenuColumn& column = kMenu[m];
      QAction* title = titles[static_cast<qsizetype>(m)];
      QCOMPARE(title->objectName(), QString::fromLatin1(column.title.name));
      QCOMPARE(title->text(), Utf8(column.title.caption));
      QVERIFY(title->isEnabled());
      QMenu* menu = title->menu();
      QVERIFY(menu);
      const QList<QAction*> items = menu->actions();
      QCOMPARE(items.size(), static_cast<qsizetype>(column.items.size()));
      for (size_t i = 0; i < column.items.size(); ++i) {
        const MenuRow& row = column.items[i];
        QAction* item = items[static_cast<qsizetype>(i)];
        QCOMPARE(item->objectName(), QString::fromLatin1(row.name));
        // Compares both ways: an empty caption requires a separator, and a caption with text
        // requires a real item.
        QCOMPARE(item->isSeparator(), *row.caption == '\0');
        if (!item->isSeparator()) QCOMPARE(item->text(), Utf8(row.caption));
        QVERIFY2(item->isEnabled(), row.name);  // all items, at all times
        // The letters in the captions work only as mnemonics inside an open menu; no item may own
        // a shortcut that would fire from the window itself.
        QVERIFY(item->shortcut().isEmpty());
      }
    }
  }

  void accessKeysAreExactlyTheMarkedLetters() {
    // Menu bar titles: F, E, L, A; the items have theirs inside their menu.
    const char* const expected[] = {"F", "E", "L", "A"};
    const QList<QAction*> titles = W().MainMenu->actions();
    for (int i = 0; i < 4; ++i) QCOMPARE(AccessLetter(titles[i]->text()), QString::fromLatin1(expected[i]));
    QCOMPARE(AccessLetter(W().SQlServerL1->text()), QStringLiteral("L"));
    QCOMPARE(AccessLetter(W().mnClose->text()), QStringLiteral("X"));
    QCOMPARE(AccessLetter(W().mnuHelp->text()), QStringLiteral("H"));
    QCOMPARE(AccessLetter(W().mnAbout->text()), QStringLiteral("B"));
    for (QAction* plain : {W().N3, W().N7, W().N5, W().mnuContentMana, W().mnuContentView, W().N1,
                           W().mnPublishcation}) {
      // A null QString equals an empty one in Qt, so this states that the caption has no marked
      // letter.
      QCOMPARE(AccessLetter(plain->text()), QString());
    }
    // Toolbar: Alt with a letter that no menu title uses presses the
    // button; the letters the menu bar opens its menus with stay the
    // menus'.
    QCOMPARE(W().btPrior->shortcut(), QKeySequence(QStringLiteral("Alt+P")));
    QCOMPARE(W().btNext->shortcut(), QKeySequence(QStringLiteral("Alt+N")));
    QCOMPARE(W().btSearch->shortcut(), QKeySequence(QStringLiteral("Alt+S")));
    QCOMPARE(W().btExit->shortcut(), QKeySequence(QStringLiteral("Alt+X")));
    // These three captions mark F, L and E, the letters of 文件(&F), 位置(&L) and 编辑(&E). The same Alt
    // key on both a button and a menu title would be ambiguous, so the buttons carry no shortcut.
    for (QToolButton* menuLetter : {W().btFirst, W().btLast, W().btExecl}) {
      QVERIFY2(menuLetter->shortcut().isEmpty(), qPrintable(menuLetter->objectName()));
    }
    QVERIFY(W().btsOpen->shortcut().isEmpty());
    QVERIFY(W().btsReplace->shortcut().isEmpty());
  }

  void toolBarHoldsTheDesignsItemsInOrder() {
    const QList<QAction*> actions = W().ToolBar1->actions();
    QCOMPARE(actions.size(), static_cast<qsizetype>(kToolBar.size()));
    for (size_t i = 0; i < kToolBar.size(); ++i) {
      const ToolRow& row = kToolBar[i];
      // Separators are widgets placed in the toolbar as well, with object names of their own, so
      // each action must lead to a widget, whichever kind the row describes.
      QWidget* widget = W().ToolBar1->widgetForAction(actions[static_cast<qsizetype>(i)]);
      QVERIFY(widget);
      QCOMPARE(widget->objectName(), QString::fromLatin1(row.name));
      if (row.picture < 0) {
        QVERIFY(!qobject_cast<QToolButton*>(widget));
        QCOMPARE(widget->width(), 8);
        // The remaining checks concern buttons only; a separator row ends here.
        continue;
      }
      auto* button = qobject_cast<QToolButton*>(widget);
      QVERIFY(button);
      QCOMPARE(button->text(), Utf8(row.caption));
      QCOMPARE(button->isEnabled(), row.enabledAtStart);
      QCOMPARE(button->property("ImageIndex").toInt(), row.picture);
      QCOMPARE(button->size(), QSize(73, 36));
      QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
      QVERIFY(!button->autoRaise());
      QVERIFY(!button->icon().isNull());
    }
    // Twelve pictures give the valid indexes 0 to 11. The highest index in kToolBar is 11, for
    // btsOpen, so each button's picture lies inside the list.
    QCOMPARE(W().ImageList1.size(), size_t{12});
    for (const QIcon& picture : W().ImageList1) QVERIFY(!picture.isNull());
    QCOMPARE(W().btExit->shortcut(), QKeySequence(QStringLiteral("Alt+X")));
  }

  void statusBarHasItsThreePanels() {
    W().resize(1000, 700);
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
    QCOMPARE(W().StatusPanels[0]->text(), Utf8("字段大小："));
    QCOMPARE(W().StatusPanels[1]->text(), Utf8("内容格式："));
    // The version is there at start, with the connection still closed.
    QVERIFY(!fixture_->Connection().Connected());
    COMPARE_STR(W().StatusText(2), "ADO版本：" + data::Connection::Version());
    QVERIFY(!data::Connection::Version().empty());
    QCOMPARE(W().StatusPanels[0]->width(), 200);
    QCOMPARE(W().StatusPanels[1]->width(), 300);
    // The last panel reaches to the size grip at the right end.
    const QLabel* last = W().StatusPanels[2];
    // With the first two panels fixed at 200 and 300 pixels, the third takes the rest of the bar.
    // The allowance of 30 pixels leaves room for the size grip and the spacing beside it.
    QVERIFY(last->geometry().right() > W().StatusBar->width() - 30);
    QVERIFY(W().StatusBar->isSizeGripEnabled());
  }

  void constructionLeavesTheStateTheOtherCommandsNeed() {
    QCOMPARE(W().windowTitle(), QStringLiteral("Varnook"));
    COMPARE_STR(Application->Title(), "Varnook");
    QVERIFY(W().BinaryFieldName.empty());
    QVERIFY(W().PictureFileName.empty());
    for (int i = 0; i < inspect::kFormatCount; ++i) QCOMPARE(W().FormatNames[i], std::string(inspect::FormatNames[i]));
    // The scratch folder is this user's own, closed to others.
    COMPARE_STR(W().TempDir, platform::PrivateTempDirectory());
    // The closing slash is part of the contract: scratch paths are made by plain joining, as in
    // TempDir + "tempbefore.BMP". Without it the file would land beside the folder, under a merged
    // name.
    QVERIFY(!W().TempDir.empty() && W().TempDir.back() == '/');
    // The mask keeps the permission bits together with the set-id and sticky bits, so one bit for
    // group or others, or one special bit, makes the comparison fail.
    QCOMPARE(std::filesystem::status(W().TempDir).permissions() & std::filesystem::perms::all,
             std::filesystem::perms::owner_all);
    QVERIFY(!W().ADOTable1.Active());
    COMPARE_STR(W().ADOTable1.TableName(), "picfiles");
    QCOMPARE(W().ComboBoxTable->currentText(), Utf8("表选择"));
    QCOMPARE(W().ComboBoxField->currentText(), Utf8("字段选择"));
    QCOMPARE(W().Label3->text(), Utf8("字段数据类型"));
    QCOMPARE(W().Label4->text(), Utf8("选择察看的表"));
    QCOMPARE(W().Label2->text(), Utf8("选择察看的二进制字段"));
    QVERIFY(W().ComboBoxTable->isEditable() && W().ComboBoxField->isEditable());
    QCOMPARE(W().ComboBoxTable->geometry().topLeft(), QPoint(162, 18));
    QCOMPARE(W().ComboBoxField->geometry().topLeft(), QPoint(163, 49));
    QCOMPARE(W().ComboBoxTable->width(), 145);
    // The type label is as wide as its text, not cut at a fixed width.
    QCOMPARE(W().Label3->width(), W().Label3->sizeHint().width());
    QCOMPARE(W().Panel1->height(), 107);
    QCOMPARE(W().Panel1->y(), 6);
    // Panel1 starts at 6 and is 107 high, so it ends at 113; Panel4 follows after another gap of 6
    // pixels, at 119.
    QCOMPARE(W().Panel4->y(), 119);
    // The hex view starts empty, in a fixed-pitch font.
    QCOMPARE(W().MemoHex->TextLength(), std::uint64_t{0});
    QVERIFY(QFontInfo(W().MemoHex->font()).fixedPitch());
    // The grid is read-only.
    QCOMPARE(W().DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Both states are accepted: the enlarged view may not exist yet, or may exist but be hidden.
    // The null test comes first so that isHidden() is not called through a null pointer.
    QVERIFY(W().BigGraph == nullptr || W().BigGraph->isHidden());
  }

  void layoutRuleArithmetic_data() {
    QTest::addColumn<int>("cw");
    QTest::addColumn<int>("ch");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("panelWidth");
    QTest::addColumn<int>("panelLeft");
    QTest::addColumn<int>("panel4Height");
    QTest::addColumn<int>("memo");
    // Toolbar 42, status bar 19, Panel1 107.
    QTest::newRow("1000x700") << 1000 << 700 << 400 << 600 << 401 << 532 << 580;
    // The grid takes two fifths and the panels three fifths, each rounded down: 892 gives 356.8
    // and 535.2, so 356 and 535. The panels start one pixel after the grid, at 357, and the hex
    // view is 20 narrower than its panel, 515.
    QTest::newRow("892x726") << 892 << 726 << 356 << 535 << 357 << 558 << 515;
    // Both shares are cut, not rounded: 1003 gives 401.2 and 601.8, so 401 and 601. The height is
    // 701 - 42 - 19 - 107 = 533.
    QTest::newRow("odd 1003x701") << 1003 << 701 << 401 << 601 << 402 << 533 << 581;
    // The rule does not clamp. 100 - 168 gives a Panel4 height of -68, and 2 - 20 a hex view width
    // of -18; the arithmetic passes such values on as they are.
    QTest::newRow("tiny 4x100") << 4 << 100 << 1 << 2 << 2 << -68 << -18;
  }

  void layoutRuleArithmetic() {
    QFETCH(int, cw);
    QFETCH(int, ch);
    QFETCH(int, grid);
    QFETCH(int, panelWidth);
    QFETCH(int, panelLeft);
    QFETCH(int, panel4Height);
    QFETCH(int, memo);
    // The order is client width, client height, toolbar height, status bar height and Panel1
    // height. The last three are the constants that the rows of the data table were worked out
    // with.
    const app::MainLayout layout = app::ComputeMainLayout({cw, ch, 42, 19, 107});
    QCOMPARE(layout.gridWidth, grid);
    QCOMPARE(layout.gridHeight, ch - 42 - 19);
    QCOMPARE(layout.panel4Width, panelWidth);
    QCOMPARE(layout.panel1Width, panelWidth);
    QCOMPARE(layout.panel4Left, panelLeft);
    QCOMPARE(layout.panel1Left, panelLeft);
    QCOMPARE(layout.panel4Height, panel4Height);
    QCOMPARE(layout.memoWidth, memo);
  }

  void layoutRuleRunsOnEveryResize_data() {
    QTest::addColumn<int>("cw");
    QTest::addColumn<int>("ch");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("panelWidth");
    QTest::addColumn<int>("panelLeft");
    QTest::addColumn<int>("memo");
    QTest::newRow("1000x700") << 1000 << 700 << 400 << 600 << 401 << 580;
    QTest::newRow("892 wide") << 892 << 726 << 356 << 535 << 357 << 515;
  }

  void layoutRuleRunsOnEveryResize() {
    QFETCH(int, cw);
    QFETCH(int, ch);
    QFETCH(int, grid);
    QFETCH(int, panelWidth);
    QFETCH(int, panelLeft);
    QFETCH(int, memo);
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
    // Start elsewhere, so the rule has to move everything.
    W().resize(640, 480);
    QCoreApplication::processEvents();
    // The window's height includes the menu bar, while the rule works with the area below it.
    // Adding the menu bar's height makes ch the client height that the data rows mean.
    W().resize(cw, ch + W().MainMenu->height());
    QCoreApplication::processEvents();
    // Confirms that the requested size was really granted; otherwise the numbers below would be
    // compared with a different window size.
    QCOMPARE(W().height() - W().MainMenu->height(), ch);
    const int tb = W().ToolBar1->height();
    const int sb = W().StatusBar->height();
    // Ties the pure arithmetic test to the real window: its 42 and 19 hold only while these two
    // bars have these heights.
    QCOMPARE(tb, 42);
    QCOMPARE(sb, 19);
    QCOMPARE(W().DBGrid1->width(), grid);
    QCOMPARE(W().Panel4->width(), panelWidth);
    QCOMPARE(W().Panel4->x(), panelLeft);
    QCOMPARE(W().Panel4->height(), ch - 107 - tb - sb);
    QCOMPARE(W().Panel1->width(), panelWidth);
    QCOMPARE(W().Panel1->x(), panelLeft);
    QCOMPARE(W().MemoHex->width(), memo);
    // The grid is aligned to Panel3's left edge and spans its inner height.
    QCOMPARE(W().DBGrid1->geometry().top(), W().Panel3->contentsRect().top());
    QCOMPARE(W().DBGrid1->height(), W().Panel3->contentsRect().height());
    QCOMPARE(W().Panel3->height(), ch - tb - sb);
    // The hex view keeps to Panel4's left edge, within what Panel3 shows.
    QCOMPARE(W().MemoHex->x(), W().Panel4->contentsRect().left());
    // Panel4 reaches below Panel3: at a client height of 700 it ends at 119 + 532 = 651, while
    // Panel3 is only 639 high. The hex view therefore has to stop short of Panel4's bottom, and
    // mapTo() brings its lower edge into Panel3's coordinates for the comparison.
    QVERIFY(W().Panel4->mapTo(W().Panel3, W().MemoHex->geometry().bottomLeft()).y() <=
            W().Panel3->contentsRect().bottom());
  }

  void pictureAndHexViewShareThePanel() {
    W().resize(1000, 700 + W().MainMenu->height());
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
    W().MemoHex->hide();
    QCOMPARE(W().Image->geometry().left(), W().Panel4->contentsRect().left());
    // Shifting Panel3's inner area by minus Panel4's position expresses it in Panel4's
    // coordinates, so the intersection is the part of Panel4 that can be seen. This matters at the
    // right edge: 401 + 600 = 1001 passes the client width of 1000 by one pixel.
    QCOMPARE(W().Image->width(), W().Panel4->contentsRect().intersected(
                                     W().Panel3->contentsRect().translated(-W().Panel4->pos())).width());
    W().MemoHex->show();
    W().Image->hide();
    QCOMPARE(W().MemoHex->x(), W().Panel4->contentsRect().left());
    QCOMPARE(W().MemoHex->width(), W().Panel4->width() - 20);
  }

  void navigationOnATable_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("commands");  // f first, l last, p prior, n next
    QTest::addColumn<QString>("boxes");     // one letter per command: - none, B beginning, E end
    QTest::addColumn<int>("currentRow");
    // Opening puts the table on its first record with the beginning flag already set, so the very
    // first "prior" warns instead of moving.
    QTest::newRow("prior right after the open") << 3 << "p" << "B" << 0;
    // Trace: n goes to row 1, the first p to row 0. The second p finds no earlier record, stays on
    // row 0 and sets the beginning flag without a box. Only the third p sees the flag and warns.
    QTest::newRow("from the second row the third prior warns") << 3 << "nppp" << "---B" << 0;
    QTest::newRow("last sets the end flag: next warns at once") << 3 << "ln" << "-E" << 2;
    // Trace: l goes to row 2 and p back to row 1, which clears the end flag. The first n reaches
    // row 2, the second stays there and sets the flag, and the third warns.
    QTest::newRow("from the second last row") << 3 << "lpnnn" << "----E" << 2;
    QTest::newRow("first and last never warn") << 3 << "flfl" << "----" << 2;
    QTest::newRow("one row: next stays, then warns") << 1 << "nn" << "-E" << 0;
    // With no records both flags are set at once, so p and n warn, while first and last stay
    // silent. The expected row is not compared for this case.
    QTest::newRow("empty table warns both ways") << 0 << "pnfl" << "BE--" << 0;
  }

  void navigationOnATable() {
    QFETCH(int, rows);
    QFETCH(QString, commands);
    QFETCH(QString, boxes);
    QFETCH(int, currentRow);
    ConnectToRows(rows);
    W().BinaryFieldName = "pic";  // the display shows each record without a box
    OpenTable(rows == 0 ? "e" : "t");
    int scrolls = 0;
    // Added after the open, so the scroll that opening itself causes is not counted.
    W().ADOTable1.AddListener([&scrolls](data::Table::Change c, size_t) {
      if (c == data::Table::Change::Scrolled) ++scrolls;
    });
    for (qsizetype i = 0; i < commands.size(); ++i) {
      const QChar c = commands[i];
      QToolButton* button = c == 'f' ? W().btFirst : c == 'l' ? W().btLast : c == 'p' ? W().btPrior : W().btNext;
      // The buttons are enabled by a field choice; the test enables them.
      button->setEnabled(true);
      const int scrollsBefore = scrolls;
      QTest::mouseClick(button, Qt::LeftButton);
      const std::vector<Box> shown = boxes_->Take();
      const QChar want = boxes[i];
      if (want == '-') {
        QVERIFY2(shown.empty(), qPrintable(QStringLiteral("command %1").arg(i)));
        // The count rises by one even when the record stays the same, as with the second p of
        // "nppp": the attempt to move still shows the record again. An empty table has no record
        // to show, so it is left out.
        if (rows > 0) QCOMPARE(scrolls, scrollsBefore + 1);  // every move fires the display
      } else {
        const std::string text = want == 'B' ? "已经移动到到开头！" : "已经移动到到末尾！";
        QCOMPARE(shown.size(), size_t{1});
        QVERIFY(shown[0] == (Box{text, "警告", 0x30}));
        QCOMPARE(scrolls, scrollsBefore);  // a warning does nothing else
      }
    }
    if (rows > 0) QCOMPARE(static_cast<int>(W().ADOTable1.CurrentRow()), currentRow);
  }

  void menuNavigationOnAClosedTable() {
    QVERIFY(!W().ADOTable1.Active());
    // First and last go straight to the table, which refuses because it is closed; the failure
    // arrives as a box whose text starts with the table's name and whose caption is the
    // application's title.
    const Box closedError{"ADOTable1: Cannot perform this operation on a closed dataset.", "Varnook", 0x10};
    W().N1->trigger();  // 开头
    QCOMPARE(boxes_->Take(), std::vector<Box>{closedError});
    W().mnPublishcation->trigger();  // 末尾
    QCOMPARE(boxes_->Take(), std::vector<Box>{closedError});
    // Both flags are set on a closed table: the warnings, not the error.
    W().mnuContentMana->trigger();  // 前一条
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"已经移动到到开头！", "警告", 0x30}}));
    W().mnuContentView->trigger();  // 后一条
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"已经移动到到末尾！", "警告", 0x30}}));
    QVERIFY(!W().ADOTable1.Active());
  }

  void commandsWithoutAHandlerDoNothing() {
    ConnectToRows(3);
    W().BinaryFieldName = "pic";
    OpenTable("t");
    // Moves away from row 0, so a command that reopened or rewound the table would show in the row
    // check at the end.
    W().ADOTable1.Next();
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    // The button starts disabled, and Qt ignores clicks on a disabled button; without this the
    // test would pass without having reached the command.
    W().btSearch->setEnabled(true);
    QTest::mouseClick(W().btSearch, Qt::LeftButton);
    W().N7->trigger();
    W().mnuHelp->trigger();
    QCoreApplication::processEvents();
    QVERIFY(boxes_->Boxes().empty());
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
    QVERIFY(W().ADOTable1.Active());
    QCOMPARE(W().ADOTable1.CurrentRow(), size_t{1});
  }

  void gridShowsTheTableAndAClickMakesARowCurrent() {
    W().resize(1000, 700 + W().MainMenu->height());
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
    ConnectToRows(3);
    W().BinaryFieldName = "pic";
    OpenTable("t");
    QCOMPARE(W().DBGrid1->model()->columnCount(), 2);
    QCOMPARE(W().DBGrid1->model()->rowCount(), 3);
    QCOMPARE(W().DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
    QCOMPARE(W().DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("pic"));
    QCOMPARE(W().DBGrid1->model()->index(2, 0).data().toString(), QStringLiteral("3"));
    QVERIFY(!(W().DBGrid1->model()->flags(W().DBGrid1->model()->index(0, 0)) & Qt::ItemIsEditable));
    QCOMPARE(W().DBGrid1->currentIndex().row(), 0);
    // A title starts at its column's left edge, as the cells' texts do: a
    // name longer than its column shows its beginning, not a piece of its
    // middle.
    {
      QHeaderView* header = W().DBGrid1->horizontalHeader();
      const QImage shot = header->grab().toImage();
      const int left = header->sectionViewportPosition(0);
      const int width = header->sectionSize(0);
      int firstInk = -1;
      // Scans column by column from the left, so the first hit is the leftmost dark pixel of the
      // title. The 3-pixel margins keep the header's border lines out of the search.
      for (int x = left + 3; x < left + width - 3 && firstInk < 0; ++x) {
        for (int y = 3; y < shot.height() - 3; ++y) {
          if (qGray(shot.pixel(x, y)) < 96) {
            firstInk = x;
            break;
          }
        }
      }
      QVERIFY(firstInk >= 0);
      // In a column 100 pixels wide the ink has to begin before pixel 25. A short title such as
      // "id" would start near the middle if it were centred, and fail here.
      QVERIFY2(firstInk - left < width / 4, qPrintable(QString("title ink from %1 in a column of %2 at %3")
                                                           .arg(firstInk)
                                                           .arg(width)
                                                           .arg(left)));
    }

    int scrolls = 0;
    W().ADOTable1.AddListener([&scrolls](data::Table::Change c, size_t) {
      if (c == data::Table::Change::Scrolled) ++scrolls;
    });
    // visualRect() answers in the viewport's coordinates, which is why the click is sent to the
    // viewport and not to the view itself.
    const QRect cell = W().DBGrid1->visualRect(W().DBGrid1->model()->index(2, 0));
    QTest::mouseClick(W().DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(W().ADOTable1.CurrentRow(), size_t{2});
    // Exactly one scroll: the click moves the table, and the table's report back to the grid must
    // not start a second move.
    QCOMPARE(scrolls, 1);
    // A click on the current row moves nothing.
    QTest::mouseClick(W().DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(scrolls, 1);
    // A move of the table shows in the grid.
    W().btFirst->setEnabled(true);
    QTest::mouseClick(W().btFirst, Qt::LeftButton);
    QCOMPARE(W().DBGrid1->currentIndex().row(), 0);
    QCOMPARE(scrolls, 2);
    // Closing empties the grid.
    W().ADOTable1.Close();
    QCOMPARE(W().DBGrid1->model()->rowCount(), 0);
    QCOMPARE(W().DBGrid1->model()->columnCount(), 0);
    QVERIFY(boxes_->Boxes().empty());
  }

  void aboutBoxesOpenOnePerUseAndFreeThemselves() {
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
    W().mnAbout->trigger();
    W().mnAbout->trigger();
    std::vector<app::TfmAbout*> open = guitest::VisibleTopLevels<app::TfmAbout>();
    QCOMPARE(open.size(), size_t{2});
    QVERIFY(open[0] != open[1]);
    // QPointer turns null when its object is deleted, which lets the test see that a box has freed
    // itself without touching freed memory.
    QPointer<app::TfmAbout> first = open[0];
    QPointer<app::TfmAbout> second = open[1];
    for (app::TfmAbout* box : open) {
      QCOMPARE(box->windowTitle(), Utf8("关于"));
      QVERIFY(!box->isModal());
      QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
      QVERIFY(!(box->windowFlags() & Qt::WindowMinMaxButtonsHint));
      QCOMPARE(box->size(), QSize(437, 252));
      // Equal minimum and maximum sizes mean that the box cannot be resized.
      QCOMPARE(box->minimumSize(), box->maximumSize());
      QCOMPARE(box->OKButton->text(), Utf8("确定"));
      QVERIFY(box->OKButton->isDefault());
      QCOMPARE(box->focusWidget(), box->OKButton);
      // Centred on the main window (within the frames' few pixels).
      QVERIFY((box->geometry().center() - W().frameGeometry().center()).manhattanLength() <= 8);
      QVERIFY(!box->ProgramIcon->pixmap().isNull());
      QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
    }
    // The main window stays usable while they are open.
    QVERIFY(W().isEnabled());
    // One closes with its button (Enter presses it), the other with its
    // close box.
    QTest::keyClick(first.data(), Qt::Key_Return);
    // Closing a WA_DeleteOnClose widget only schedules its deletion, so the pending deletes have
    // to be carried out before the pointer can be expected to be null.
    guitest::ProcessDeferredDeletes();
    QVERIFY(first.isNull());
    QVERIFY(!second.isNull());
    second->close();
    guitest::ProcessDeferredDeletes();
    QVERIFY(second.isNull());
  }

  void closingTheWindowDeletesTheLastScratchPicture() {
    ConnectToRows(2);
    W().BinaryFieldName = "pic";
    OpenTable("t");
    W().PictureFileName = W().TempDir + "tempbefore.BMP";
    const std::string other = W().TempDir + "tempbefore.GIF";
    const std::string exported = folder_ + "/exported.BMP";
    // Only the files' existence matters, so a few bytes are enough. Of the three, just the one
    // named by PictureFileName belongs to the record on display.
    for (const std::string& path : {W().PictureFileName, other, exported}) std::ofstream(path) << "BM";
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
    // The spy has to exist before the command runs, since it records only signals sent after its
    // creation.
    QSignalSpy terminate(Application, &app::TApplication::TerminateRequested);
    W().mnClose->trigger();  // 文件 → 退出(&X)
    QVERIFY(!W().isVisible());
    QVERIFY(!W().ADOTable1.Active());
    QVERIFY(!std::filesystem::exists(W().PictureFileName));
    QVERIFY(std::filesystem::exists(other));     // written under another format name
    QVERIFY(std::filesystem::exists(exported));  // an export is never touched
    QCOMPARE(terminate.count(), 1);
    QVERIFY(guitest::RunUntilTerminated());
    // This file lies in the window's scratch folder, not in folder_, so cleanup() would leave it
    // behind for later tests.
    std::filesystem::remove(other);
    QVERIFY(boxes_->Boxes().empty());
  }

  void closingWithNoScratchPictureDeletesNothing() {
    // PictureFileName is left empty here, so a file that merely has a fitting name in the scratch
    // folder must survive the close.
    const std::string unrelated = W().TempDir + "tempbefore.JPEG";
    std::ofstream(unrelated) << "x";
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
    W().close();
    QVERIFY(std::filesystem::exists(unrelated));
    QVERIFY(guitest::RunUntilTerminated());
    std::filesystem::remove(unrelated);
  }

  void toolbarExitEndsAtOnceWithoutTheCloseSteps() {
    ConnectToRows(2);
    W().BinaryFieldName = "pic";
    OpenTable("t");
    W().PictureFileName = W().TempDir + "tempbefore.JPEG";
    std::ofstream(W().PictureFileName) << "\xff\xd8";
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
    QSignalSpy terminate(Application, &app::TApplication::TerminateRequested);
    // The click is queued instead of sent directly, so it arrives once RunUntilTerminated() is
    // handling events, and the exit command has to end a loop that is already running.
    QTimer::singleShot(0, W().btExit, [this] { QTest::mouseClick(W().btExit, Qt::LeftButton); });
    QVERIFY(guitest::RunUntilTerminated());
    QCOMPARE(terminate.count(), 1);
    QVERIFY(W().isVisible());           // not closed
    QVERIFY(W().ADOTable1.Active());    // the close steps did not run
    // Unlike 退出 in the 文件 menu, this exit leaves the scratch picture on disk, so the test removes
    // it itself.
    QVERIFY(std::filesystem::exists(W().PictureFileName));
    std::filesystem::remove(W().PictureFileName);
  }

  void failingCloseStepsKeepTheWindowOpen() {
    // A record left changed and unstorable (its table is gone) cannot be
    // settled when the table closes.
    ConnectToRows(1);
    W().BinaryFieldName = "pic";
    OpenTable("t");
    W().ADOTable1.Edit();
    W().ADOTable1.FieldByName("pic").SetAsString("changed");
    {
      // A second connection drops the table behind the window's back, while the changed record is
      // still waiting in ADOTable1.
      data::testing::SqliteDb db(folder_ + "/nav.sqlite");
      db.Exec("DROP TABLE t");
    }
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
    QSignalSpy terminate(Application, &app::TApplication::TerminateRequested);
    W().close();
    const std::vector<Box> shown = boxes_->Take();
    QCOMPARE(shown.size(), size_t{1});
    QCOMPARE(shown[0].caption, std::string("Varnook"));
    QCOMPARE(shown[0].flags, 0x10u);
    QVERIFY(W().isVisible());
    QVERIFY(W().ADOTable1.Active());
    // The failed table close stops the whole sequence: the window stays, the table remains open
    // and the application is not asked to end, so the operator can still deal with the record.
    QCOMPARE(terminate.count(), 0);
    // Drops the pending change; otherwise the teardown in cleanup() would meet the same unstorable
    // record again.
    W().ADOTable1.Cancel();
  }
};

}  // namespace

VARNOOK_GUI_TEST_MAIN(MainWindowTest)

#include "MainWindowTest.moc"

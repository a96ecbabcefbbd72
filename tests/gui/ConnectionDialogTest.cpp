// The connection dialog, driven through its real widgets with scripted file
// dialogs, and FillTableList.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "GuiTest.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "db/ConnectionStrings.h"
#include "db/linkqlserver.h"
#include "tests/data/SqliteTestDb.h"

using guitest::Box;
using guitest::Items;
using guitest::Utf8;

namespace {

// A provider that answers the table list and nothing else (or fails to
// list when it has no tables to give).
class ListOnlyProvider : public data::Provider {
 public:
  explicit ListOnlyProvider(std::vector<std::string> tables) : tables_(std::move(tables)) {}
  // An empty list stands for a server that connects but cannot list its tables.
  std::vector<std::string> TableNames() override {
    if (tables_.empty()) throw base::Exception("无法列出数据库中的表", base::ErrorKind::Refused);
    return tables_;
  }
  std::vector<std::string> FieldNames(const std::string&) override { return {}; }
  std::unique_ptr<data::TableSource> OpenTable(const std::string& table) override {
    throw base::Exception("no table " + table, base::ErrorKind::NotFound);
  }
  // Ignores the selection and ends in OpenTable's exception, so a test that reads rows by mistake
  // fails with NotFound.
  std::unique_ptr<data::TableSource> OpenRows(const std::string& table, const data::RowSelection&) override {
    return OpenTable(table);
  }

 private:
  std::vector<std::string> tables_;
};

// Installs a provider factory for the test's length and restores the real one.
class FactoryScope {
 public:
  // The factory is set through a static call, not on one connection. Variables the factory
  // captures by reference must be declared before the scope, so that they outlive it.
  explicit FactoryScope(data::Connection::ProviderFactory factory) {
    data::Connection::SetProviderFactoryForTesting(std::move(factory));
  }
  // Runs even when a failed QVERIFY returns early from the test, so the factory does not leak into
  // the next one.
  ~FactoryScope() { data::Connection::SetProviderFactoryForTesting(nullptr); }
};

// Each test clicks the real buttons between init and cleanup. files_ supplies the answers to file
// dialogs, boxes_ records the message boxes, and the outcome is read from the window's widgets and
// the one connection they share.
class ConnectionDialogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<guitest::MainWindowFixture> fixture_;
  std::unique_ptr<platform::RecordingMessageBoxSink> boxes_;
  std::unique_ptr<platform::ScriptedFileDialogRunner> files_;
  std::string folder_;

  app::TfmMain& W() { return fixture_->Window(); }
  data::Connection& Conn() { return fixture_->Connection(); }

  // The dialog the connect command opens now.
  db::TfmSQLServer* OpenDialog() {
    // Earlier dialogs may still be showing, so the new one is found as the visible dialog that was
    // not there before the click. The result is null when none appeared, which callers check or
    // rely on.
    const auto before = guitest::VisibleTopLevels<db::TfmSQLServer>();
    QTest::mouseClick(W().btsOpen, Qt::LeftButton);
    for (db::TfmSQLServer* d : guitest::VisibleTopLevels<db::TfmSQLServer>()) {
      if (std::find(before.begin(), before.end(), d) == before.end()) return d;
    }
    return nullptr;
  }

  // Needs at least one table, because the sample row goes into the first. That row has id 1 and a
  // four-byte blob; the other tables stay empty. Names go into the SQL unquoted, so they must be
  // plain identifiers.
  std::string MakeDatabase(const std::string& name, const std::vector<std::string>& tables) {
    const std::string path = folder_ + "/" + name;
    data::testing::SqliteDb db(path);
    for (const std::string& t : tables) db.Exec("CREATE TABLE " + t + " (id INTEGER PRIMARY KEY, pic BLOB)");
    db.Exec("INSERT INTO " + tables.front() + " (id, pic) VALUES (1, x'00010203')");
    return path;
  }

  // Browse (answering `path`) and Access OK in one dialog.
  void ConnectThroughAccessPage(const std::string& path) {
    // A QVERIFY that fails in here returns only from this helper, and the calling test runs on. A
    // successful connect also records a message box, so callers that check boxes later clear them
    // first.
    db::TfmSQLServer* dialog = OpenDialog();
    QVERIFY(dialog);
    dialog->PageControl1->setCurrentIndex(0);
    // The answer is queued before the click, because the browse button asks for the file while the
    // click is being handled.
    files_->Answer(path);
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    QTest::mouseClick(dialog->AccessOK, Qt::LeftButton);
    QVERIFY(dialog->isHidden());
  }

 private slots:
  void init() {
    folder_ = guitest::NewFolder("dialog");
    fixture_ = std::make_unique<guitest::MainWindowFixture>();
    boxes_ = std::make_unique<platform::RecordingMessageBoxSink>();
    files_ = std::make_unique<platform::ScriptedFileDialogRunner>();
    W().show();
    // Clicks are simulated on real widgets, so the window has to be on screen before the first
    // test step.
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
  }

  void cleanup() {
    QCOMPARE(files_->Unanswered(), 0);
    // The window and its connection go before the folder, so the database files are no longer in
    // use when they are deleted. boxes_ outlives the fixture, so a box raised during teardown
    // would still be recorded.
    files_.reset();
    fixture_.reset();
    boxes_.reset();
    std::filesystem::remove_all(folder_);
  }

  void theDialogAsDesigned() {
    db::TfmSQLServer* d = OpenDialog();
    QVERIFY(d);
    // The blank at the end of the title is part of the expected text.
    QCOMPARE(d->windowTitle(), Utf8("连接数据库 "));
    QCOMPARE(d->size(), QSize(414, 249));
    QVERIFY(d->font().families().contains(Utf8("宋体")));
    QCOMPARE(d->font().pixelSize(), 13);
    QVERIFY(!d->isModal());
    QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(d->pos(), QPoint(0, 0));
    // The main window stays usable beside it.
    QVERIFY(W().isEnabled());

    QCOMPARE(d->PageControl1->count(), 3);
    QCOMPARE(d->PageControl1->tabText(0), QStringLiteral("Access"));
    QCOMPARE(d->PageControl1->tabText(1), QStringLiteral("Oracle"));
    QCOMPARE(d->PageControl1->tabText(2), QStringLiteral("SQL Server"));
    // The dialog opens on the SQL Server page, which is why the tests of the Access page first
    // switch to index 0.
    QCOMPARE(d->PageControl1->currentWidget(), d->TabSheet3);
    QVERIFY(d->TabSheet2->findChildren<QWidget*>().isEmpty());

    QCOMPARE(d->Label5->text(), Utf8("数据库文件："));
    QVERIFY(d->BitBtn1->text().isEmpty());
    QVERIFY(!d->BitBtn1->icon().isNull());
    QCOMPARE(d->AccessOK->text(), Utf8("确定"));
    QCOMPARE(d->AccessCancel->text(), Utf8("取消"));
    QCOMPARE(d->Label1->text(), Utf8("选择服务器："));
    QCOMPARE(d->Label4->text(), Utf8("数据库名："));
    QCOMPARE(d->Label2->text(), Utf8("用户名："));
    QCOMPARE(d->Label3->text(), Utf8("密码："));
    QCOMPARE(d->ButtonOK->text(), Utf8("确定"));
    QCOMPARE(d->Button3Cancle->text(), Utf8("取消"));
    for (QLineEdit* edit : {d->EditDbfName, d->EditServer, d->EditDataBase, d->EditUser, d->EditPassword}) {
      QVERIFY(edit->text().isEmpty());
    }
    // Top to bottom: server, database, user, password.
    QVERIFY(d->EditServer->y() < d->EditDataBase->y());
    QVERIFY(d->EditDataBase->y() < d->EditUser->y());
    QVERIFY(d->EditUser->y() < d->EditPassword->y());

    // The password shows one "*" per character.
    QTest::keyClicks(d->EditPassword, "abc");
    // displayText is what the box paints and text is what it holds, so the mask must not change
    // the stored password.
    QCOMPARE(d->EditPassword->displayText(), QStringLiteral("***"));
    QCOMPARE(d->EditPassword->text(), QStringLiteral("abc"));
  }

  void tabOrderOfTheSqlServerPage() {
    db::TfmSQLServer* d = OpenDialog();
    QVERIFY(d);
    // The expected order differs from the layout from top to bottom: it starts at the user name
    // and reaches the database name last, after both buttons.
    const QList<QWidget*> expected = {d->EditUser, d->EditPassword, d->EditServer, d->Button3Cancle, d->ButtonOK,
                                      d->EditDataBase};
    QList<QWidget*> chain;
    QWidget* w = d->EditUser;
    while (chain.size() < expected.size()) {
      // The focus chain runs through the whole window, so labels, the tab bar and the widgets of
      // other pages are skipped by parent and focus policy.
      if (w->parentWidget() == d->TabSheet3 && (w->focusPolicy() & Qt::TabFocus)) chain << w;
      w = w->nextInFocusChain();
      // The chain is a ring. Without this stop, a page with fewer than six matching widgets would
      // keep the loop running forever.
      if (w == d->EditUser) break;
    }
    QCOMPARE(chain, expected);
  }

  void everyUseMakesANewDialogAndClosingOnlyHidesIt() {
    db::TfmSQLServer* first = OpenDialog();
    db::TfmSQLServer* second = OpenDialog();
    QVERIFY(first && second && first != second);
    // A QPointer turns null when its object is deleted, so the check after the deferred deletes
    // can tell a hidden dialog from a destroyed one.
    QPointer<db::TfmSQLServer> a = first, b = second;
    QTest::mouseClick(first->Button3Cancle, Qt::LeftButton);
    // The Access page has its own cancel button, so closing is tried in three ways: each page's
    // button and the close box.
    second->PageControl1->setCurrentIndex(0);
    QTest::mouseClick(second->AccessCancel, Qt::LeftButton);
    db::TfmSQLServer* third = OpenDialog();
    QVERIFY(third && third != first && third != second);
    QPointer<db::TfmSQLServer> c = third;
    third->close();  // the close box
    guitest::ProcessDeferredDeletes();
    QVERIFY(a && b && c);
    QVERIFY(a->isHidden() && b->isHidden() && c->isHidden());
    QVERIFY(boxes_->Boxes().empty());
  }

  void browseThenCancelEmptiesTheBoxAndOkRefusesTheEmptyName() {
    db::TfmSQLServer* d = OpenDialog();
    d->PageControl1->setCurrentIndex(0);
    // Text is put in first so that the test can see the cancelled browse clear it.
    d->EditDbfName->setText("left over");
    const std::string before = Conn().ConnectionString();
    files_->Cancel();
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QCOMPARE(files_->Requests().size(), size_t{1});
    const platform::FileDialogRequest& request = files_->Requests()[0];
    QCOMPARE(request.kind, platform::FileDialogKind::Open);
    COMPARE_STR(request.title, "要打开的数据库文件");
    QVERIFY(request.filter == (std::vector<platform::FileFilter>{{"MDB", "*.mdb"}, {"所有文件", "*.*"}}));
    COMPARE_STR(request.fileName, "");
    QVERIFY(d->EditDbfName->text().isEmpty());

    QTest::mouseClick(d->AccessOK, Qt::LeftButton);
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"数据库文件名不能为空！", "提示", 0x10}}));
    // The refusal closes the dialog as a success does, but the connection string and the closed
    // state stay as they were.
    QVERIFY(d->isHidden());
    COMPARE_STR(Conn().ConnectionString(), before);
    QVERIFY(!Conn().Connected());
  }

  // The real file dialog behind the browse button: the types as the form
  // names them, matched in any case; folders, sizes and dates in Chinese,
  // whatever locale the process runs in.
  void theRealBrowseDialogSpeaksChinese() {
    const std::string dir = folder_ + "/files";
    std::filesystem::create_directories(dir + "/sub");
    // Each file holds five bytes, the source of the size checked below. The upper-case extension
    // tests matching in any case, and noext must appear only under the second type although it has
    // no dot.
    for (const char* name : {"a.MDB", "b.mdb", "c.txt", "noext"}) std::ofstream(dir + "/" + name) << "12345";
    // 2024-03-05 14:07 local time.
    const std::chrono::sys_seconds modified{
        std::chrono::seconds{QDateTime(QDate(2024, 3, 5), QTime(14, 7)).toSecsSinceEpoch()}};
    // The time was built from local time and turned into epoch seconds, so the dialog shows 14:07
    // again in any time zone.
    std::filesystem::last_write_time(dir + "/a.MDB", std::chrono::file_clock::from_sys(modified));
    files_.reset();  // the program's own runner: the real dialog
    db::TfmSQLServer* d = OpenDialog();
    d->PageControl1->setCurrentIndex(0);
    bool checked = false;
    // Queued before the click, because the click blocks inside the modal dialog. The lambda then
    // runs in that dialog's own event loop.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      QVERIFY(types);
      QCOMPARE(Items(types), (QStringList{"MDB (*.mdb)", Utf8("所有文件 (*.*)")}));
      dialog->setDirectory(QString::fromStdString(dir));
      auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      QVERIFY(list);
      // Maps each name to its other three columns: 0 is the size, 1 the type and 2 the date. The
      // map sorts by name, so the comparisons do not depend on the order of the view.
      const auto shown = [list] {
        QMap<QString, QStringList> rows;
        const QModelIndex root = list->rootIndex();
        for (int r = 0; r < list->model()->rowCount(root); ++r) {
          QStringList columns;
          for (int c = 0; c < 4; ++c) columns << list->model()->index(r, c, root).data().toString();
          rows.insert(columns.takeFirst(), columns);
        }
        return rows;
      };
      // The file system model fills in the background, so the check is repeated until the rows
      // arrive.
      QTRY_COMPARE(shown().keys(), (QStringList{"a.MDB", "b.mdb", "sub"}));
      QTRY_COMPARE(shown().value("sub").value(1), Utf8("文件夹"));
      QCOMPARE(shown().value("a.MDB").value(0), Utf8("5 字节"));
      QCOMPARE(shown().value("a.MDB").value(2), QStringLiteral("2024/3/5 14:07"));
      types->setCurrentIndex(1);
      // Setting the index from code does not emit activated, the signal the file dialog applies
      // its filter on, so it is sent by hand.
      emit types->activated(1);
      QTRY_COMPARE(shown().keys(), (QStringList{"a.MDB", "b.mdb", "c.txt", "noext", "sub"}));
      checked = true;
      dialog->reject();
    });
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    // A check that fails inside the lambda returns only from the lambda. This flag shows that it
    // ran to its end.
    QVERIFY(checked);
    QVERIFY(d->EditDbfName->text().isEmpty());
    // cleanup calls the scripted runner, so there has to be one again.
    files_ = std::make_unique<platform::ScriptedFileDialogRunner>();
  }

  void okTakesTheChosenFileNotTheEditedText() {
    const std::string chosen = MakeDatabase("chosen.sqlite", {"pictures", "sounds"});
    // The other file is a valid database too, so taking the typed path would also connect, but
    // with "elsewhere" in the table list.
    const std::string other = MakeDatabase("other.sqlite", {"elsewhere"});
    db::TfmSQLServer* d = OpenDialog();
    d->PageControl1->setCurrentIndex(0);
    files_->Answer(chosen);
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QCOMPARE(d->EditDbfName->text(), QString::fromStdString(chosen));
    d->EditDbfName->selectAll();
    QTest::keyClicks(d->EditDbfName, QString::fromStdString(other));
    QTest::mouseClick(d->AccessOK, Qt::LeftButton);

    COMPARE_STR(Conn().ConnectionString(), db::JetConnectionString(chosen));
    // The literal text is compared as well, so a change in the composing function cannot slip
    // through by altering both sides at once.
    COMPARE_STR(Conn().ConnectionString(), "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + chosen +
                                               ";Mode=Share Deny None;Extended Properties=");
    QVERIFY(Conn().Connected());
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"数据库文件已经打开", "提示", 0x10}}));
    QCOMPARE(Items(W().ComboBoxTable), (QStringList{"pictures", "sounds"}));
    QCOMPARE(W().ComboBoxTable->currentText(), Utf8("表选择"));
    QVERIFY(d->isHidden());
  }

  void okWithoutBrowsingIgnoresWhatWasTyped() {
    const std::string path = MakeDatabase("typed.sqlite", {"t"});
    db::TfmSQLServer* d = OpenDialog();
    d->PageControl1->setCurrentIndex(0);
    // The typed path names a real database, so the refusal can only come from no file having been
    // chosen by browsing.
    QTest::keyClicks(d->EditDbfName, QString::fromStdString(path));
    QTest::mouseClick(d->AccessOK, Qt::LeftButton);
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"数据库文件名不能为空！", "提示", 0x10}}));
    QVERIFY(d->isHidden());
    QVERIFY(!Conn().Connected());
    QCOMPARE(W().ComboBoxTable->count(), 0);
  }

  void aFileThatCannotBeOpenedKeepsTheDialogAndTheOldList() {
    ConnectThroughAccessPage(MakeDatabase("good.sqlite", {"kept"}));
    boxes_->Clear();
    // A table is left open on the good database so that the failed open can be seen to close it.
    W().BinaryFieldName = "pic";
    W().ADOTable1.SetTableName("kept");
    W().ADOTable1.Open();

    const std::string junk = folder_ + "/junk.mdb";
    {
      // The fixed seed gives the same 8192 bytes in each run, so the outcome does not vary from
      // run to run.
      std::mt19937 random(20261222);
      std::ofstream out(junk, std::ios::binary);
      for (int i = 0; i < 8192; ++i) out.put(static_cast<char>(random()));
    }
    db::TfmSQLServer* d = OpenDialog();
    d->PageControl1->setCurrentIndex(0);
    files_->Answer(junk);
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QTest::mouseClick(d->AccessOK, Qt::LeftButton);
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"已经打开数据库文件时出错", "提示", 0x10}}));
    QVERIFY(d->isVisible());
    // The failed open does not go back to the earlier database: connection and table end up
    // closed, and only the list of table names remains.
    QVERIFY(!Conn().Connected());
    QVERIFY(!W().ADOTable1.Active());
    QCOMPARE(Items(W().ComboBoxTable), QStringList{"kept"});
  }

  void aSecondConnectClosesTheTableThenTheConnection() {
    const std::string first = MakeDatabase("first.sqlite", {"a1", "b1"});
    ConnectThroughAccessPage(first);
    // A table and a field chosen on the first database.
    W().ComboBoxTable->setEditText("a1");
    // Setting the text from code is not a keystroke, so the change handlers are called directly to
    // make the choice.
    W().ComboBoxTableChange();
    W().ComboBoxField->setEditText("pic");
    W().ComboBoxFieldChange();
    QVERIFY(W().ADOTable1.Active());
    const QStringList fields = Items(W().ComboBoxField);
    const QString label = W().Label3->text();
    boxes_->Clear();

    std::vector<std::string> closedWith;
    // Notes the connection string at the moment the table closes. If the new string were set
    // first, the list would hold the second database's string.
    W().ADOTable1.AddListener([this, &closedWith](data::Table::Change change, size_t) {
      if (change == data::Table::Change::Closed) closedWith.push_back(Conn().ConnectionString());
    });
    const std::string second = MakeDatabase("second.sqlite", {"a2"});
    ConnectThroughAccessPage(second);
    // The table closed while the connection still held the first string.
    QCOMPARE(closedWith.size(), size_t{1});
    COMPARE_STR(closedWith[0], db::JetConnectionString(first));
    COMPARE_STR(Conn().ConnectionString(), db::JetConnectionString(second));
    QCOMPARE(Items(W().ComboBoxTable), QStringList{"a2"});
    // The field choice keeps what it had until a table is chosen.
    QCOMPARE(Items(W().ComboBoxField), fields);
    QCOMPARE(W().Label3->text(), label);
    COMPARE_STR(W().BinaryFieldName, "pic");
    QVERIFY(!W().ADOTable1.Active());
  }

  void twoDialogsSideBySideWorkOnTheOneConnection() {
    const std::string one = MakeDatabase("one.sqlite", {"t_one"});
    const std::string two = MakeDatabase("two.sqlite", {"t_two"});
    db::TfmSQLServer* a = OpenDialog();
    db::TfmSQLServer* b = OpenDialog();
    QVERIFY(a && b && a != b);
    a->PageControl1->setCurrentIndex(0);
    b->PageControl1->setCurrentIndex(0);
    files_->Answer(one);
    QTest::mouseClick(a->BitBtn1, Qt::LeftButton);
    files_->Answer(two);
    QTest::mouseClick(b->BitBtn1, Qt::LeftButton);
    // The dialogs are confirmed in the reverse order of browsing. If they shared one chosen file,
    // the later OK in the first dialog would open two.sqlite again.
    QTest::mouseClick(b->AccessOK, Qt::LeftButton);
    COMPARE_STR(Conn().ConnectionString(), db::JetConnectionString(two));
    QCOMPARE(Items(W().ComboBoxTable), QStringList{"t_two"});
    QTest::mouseClick(a->AccessOK, Qt::LeftButton);  // each dialog keeps its own chosen file
    COMPARE_STR(Conn().ConnectionString(), db::JetConnectionString(one));
    QCOMPARE(Items(W().ComboBoxTable), QStringList{"t_one"});
    QVERIFY(a->isHidden() && b->isHidden());
  }

  void sqlServerStringFromTheTrimmedEntries() {
    std::vector<std::string> handed;
    // Joins the parsed values into one text, so a single comparison covers all five, and the size
    // of the list shows how often a provider was asked for.
    FactoryScope scope([&handed](const data::ConnectionString& cs) -> std::unique_ptr<data::Provider> {
      handed.push_back(cs.GetOr("Provider") + "|" + cs.GetOr("Data Source") + "|" + cs.GetOr("Initial Catalog") +
                       "|" + cs.GetOr("User ID") + "|" + cs.GetOr("Password"));
      return std::make_unique<ListOnlyProvider>(std::vector<std::string>{"dbo.pictures", "dbo.sounds"});
    });
    db::TfmSQLServer* d = OpenDialog();
    // The entries have blanks, a tab, a line break or a control character at their ends, and all
    // of these must be gone from the composed string.
    d->EditServer->setText(" \t127.0.0.1,1433\n ");
    d->EditDataBase->setText("  pictures ");
    d->EditUser->setText("sa\x01");
    // Trimming leaves p;w"d'. The semicolon forces double quotes around the value, and the quote
    // inside is doubled, giving "p;w""d'" in the string; parsing turns it back.
    d->EditPassword->setText(" p;w\"d' ");
    QTest::mouseClick(d->ButtonOK, Qt::LeftButton);
    COMPARE_STR(Conn().ConnectionString(),
                "Provider=SQLOLEDB.1;intergrated Security=SSPI;Persist Security Info=False;Initial Catalog=pictures;"
                "Data Source=127.0.0.1,1433;User ID=sa;Password=\"p;w\"\"d'\";");
    // The password reaches the provider whole; nothing else changed.
    QCOMPARE(handed.size(), size_t{1});
    COMPARE_STR(handed[0], "SQLOLEDB.1|127.0.0.1,1433|pictures|sa|p;w\"d'");
    QVERIFY(Conn().Connected());
    QCOMPARE(Items(W().ComboBoxTable), (QStringList{"dbo.pictures", "dbo.sounds"}));
    // Unlike the Access page, this page reports nothing on success.
    QVERIFY(boxes_->Boxes().empty());
    QVERIFY(d->isHidden());
  }

  void sqlServerOpenThatLeavesTheConnectionClosed() {
    // A null provider makes the open end without an exception and without a connection, a case
    // apart from the thrown error in the next test.
    FactoryScope scope([](const data::ConnectionString&) -> std::unique_ptr<data::Provider> { return nullptr; });
    db::TfmSQLServer* d = OpenDialog();
    d->EditServer->setText("srv");
    QTest::mouseClick(d->ButtonOK, Qt::LeftButton);
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"数据库没有连接", "警告对话框", 0x30}}));
    QVERIFY(d->isHidden());
    QCOMPARE(W().ComboBoxTable->count(), 0);
  }

  void sqlServerOpenErrorGoesToTheStandardErrorBoxAndTheDialogStays() {
    // A database and a table open before: the OK closes both first.
    ConnectThroughAccessPage(MakeDatabase("before.sqlite", {"t"}));
    W().BinaryFieldName = "pic";
    W().ADOTable1.SetTableName("t");
    W().ADOTable1.Open();
    boxes_->Clear();
    FactoryScope scope([](const data::ConnectionString&) -> std::unique_ptr<data::Provider> {
      throw base::Exception("无法连接到服务器 srv", base::ErrorKind::Refused);
    });
    db::TfmSQLServer* d = OpenDialog();
    d->EditServer->setText("srv");
    d->EditUser->setText("sa");
    d->EditPassword->setText("s3cret");
    QTest::mouseClick(d->ButtonOK, Qt::LeftButton);
    // The exception's text has no full stop; the standard error box adds one and uses the
    // program's name as its caption.
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"无法连接到服务器 srv.", "Varnook", 0x10}}));
    QVERIFY(d->isVisible());
    // The entries stay in the dialog, so the operator can correct one and press OK again.
    QCOMPARE(d->EditServer->text(), QStringLiteral("srv"));
    QCOMPARE(d->EditPassword->text(), QStringLiteral("s3cret"));
    QVERIFY(!W().ADOTable1.Active());
    QVERIFY(!Conn().Connected());
    // The earlier database's table list stays, although its connection is closed.
    QCOMPARE(Items(W().ComboBoxTable), QStringList{"t"});
  }

  void sqlServerWithTheRealProviderFailsClearlyWithoutThePassword() {
    db::TfmSQLServer* d = OpenDialog();
    d->EditServer->setText("127.0.0.1,9");  // nothing listens there
    d->EditDataBase->setText("pictures");
    d->EditUser->setText("sa");
    d->EditPassword->setText("pw-Geheim-密码");
    QTest::mouseClick(d->ButtonOK, Qt::LeftButton);
    const std::vector<Box> shown = boxes_->Take();
    // No factory is installed here, so the real provider makes the attempt. Its wording is left
    // open: only the box's caption and flags are fixed, with some text that lacks the password.
    QCOMPARE(shown.size(), size_t{1});
    QCOMPARE(shown[0].caption, std::string("Varnook"));
    QCOMPARE(shown[0].flags, 0x10u);
    QVERIFY(!shown[0].text.empty());
    // Searches for the ASCII part alone, so a password whose Chinese characters were changed on
    // the way would still be found.
    QVERIFY(shown[0].text.find("pw-Geheim") == std::string::npos);
    QVERIFY(d->isVisible());
    QVERIFY(!Conn().Connected());
  }

  void aTableListThatCannotBeReadLeavesTheDialogOpen() {
    FactoryScope scope([](const data::ConnectionString&) -> std::unique_ptr<data::Provider> {
      // The empty list makes TableNames throw after the connection has opened. The factory ignores
      // the path, so any.mdb need not exist.
      return std::make_unique<ListOnlyProvider>(std::vector<std::string>{});
    });
    db::TfmSQLServer* d = OpenDialog();
    d->PageControl1->setCurrentIndex(0);
    files_->Answer(folder_ + "/any.mdb");
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QTest::mouseClick(d->AccessOK, Qt::LeftButton);
    // The order shows the sequence: the open is reported first, then the list fails. The
    // connection stays open.
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"数据库文件已经打开", "提示", 0x10},
                                               {"无法列出数据库中的表.", "Varnook", 0x10}}));
    QVERIFY(d->isVisible());
    QVERIFY(Conn().Connected());
  }

  void fillTableListKeepsTheTextAndFiresNothing() {
    const std::string path = MakeDatabase("fill.sqlite", {"zeta", "alpha", "mid"});
    Conn().SetConnectionString(db::JetConnectionString(path));
    W().ComboBoxField->addItem("untouched");
    QComboBox* box = W().ComboBoxTable;
    // The spies cover index, text and edit signals, because a refill that sent one of them could
    // run the table change as if the operator had chosen something.
    QSignalSpy index(box, &QComboBox::currentIndexChanged);
    QSignalSpy text(box, &QComboBox::currentTextChanged);
    QSignalSpy edit(box, &QComboBox::editTextChanged);
    QSignalSpy activated(box, &QComboBox::textActivated);
    QSignalSpy edited(box->lineEdit(), &QLineEdit::textEdited);
    W().FillTableList();
    // The names were created out of alphabetical order, so sorting them would fail here.
    QCOMPARE(Items(box), (QStringList{"zeta", "alpha", "mid"}));  // the provider's order
    QCOMPARE(box->currentText(), Utf8("表选择"));
    W().FillTableList();  // a refill replaces, never appends
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->currentText(), Utf8("表选择"));
    for (QSignalSpy* spy : {&index, &text, &edit, &activated, &edited}) QCOMPARE(spy->count(), 0);
    // Nothing else moved: no table change ran.
    COMPARE_STR(W().ADOTable1.TableName(), "picfiles");
    QCOMPARE(Items(W().ComboBoxField), QStringList{"untouched"});
    QVERIFY(!W().ADOTable1.Active());

    // What the operator typed stays too.
    box->lineEdit()->selectAll();
    // Real keystrokes do run the table change, in contrast to the refills above: the table name
    // follows the typed text at once.
    QTest::keyClicks(box->lineEdit(), "al");
    COMPARE_STR(W().ADOTable1.TableName(), "al");
    W().FillTableList();
    // The typed text stays although no listed table is called "al"; the refill does not swap it
    // for an entry or for the prompt.
    QCOMPARE(box->currentText(), QStringLiteral("al"));
    COMPARE_STR(W().ADOTable1.TableName(), "al");
    QVERIFY(boxes_->Boxes().empty());
  }
};

}  // namespace

// The test class is declared in this source file, so its generated meta-object code has to be
// included after it; without that include the program would not link.
VARNOOK_GUI_TEST_MAIN(ConnectionDialogTest)

#include "ConnectionDialogTest.moc"

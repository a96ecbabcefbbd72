// Choosing the table and the field: what each keystroke and pick does, the
// order of the steps, the field-type label, and BinaryFieldName.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QToolButton>

#include <filesystem>

#include "GuiTest.h"
#include "base/MemoryLimit.h"
#include "data/Connection.h"
#include "data/FieldType.h"
#include "db/ConnectionStrings.h"
#include "platform/SampleDatabase.h"
#include "tests/data/SqliteTestDb.h"

using guitest::Box;
using guitest::Items;
using guitest::Utf8;

namespace {

// A real provider that counts the field listings asked of it.
class CountingProvider : public data::Provider {
 public:
  CountingProvider(std::unique_ptr<data::Provider> real, int* listings) : real_(std::move(real)), listings_(listings) {}
  std::vector<std::string> TableNames() override { return real_->TableNames(); }
  std::vector<std::string> FieldNames(const std::string& table) override {
    ++*listings_;
    return real_->FieldNames(table);
  }
  std::unique_ptr<data::TableSource> OpenTable(const std::string& table) override { return real_->OpenTable(table); }
  std::unique_ptr<data::TableSource> OpenRows(const std::string& table, const data::RowSelection& rows) override {
    return real_->OpenRows(table, rows);
  }

 private:
  std::unique_ptr<data::Provider> real_;
  int* listings_;
};

// Records the order in which widgets are enabled.
class EnableJournal : public QObject {
 public:
  QStringList order;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled()) {
      order << watched->objectName();
    }
    return false;
  }
};

class TableFieldSelectionTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<guitest::MainWindowFixture> fixture_;
  std::unique_ptr<platform::RecordingMessageBoxSink> boxes_;
  std::string folder_;

  app::TfmMain& W() { return fixture_->Window(); }

  // t1: three rows of every kind of column; e: no rows.
  void ConnectToSample() {
    const std::string path = folder_ + "/choice.sqlite";
    fixture_->Connection().Close();
    std::filesystem::remove(path);
    {
      data::testing::SqliteDb db(path);
      db.Exec("CREATE TABLE t1 (id INTEGER PRIMARY KEY, pic BLOB, note TEXT)");
      db.Exec("CREATE TABLE t12 (x INT)");
      db.Exec("CREATE TABLE e (id INTEGER PRIMARY KEY, pic BLOB)");
      for (int i = 1; i <= 3; ++i) {
        db.ExecWithBlobs("INSERT INTO t1 (id, pic, note) VALUES (" + std::to_string(i) + ", ?, 'n')",
                         {std::string("\x01\x02\x03", 3)});
      }
    }
    fixture_->Connection().SetConnectionString(db::JetConnectionString(path));
    fixture_->Connection().Open();
    W().FillTableList();
  }

  // The operator types `text` into a box's edit part, letter by letter.
  void Type(QComboBox* box, const QString& text) {
    box->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), text);
  }

  // The operator opens the list and clicks the item with `text`.
  void Pick(QComboBox* box, const QString& text) {
    const int target = box->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    box->showPopup();
    QAbstractItemView* list = box->view();
    QTRY_VERIFY(list->isVisible());
    list->scrollTo(list->model()->index(target, 0));
    const QRect item = list->visualRect(list->model()->index(target, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(box->currentText(), text);
  }

  // The operator walks the list with the arrow keys: every step is a pick.
  void StepDown(QComboBox* box, int steps) {
    box->setFocus();
    for (int i = 0; i < steps; ++i) QTest::keyClick(box, Qt::Key_Down);
  }

  // The label is as wide as its text and lies inside the panel's frame.
  void ShowsItsTextWhole(const QLabel* label) {
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    QVERIFY(label->parentWidget()->contentsRect().contains(label->geometry()));
  }

  std::vector<QToolButton*> RecordButtons() {
    return {W().btLast, W().btFirst, W().btPrior, W().btNext, W().btSearch, W().btExecl};
  }

 private slots:
  void init() {
    folder_ = guitest::NewFolder("choice");
    fixture_ = std::make_unique<guitest::MainWindowFixture>();
    boxes_ = std::make_unique<platform::RecordingMessageBoxSink>();
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
  }

  void cleanup() {
    data::Connection::SetProviderFactoryForTesting(nullptr);
    fixture_.reset();
    boxes_.reset();
    std::filesystem::remove_all(folder_);
  }

  void everyKeystrokeInTheTableBoxListsThatTablesFields() {
    int listings = 0;
    data::Connection::SetProviderFactoryForTesting([&listings](const data::ConnectionString& cs) {
      return std::make_unique<CountingProvider>(data::OpenProviderFor(cs), &listings);
    });
    ConnectToSample();
    Type(W().ComboBoxTable, "t1");
    QCOMPARE(listings, 2);  // "t", then "t1"
    COMPARE_STR(W().ADOTable1.TableName(), "t1");
    QCOMPARE(Items(W().ComboBoxField), (QStringList{"id", "pic", "note"}));
    QCOMPARE(W().ComboBoxField->currentText(), Utf8("字段选择"));  // its text stays
    QTest::keyClick(W().ComboBoxTable->lineEdit(), Qt::Key_2);
    QCOMPARE(listings, 3);
    COMPARE_STR(W().ADOTable1.TableName(), "t12");
    QCOMPARE(Items(W().ComboBoxField), QStringList{"x"});
    QTest::keyClick(W().ComboBoxTable->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(listings, 4);
    QCOMPARE(Items(W().ComboBoxField), (QStringList{"id", "pic", "note"}));
    // A name of no table lists nothing, without an error.
    Type(W().ComboBoxTable, "nope");
    QCOMPARE(W().ComboBoxField->count(), 0);
    QVERIFY(boxes_->Boxes().empty());
    QVERIFY(!W().ADOTable1.Active());
  }

  void namesAreTrimmedBeforeUse() {
    ConnectToSample();
    Type(W().ComboBoxTable, " \tt1  ");
    COMPARE_STR(W().ADOTable1.TableName(), "t1");
    QCOMPARE(W().ComboBoxField->count(), 3);
    W().ComboBoxField->setEditText("  pic ");
    W().ComboBoxFieldChange();
    COMPARE_STR(W().BinaryFieldName, "pic");
    QVERIFY(W().ADOTable1.Active());
  }

  void aPickFromTheListIsAChange() {
    ConnectToSample();
    Pick(W().ComboBoxTable, "e");
    COMPARE_STR(W().ADOTable1.TableName(), "e");
    QCOMPARE(Items(W().ComboBoxField), (QStringList{"id", "pic"}));
    Pick(W().ComboBoxField, "pic");
    QVERIFY(W().ADOTable1.Active());
    COMPARE_STR(W().BinaryFieldName, "pic");
    // Picking what the box already shows is a pick all the same: the table
    // is closed and its fields listed again.
    Pick(W().ComboBoxTable, "e");
    QVERIFY(!W().ADOTable1.Active());
    QCOMPARE(Items(W().ComboBoxField), (QStringList{"id", "pic"}));
    // Each arrow key on the list is a pick of its own.
    int listings = 0;
    data::Connection::SetProviderFactoryForTesting([&listings](const data::ConnectionString& cs) {
      return std::make_unique<CountingProvider>(data::OpenProviderFor(cs), &listings);
    });
    ConnectToSample();
    W().ComboBoxTable->setCurrentIndex(-1);
    StepDown(W().ComboBoxTable, 2);  // t1, then t12
    QCOMPARE(listings, 2);
    COMPARE_STR(W().ADOTable1.TableName(), "t12");
  }

  // A reconnect closes the table and keeps both boxes' texts: picking the
  // same two names again reopens it and shows the first record.
  void pickingTheShownNamesAgainReopensTheTable() {
    ConnectToSample();
    Pick(W().ComboBoxTable, "t1");
    Pick(W().ComboBoxField, "pic");
    QVERIFY(W().ADOTable1.Active());
    W().CloseBrowsedTable();
    int listings = 0;
    data::Connection::SetProviderFactoryForTesting([&listings](const data::ConnectionString& cs) {
      return std::make_unique<CountingProvider>(data::OpenProviderFor(cs), &listings);
    });
    ConnectToSample();
    QCOMPARE(W().ComboBoxTable->currentText(), QStringLiteral("t1"));
    QCOMPARE(W().ComboBoxField->currentText(), QStringLiteral("pic"));
    Pick(W().ComboBoxTable, "t1");
    QCOMPARE(listings, 1);
    int scrolls = 0;
    W().ADOTable1.AddListener([&scrolls](data::Table::Change, size_t) { ++scrolls; });
    Pick(W().ComboBoxField, "pic");
    QVERIFY(W().ADOTable1.Active());
    QVERIFY(scrolls > 0);
    COMPARE_STR(W().BinaryFieldName, "pic");
    QCOMPARE(W().ADOTable1.CurrentRow(), size_t{0});
    // The Enter key on the list picks too.
    W().ComboBoxTable->showPopup();
    QTRY_VERIFY(W().ComboBoxTable->view()->isVisible());
    W().ComboBoxTable->view()->setCurrentIndex(W().ComboBoxTable->view()->model()->index(0, 0));
    QTest::keyClick(W().ComboBoxTable->view(), Qt::Key_Return);
    QTRY_VERIFY(!W().ComboBoxTable->view()->isVisible());
    QCOMPARE(listings, 2);
    QVERIFY(!W().ADOTable1.Active());
    QVERIFY(boxes_->Boxes().empty());
  }

  // Keys and focus moves that leave the text as it was run nothing, also
  // when the text names an item (the box then reports an activation).
  void aKeystrokeThatChangesNoTextRunsNothing() {
    int listings = 0;
    data::Connection::SetProviderFactoryForTesting([&listings](const data::ConnectionString& cs) {
      return std::make_unique<CountingProvider>(data::OpenProviderFor(cs), &listings);
    });
    ConnectToSample();
    Type(W().ComboBoxTable, "t1");
    QCOMPARE(listings, 2);
    QLineEdit* edit = W().ComboBoxTable->lineEdit();
    for (Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(edit, key);
    }
    W().ComboBoxField->setFocus();
    QTRY_VERIFY(W().ComboBoxField->hasFocus());
    QCoreApplication::processEvents();
    QCOMPARE(listings, 2);
    // A pick that lands on no item picks nothing.
    W().ComboBoxTable->showPopup();
    QTRY_VERIFY(W().ComboBoxTable->view()->isVisible());
    QTest::mouseClick(W().ComboBoxTable->view()->viewport(), Qt::LeftButton, {}, QPoint(-5, -5));
    W().ComboBoxTable->hidePopup();
    QTRY_VERIFY(!W().ComboBoxTable->view()->isVisible());
    QCoreApplication::processEvents();
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(listings, 2);
  }

  // The open list of either box shows every name whole, however much wider
  // than the box it is (Access tables have columns like
  // PROJ_PROP_AUTHOR beside PROJ_PROP_COMPANY).
  void longNamesShowWholeInTheOpenLists() {
    const std::string path = folder_ + "/long.sqlite";
    {
      data::testing::SqliteDb db(path);
      db.Exec("CREATE TABLE short (x INT)");
      db.Exec(
          "CREATE TABLE project_reserved_binary_data_archive (proj_id INTEGER PRIMARY KEY, "
          "proj_prop_author_of_the_project TEXT, proj_prop_company_of_the_project TEXT, "
          "reserved_binary_data_of_the_project BLOB)");
    }
    fixture_->Connection().SetConnectionString(db::JetConnectionString(path));
    fixture_->Connection().Open();
    W().FillTableList();
    Pick(W().ComboBoxTable, "project_reserved_binary_data_archive");
    QCOMPARE(W().ComboBoxField->count(), 4);
    for (QComboBox* box : {W().ComboBoxTable, W().ComboBoxField}) {
      box->showPopup();
      QAbstractItemView* list = box->view();
      QTRY_VERIFY(list->isVisible());
      for (int row = 0; row < box->count(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        QVERIFY2(list->sizeHintForIndex(index).width() <= list->viewport()->width(),
                 qPrintable(QString("%1: %2 > %3")
                                .arg(box->itemText(row))
                                .arg(list->sizeHintForIndex(index).width())
                                .arg(list->viewport()->width())));
      }
      box->hidePopup();
      QTRY_VERIFY(!list->isVisible());
    }
    // The boxes themselves keep their size on the panel.
    QCOMPARE(W().ComboBoxTable->width(), 145);
    QCOMPARE(W().ComboBoxField->width(), 145);
    // A shorter list afterwards is not held at the old width.
    Pick(W().ComboBoxTable, "short");
    W().ComboBoxField->showPopup();
    QTRY_VERIFY(W().ComboBoxField->view()->isVisible());
    QVERIFY(W().ComboBoxField->view()->window()->width() < 200);
    W().ComboBoxField->hidePopup();
  }

  void aNonBinaryFieldIsShownOnceUnderItsNameBeforeTheNameIsCleared() {
    ConnectToSample();
    Pick(W().ComboBoxTable, "t1");
    struct Seen {
      std::string binaryFieldName;
      QString label;
      bool buttonsEnabled;
    };
    std::vector<Seen> seen;
    W().ADOTable1.AddListener([this, &seen](data::Table::Change change, size_t) {
      if (change == data::Table::Change::Scrolled) {
        seen.push_back({W().BinaryFieldName, W().Label3->text(), W().btFirst->isEnabled()});
      }
    });
    EnableJournal journal;
    for (QToolButton* b : RecordButtons()) b->installEventFilter(&journal);
    Pick(W().ComboBoxField, "id");
    // The open showed the first record with the chosen name, before the
    // buttons and the label changed.
    QCOMPARE(seen.size(), size_t{1});
    COMPARE_STR(seen[0].binaryFieldName, "id");
    QCOMPARE(seen[0].label, Utf8("字段数据类型"));
    QVERIFY(!seen[0].buttonsEnabled);
    // Then the buttons, in this order, the label, and the name cleared.
    QCOMPARE(journal.order, (QStringList{"btLast", "btFirst", "btPrior", "btNext", "btSearch", "btExecl"}));
    QCOMPARE(W().Label3->text(), Utf8("大整数"));  // INTEGER
    QVERIFY(W().BinaryFieldName.empty());
    QVERIFY(W().ADOTable1.Active());
    // The display ran once, on the first record.
    COMPARE_STR(W().StatusText(0), "数据大小：1字节");
  }

  void aBinaryFieldKeepsItsNameAndASecondFieldDoesNotReopen() {
    ConnectToSample();
    Pick(W().ComboBoxTable, "t1");
    Pick(W().ComboBoxField, "pic");
    QCOMPARE(W().Label3->text(), Utf8("二进制数据"));
    COMPARE_STR(W().BinaryFieldName, "pic");
    COMPARE_STR(W().StatusText(1), "数据类型：Other文件");
    W().ADOTable1.Next();
    int scrolls = 0;
    W().ADOTable1.AddListener([&scrolls](data::Table::Change change, size_t) {
      if (change == data::Table::Change::Scrolled) ++scrolls;
    });
    Pick(W().ComboBoxField, "note");
    QCOMPARE(scrolls, 0);  // the table stays open on its record
    QCOMPARE(W().ADOTable1.CurrentRow(), size_t{1});
    QCOMPARE(W().Label3->text(), Utf8("宽字符串"));
    QVERIFY(W().BinaryFieldName.empty());
    // A table change closes it again and leaves the buttons enabled.
    Pick(W().ComboBoxTable, "e");
    QVERIFY(!W().ADOTable1.Active());
    for (QToolButton* b : RecordButtons()) QVERIFY(b->isEnabled());
    QCOMPARE(W().Label3->text(), Utf8("宽字符串"));
  }

  void aFieldOfAnEmptyTableOpensWithoutADisplay() {
    ConnectToSample();
    Pick(W().ComboBoxTable, "e");
    int scrolls = 0;
    W().ADOTable1.AddListener([&scrolls](data::Table::Change change, size_t) {
      if (change == data::Table::Change::Scrolled) ++scrolls;
    });
    Pick(W().ComboBoxField, "pic");
    QCOMPARE(scrolls, 0);
    QVERIFY(W().ADOTable1.Active());
    for (QToolButton* b : RecordButtons()) QVERIFY(b->isEnabled());
    QCOMPARE(W().Label3->text(), Utf8("二进制数据"));
    QCOMPARE(W().StatusPanels[0]->text(), Utf8("字段大小："));  // no display ran
    QVERIFY(boxes_->Boxes().empty());
  }

  void anEmptiedTableNameStopsTheFieldChoice() {
    ConnectToSample();
    Pick(W().ComboBoxTable, "t1");
    W().ComboBoxTable->setFocus();
    W().ComboBoxTable->lineEdit()->selectAll();
    QTest::keyClick(W().ComboBoxTable->lineEdit(), Qt::Key_Backspace);
    COMPARE_STR(W().ADOTable1.TableName(), "");
    QCOMPARE(W().ComboBoxField->count(), 0);
    W().ComboBoxField->setEditText("pic");
    W().ComboBoxFieldChange();
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"没有指定表名称", "提示", 0x10}}));
    COMPARE_STR(W().BinaryFieldName, "pic");  // set first, before the check
    QVERIFY(!W().ADOTable1.Active());
    QVERIFY(!W().btFirst->isEnabled());
  }

  void aTypedNameOfNoFieldFailsAfterTheButtonsAreEnabled() {
    ConnectToSample();
    Pick(W().ComboBoxTable, "t1");
    Pick(W().ComboBoxField, "pic");
    boxes_->Clear();
    Type(W().ComboBoxField, "zz");
    QCOMPARE(boxes_->Take(), (std::vector<Box>{{"ADOTable1: Field 'z' not found.", "Varnook", 0x10},
                                               {"ADOTable1: Field 'zz' not found.", "Varnook", 0x10}}));
    COMPARE_STR(W().BinaryFieldName, "zz");
    QCOMPARE(W().Label3->text(), Utf8("二进制数据"));
    QVERIFY(W().btExecl->isEnabled());
  }

  void anOpenThatFailsLeavesLabelAndButtons() {
    ConnectToSample();
    Pick(W().ComboBoxTable, "t1");
    {
      data::testing::SqliteDb db(folder_ + "/choice.sqlite");
      db.Exec("DROP TABLE t1");
    }
    Pick(W().ComboBoxField, "pic");
    const std::vector<Box> shown = boxes_->Take();
    QCOMPARE(shown.size(), size_t{1});
    QCOMPARE(shown[0].caption, std::string("Varnook"));
    QCOMPARE(shown[0].flags, 0x10u);
    COMPARE_STR(W().BinaryFieldName, "pic");
    QCOMPARE(W().Label3->text(), Utf8("字段数据类型"));
    QVERIFY(!W().btFirst->isEnabled());
  }

  // A table whose snapshot would pass the memory limit is refused at the
  // open, in the standard error box, and nothing else changes.
  void aTableTooLargeForTheSnapshotIsRefusedAtTheOpen() {
    ConnectToSample();
    {
      data::testing::SqliteDb db(folder_ + "/choice.sqlite");
      db.Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000)"
              "  INSERT INTO t1 (id, pic) SELECT 10 + 2 * x, x'00' FROM c");
    }
    struct Restore {
      ~Restore() { base::SetSnapshotMemoryLimit(std::nullopt); }
    } restore;
    base::SetSnapshotMemoryLimit(8 * 1024);
    Pick(W().ComboBoxTable, "t1");
    Pick(W().ComboBoxField, "pic");
    const std::vector<Box> shown = boxes_->Take();
    QCOMPARE(shown.size(), size_t{1});
    QVERIFY2(shown[0].text.find("表“t1”的记录太多，无法打开") != std::string::npos, shown[0].text.c_str());
    QCOMPARE(shown[0].flags, 0x10u);
    QVERIFY(!W().ADOTable1.Active());
    QCOMPARE(W().DBGrid1->model()->rowCount(), 0);
    QVERIFY(!W().btFirst->isEnabled());
  }

  void beforeAnyConnectTheListingUsesTheSampleDatabase() {
    // No sample database has been made in this test's data folder: the
    // listing fails with the data layer's error and the list stays empty.
    std::filesystem::remove(platform::SampleDatabasePath());
    W().ComboBoxField->addItem("stale");
    Type(W().ComboBoxTable, "p");
    const std::vector<Box> shown = boxes_->Take();
    QCOMPARE(shown.size(), size_t{1});
    QCOMPARE(shown[0].caption, std::string("Varnook"));
    QVERIFY(shown[0].text.find("sample.sqlite") != std::string::npos);
    QCOMPARE(W().ComboBoxField->count(), 0);
    QVERIFY(!W().ADOTable1.Active());

    // Once the run script's generator has made it, a typed name lists its
    // fields.
    const QString generator = QString::fromLatin1(VARNOOK_BINARY_DIR) + QStringLiteral("/tools/make-sample-db");
    QProcess make;
    make.start(generator, {});
    QVERIFY(make.waitForFinished(60000));
    QCOMPARE(make.exitCode(), 0);
    COMPARE_STR(make.readAllStandardOutput().trimmed().toStdString(), platform::SampleDatabasePath());
    QVERIFY(std::filesystem::exists(platform::SampleDatabasePath()));
    Type(W().ComboBoxTable, "picfiles");
    QVERIFY(W().ComboBoxField->count() > 0);
    QVERIFY(boxes_->Boxes().empty());
    std::filesystem::remove(platform::SampleDatabasePath());
  }

  // Every type text fits the selector panel at its design width, in the
  // window's font.
  void everyTypeTextFitsTheLabel() {
    W().Panel1->resize(420, W().Panel1->height());
    QLabel* label = W().Label3;
    const QString first = label->text();
    for (int value = 0; value < data::kFieldTypeCount; ++value) {
      const auto type = static_cast<data::TFieldType>(value);
      const QString text = QString::fromStdString(data::FieldTypeText(type));
      label->setText(text);
      label->adjustSize();
      ShowsItsTextWhole(label);
      if (QTest::currentTestFailed()) qWarning("type %d: %s", value, qPrintable(text));
    }
    label->setText(first);
  }

  void typesOfASqliteTableEndToEnd_data() {
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("binary");
    QTest::newRow("BLOB") << "BLOB" << Utf8("二进制数据") << true;
    QTest::newRow("no type") << "" << Utf8("二进制数据") << true;
    QTest::newRow("INT") << "INT" << Utf8("16位整数无符号整数") << false;
    QTest::newRow("INTEGER") << "INTEGER" << Utf8("大整数") << false;
    QTest::newRow("SMALLINT") << "SMALLINT" << Utf8("16位整数") << false;
    QTest::newRow("BIGINT") << "BIGINT" << Utf8("大整数") << false;
    QTest::newRow("TEXT") << "TEXT" << Utf8("宽字符串") << false;
    QTest::newRow("REAL") << "REAL" << Utf8("浮点数") << false;
    QTest::newRow("BOOLEAN") << "BOOLEAN" << Utf8("布尔") << false;
    QTest::newRow("DATE") << "DATE" << Utf8("日期") << false;
    QTest::newRow("TIME") << "TIME" << Utf8("时间") << false;
    QTest::newRow("DATETIME") << "DATETIME" << Utf8("日期时间") << false;
    QTest::newRow("NUMERIC") << "NUMERIC" << Utf8("Binary-Coded Decimal") << false;
  }

  void typesOfASqliteTableEndToEnd() {
    QFETCH(QString, declared);
    QFETCH(QString, label);
    QFETCH(bool, binary);
    const std::string path = folder_ + "/types.sqlite";
    {
      data::testing::SqliteDb db(path);
      db.Exec("CREATE TABLE typed (v " + declared.toStdString() + ")");
      db.Exec("INSERT INTO typed (v) VALUES (1)");
    }
    fixture_->Connection().SetConnectionString(db::JetConnectionString(path));
    W().FillTableList();
    Pick(W().ComboBoxTable, "typed");
    Pick(W().ComboBoxField, "v");
    QCOMPARE(W().Label3->text(), label);
    COMPARE_STR(W().BinaryFieldName, binary ? "v" : "");
    QVERIFY(boxes_->Boxes().empty());
  }

  void typesOfAnAccessFileEndToEnd_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("binary");
    QTest::newRow("OLE Object") << "Photo" << Utf8("二进制数据") << true;
    QTest::newRow("Memo") << "Notes" << Utf8("二进制数据") << true;
    QTest::newRow("Long Integer") << "ReportsTo" << Utf8("16位整数无符号整数") << false;
    QTest::newRow("Text") << "LastName" << Utf8("宽字符串") << false;
    QTest::newRow("Date/Time") << "BirthDate" << Utf8("日期时间") << false;
    QTest::newRow("AutoNumber") << "EmployeeID" << Utf8("自动增加的32位整数计数器") << false;
  }

  void typesOfAnAccessFileEndToEnd() {
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(bool, binary);
    const std::string copy = folder_ + "/nwind.mdb";
    std::filesystem::copy_file(std::string(VARNOOK_TESTDATA) + "/access/nwind.mdb", copy,
                               std::filesystem::copy_options::overwrite_existing);
    fixture_->Connection().SetConnectionString(db::JetConnectionString(copy));
    W().FillTableList();
    Pick(W().ComboBoxTable, "Employees");
    Pick(W().ComboBoxField, field);
    QCOMPARE(W().Label3->text(), label);
    ShowsItsTextWhole(W().Label3);
    COMPARE_STR(W().BinaryFieldName, binary ? field.toStdString() : "");
    // A picture that the display cannot decode is its business; the choice
    // itself reports nothing.
    for (const Box& box : boxes_->Take()) QVERIFY2(box.caption == "Varnook", box.text.c_str());
  }
};

}  // namespace

VARNOOK_GUI_TEST_MAIN(TableFieldSelectionTest)

#include "TableFieldSelectionTest.moc"

// A database file dropped onto the main window opens as the Access page's
// OK opens a chosen file: the table list filled, no box; an error in the
// standard error box. The drag events go where Qt sends them: to the window,
// and to the children that take drops themselves (the combo boxes' text,
// the hex view).
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "GuiTest.h"
#include "tools/sample/PictureSamples.h"

using guitest::Box;
using guitest::Items;

namespace {

std::unique_ptr<QMimeData> Files(const QStringList& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data->setUrls(urls);
  data->setText(paths.join(QLatin1Char('\n')));
  return data;
}

// Drags `data` over `target` and drops it there; whether the drag was
// accepted.
bool DragAndDrop(QWidget* target, const QMimeData* data) {
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

const QString kNwind = QStringLiteral(VARNOOK_TESTDATA "/access/nwind.mdb");

class DatabaseDropTest : public QObject {
  Q_OBJECT

  std::unique_ptr<guitest::MainWindowFixture> fixture_;
  std::unique_ptr<platform::RecordingMessageBoxSink> boxes_;
  std::string folder_;
  QString sample_;

  app::TfmMain& W() { return fixture_->Window(); }

 private slots:
  void init() {
    boxes_ = std::make_unique<platform::RecordingMessageBoxSink>();
    fixture_ = std::make_unique<guitest::MainWindowFixture>();
    folder_ = guitest::NewFolder("drop");
    sample_ = QString::fromStdString(folder_ + "/sample.sqlite");
    samples::WriteSampleDatabase(sample_.toStdString());
    W().show();
    QVERIFY(QTest::qWaitForWindowExposed(&W()));
  }
  void cleanup() {
    fixture_.reset();
    boxes_.reset();
  }

  void aDroppedFileOpensWhereverItLands() {
    struct Case {
      const char* where;
      QWidget* target;
      QString file;
      QStringList tables;
    };
    const QStringList nwindTables = {"Order Details", "Orders",    "Products",  "Shippers", "Categories",
                                     "Customers",     "Employees", "Suppliers", QString::fromUtf8("Umsätze")};
    // The children that take drops themselves come first: their own drop
    // handling would insert the file's name as text.
    QVERIFY(W().ComboBoxTable->lineEdit()->acceptDrops());
    const QString fieldText = W().ComboBoxField->currentText();
    const Case cases[] = {
        {"window", &W(), sample_, {"picfiles"}},
        {"field box", W().ComboBoxField->lineEdit(), kNwind, nwindTables},
        {"grid", W().DBGrid1->viewport(), sample_, {"picfiles"}},
        {"hex view", W().MemoHex->viewport(), kNwind, nwindTables},
    };
    for (const Case& c : cases) {
      const auto data = Files({c.file, QStringLiteral("/elsewhere/ignored.mdb")});
      QVERIFY2(DragAndDrop(c.target, data.get()), c.where);
      QCOMPARE(Items(W().ComboBoxTable), c.tables);
      QCOMPARE(boxes_->Take(), std::vector<Box>{});
    }
    QCOMPARE(W().ComboBoxField->currentText(), fieldText);
    QVERIFY(fixture_->Connection().Connected());
  }

  void aDropOfSomethingElseIsNotTaken() {
    QMimeData text;
    text.setText(QStringLiteral("just text"));
    QVERIFY(!DragAndDrop(&W(), &text));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/db.mdb"))});
    QVERIFY(!DragAndDrop(&W(), &web));
    QCOMPARE(W().ComboBoxTable->count(), 0);
    QVERIFY(!fixture_->Connection().Connected());
  }

  void aFileThatIsNoDatabaseShowsTheErrorBox() {
    QVERIFY(DragAndDrop(&W(), Files({sample_}).get()));
    QCOMPARE(W().ComboBoxTable->count(), 1);
    const std::string notes = folder_ + "/notes.txt";
    std::ofstream(notes) << "not a database";
    QVERIFY(DragAndDrop(&W(), Files({QString::fromStdString(notes)}).get()));
    const std::vector<Box> boxes = boxes_->Take();
    QCOMPARE(boxes.size(), size_t{1});
    QVERIFY2(boxes[0].text.find(notes) != std::string::npos, boxes[0].text.c_str());
    COMPARE_STR(boxes[0].caption, Application->Title());
    QCOMPARE(boxes[0].flags, platform::MB_ICONERROR);
    // As after a failed Access OK: the connection closed, the list kept.
    QVERIFY(!fixture_->Connection().Connected());
    QCOMPARE(Items(W().ComboBoxTable), QStringList{"picfiles"});
  }

  void aDatabaseWaitsWhileAModalWindowIsOpen() {
    QDialog modal(&W());
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    QVERIFY(QApplication::activeModalWidget() == &modal);
    W().RequestDatabase(kNwind.toStdString());
    W().RequestDatabase(sample_.toStdString());  // the later one is the one that opens
    QVERIFY(W().DatabaseRequestWaiting());
    QTest::qWait(400);
    QCOMPARE(W().ComboBoxTable->count(), 0);
    modal.close();
    QTRY_COMPARE(Items(W().ComboBoxTable), QStringList{"picfiles"});
    QVERIFY(!W().DatabaseRequestWaiting());
  }
};

}  // namespace

VARNOOK_GUI_TEST_MAIN(DatabaseDropTest)

#include "DatabaseDropTest.moc"

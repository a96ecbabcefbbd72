// The enlarged picture window as a real window under the offscreen platform.
#include "inspect/BigGraph.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <functional>

#include "base/Exception.h"
#include "tools/sample/PictureSamples.h"

namespace {

// The unnamed stream is destroyed at the end of its statement, so the file is flushed and closed
// before the path is returned and can be loaded at once. Binary mode keeps picture bytes from
// newline translation. An existing file of that name is replaced, which the reload test relies on.
std::string WriteFile(const QTemporaryDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Runs `check` while the window is shown modally, then closes it the way
// the operator does (the close box).
void WhileShownModally(TfmBigGraph& window, const std::function<void()>& check) {
  // The timer is queued before ShowModal because the checks have to run inside its event loop. A
  // failed QVERIFY or QCOMPARE in `check` returns from `check` alone, so the window is still
  // closed and the loop ends.
  bool ran = false;
  QTimer::singleShot(0, &window, [&] {
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    check();
    ran = true;
    window.close();
  });
  window.ShowModal();
  // Without this, a ShowModal that returned early would let the test pass with nothing checked.
  QVERIFY(ran);
}

}  // namespace

class BigGraphTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this slot once before the others, and a failure here skips them all, since they
  // write their pictures into dir_.
  void initTestCase() { QVERIFY(dir_.isValid()); }
  void isAHiddenModalStayOnTopWindowWithSystemMenuOnly();
  void showsThePictureAtTwoTwoSizedToIt();
  void closingHidesAndTheNextShowReloads();
  void failedLoadKeepsThePreviousPictureAndStaysHidden_data();
  void failedLoadKeepsThePreviousPictureAndStaysHidden();
  void pictureLargerThanTheScreenScrollsWithinIt();
  void aSmallPictureStillGetsATitleBarToCloseBy_data();
  void aSmallPictureStillGetsATitleBarToCloseBy();

 private:
  // One folder serves the whole run and is deleted with the test object. Data rows of one test
  // reuse a file name, each overwriting the last row's file.
  QTemporaryDir dir_;
  std::vector<samples::PictureSample> samples_ = samples::PictureSamples();
};

void BigGraphTest::isAHiddenModalStayOnTopWindowWithSystemMenuOnly() {
  QWidget owner;
  // Here the owner deletes the window. The other tests put it on the stack after its owner, so it
  // is destroyed first and leaves the owner's child list before the owner goes.
  auto* window = new TfmBigGraph(&owner);
  QCOMPARE(window->parent(), &owner);
  QCOMPARE(window->windowTitle(), QStringLiteral("大图"));
  QVERIFY(!window->isVisible());
  QVERIFY(window->isModal());
  const Qt::WindowFlags flags = window->windowFlags();
  QVERIFY(flags & Qt::WindowStaysOnTopHint);
  QVERIFY(flags & Qt::WindowSystemMenuHint);
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
}

void BigGraphTest::showsThePictureAtTwoTwoSizedToIt() {
  QWidget owner;
  // Owner and window both start away from (2, 2), so the position check cannot pass by chance.
  owner.move(300, 200);
  TfmBigGraph window(&owner);
  window.move(150, 90);
  window.LoadFromFile(WriteFile(dir_, "p.BMP", *samples::SampleNamed(samples_, "BMP").bytes));
  QCOMPARE(window.ImageBig()->size(), QSize(96, 64));
  // The 96 x 64 picture asks for 98 x 66: the width is raised to the minimum of 160, while 66 is
  // above the minimum height of 40 and stays.
  WhileShownModally(window, [&] {
    QVERIFY(window.isVisible());
    QVERIFY(QApplication::activeModalWidget() == &window);
    QCOMPARE(window.frameGeometry().topLeft(), QPoint(2, 2));
    // 2 pixels more than the picture, but as wide as a closable window is
    // at its smallest.
    QCOMPARE(window.size(), QSize(160, 64 + 2));
    // Moved away, the next paint puts it back.
    window.move(40, 40);
    QCoreApplication::processEvents();
    // Handling the move's events alone must not bring the window back; only the paint forced below
    // does.
    QCOMPARE(window.frameGeometry().topLeft(), QPoint(40, 40));
    window.ScrollBox()->viewport()->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(window.frameGeometry().topLeft(), QPoint(2, 2));
  });
  QVERIFY(!window.isVisible());
}

void BigGraphTest::closingHidesAndTheNextShowReloads() {
  QWidget owner;
  TfmBigGraph window(&owner);
  const std::string path =
      WriteFile(dir_, "again.JPEG", *samples::SampleNamed(samples_, "JPEG").bytes);
  window.LoadFromFile(path);
  WhileShownModally(window, [&] { QCOMPARE(window.ImageBig()->size(), QSize(128, 80)); });
  QVERIFY(!window.isVisible());
  // The same file now holds another picture: the next load shows it.
  WriteFile(dir_, "again.JPEG", samples::EncodePicture("JPEG", 170, 60));
  // Path and name are unchanged, so a picture remembered by name would still measure 128 x 80
  // here. The new one gives 170 + 2 by 60 + 2, above both minimums.
  window.LoadFromFile(path);
  WhileShownModally(window, [&] {
    QCOMPARE(window.ImageBig()->size(), QSize(170, 60));
    QCOMPARE(window.size(), QSize(172, 62));
  });
}

// An empty message means the text is not compared exactly; for the IO kind it must still contain
// the path. The kind travels as int, a type that needs no metatype declaration.
void BigGraphTest::failedLoadKeepsThePreviousPictureAndStaysHidden_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("kind");
  QTest::newRow("no picture named yet")
      << "" << "Unknown picture file extension (.)" << int(base::ErrorKind::Unsupported);
  QTest::newRow("PCX record") << "tempbefore.PCX" << "Unknown picture file extension (.PCX)"
                              << int(base::ErrorKind::Unsupported);
  QTest::newRow("file deleted") << "deleted.BMP" << "" << int(base::ErrorKind::IO);
  QTest::newRow("damaged JPEG") << "damaged.JPEG" << "" << int(base::ErrorKind::Corrupt);
}

void BigGraphTest::failedLoadKeepsThePreviousPictureAndStaysHidden() {
  QFETCH(QString, name);
  QFETCH(QString, message);
  QFETCH(int, kind);
  QWidget owner;
  TfmBigGraph window(&owner);
  window.LoadFromFile(WriteFile(dir_, "first.GIF", *samples::SampleNamed(samples_, "GIF89a").bytes));
  // Taken as a QImage because QImage compares by content, which QPixmap does not offer.
  const QImage before = window.ImageBig()->pixmap().toImage();

  std::string path;
  if (!name.isEmpty()) {
    // The row's name steers the set-up: its ending picks the sample, and the prefix "deleted"
    // removes the file after writing, so a real path fails only at the load. An empty name leaves
    // the path empty.
    const char* sample = name.endsWith("PCX") ? "PCX" : name.endsWith("JPEG") ? "JPEG damaged" : "BMP";
    path = WriteFile(dir_, name.toStdString(), *samples::SampleNamed(samples_, sample).bytes);
    if (name.startsWith("deleted")) std::remove(path.c_str());
  }
  try {
    window.LoadFromFile(path);
    QFAIL("no error");
  } catch (const base::Exception& e) {
    QCOMPARE(int(e.Kind()), kind);
    if (!message.isEmpty()) QCOMPARE(QString::fromStdString(e.Message()), message);
    if (kind == int(base::ErrorKind::IO)) {
      QVERIFY(QString::fromStdString(e.Message()).contains(QString::fromStdString(path)));
    }
  }
  QVERIFY(!window.isVisible());
  QCOMPARE(window.ImageBig()->pixmap().toImage(), before);
  QCOMPARE(window.ImageBig()->size(), QSize(1, 1));
}

void BigGraphTest::pictureLargerThanTheScreenScrollsWithinIt() {
  QWidget owner;
  TfmBigGraph window(&owner);
  const QRect free = window.screen()->availableGeometry();
  // Exceeding the free area in both directions makes both scroll bars necessary; the label must
  // keep the full picture size, unscaled.
  const QSize big(free.width() + 400, free.height() + 300);
  window.LoadFromFile(
      WriteFile(dir_, "big.bmp", samples::EncodePicture("BMP", big.width(), big.height())));
  WhileShownModally(window, [&] {
    QCOMPARE(window.frameGeometry().topLeft(), QPoint(2, 2));
    QVERIFY(free.contains(window.frameGeometry()));
    QVERIFY(window.ScrollBox()->horizontalScrollBar()->isVisible());
    QVERIFY(window.ScrollBox()->verticalScrollBar()->isVisible());
    QCOMPARE(window.ImageBig()->size(), big);
  });
}

// The client is the picture plus 2 pixels, but at least 160 x 40. So 30 x 200 gives 32 x 202,
// widened to 160 x 202, and 158 x 38 meets the minimum exactly.
void BigGraphTest::aSmallPictureStillGetsATitleBarToCloseBy_data() {
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<QSize>("client");
  QTest::newRow("1 x 1") << QSize(1, 1) << QSize(160, 40);
  QTest::newRow("narrow") << QSize(30, 200) << QSize(160, 202);
  QTest::newRow("flat") << QSize(300, 3) << QSize(302, 40);
  QTest::newRow("just the smallest") << QSize(158, 38) << QSize(160, 40);
}

void BigGraphTest::aSmallPictureStillGetsATitleBarToCloseBy() {
  QFETCH(QSize, picture);
  QFETCH(QSize, client);
  QWidget owner;
  TfmBigGraph window(&owner);
  window.LoadFromFile(
      WriteFile(dir_, "small.bmp", samples::EncodePicture("BMP", picture.width(), picture.height())));
  WhileShownModally(window, [&] {
    QCOMPARE(window.frameGeometry().topLeft(), QPoint(2, 2));
    QCOMPARE(window.size(), client);
    QCOMPARE(window.ImageBig()->geometry(), QRect(QPoint(0, 0), picture));
    QVERIFY(!window.ScrollBox()->horizontalScrollBar()->isVisible());
    QVERIFY(!window.ScrollBox()->verticalScrollBar()->isVisible());
    // Asked for less, the next paint gives the room back.
    window.resize(3, 3);
    window.ScrollBox()->viewport()->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(window.size(), client);
  });
}

// Supplies main() with a QApplication, which widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(BigGraphTest)
#include "BigGraphTest.moc"

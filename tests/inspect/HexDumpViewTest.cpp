// The hex dump view driven as a real widget under the offscreen platform.
#include "inspect/HexDumpView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "inspect/HexDump.h"
#include "platform/ErrorHandler.h"

using inspect::HexDumpView;

namespace {

// The view is compared with the output of BuildHexDumpLines, so these tests pin that the view
// shows that text, not what the text is.
std::vector<std::string> Dump(std::string_view content, std::uint64_t size) {
  std::vector<std::string> lines;
  inspect::BuildHexDumpLines(content, size, [&](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

// The step 37 is odd, so 256 bytes in a row take 256 different values and neighbouring lines
// differ. The result depends on n alone, so a test can build it again to see whether a content was
// changed.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return s;
}

// An anonymous mapping that costs no memory until a page is written: a
// 1 GiB content "in memory" whose resident size shows what the view touched.
std::shared_ptr<char> MapZeroes(size_t size) {
  // Writable because one test puts a few bytes at the end of the region.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // The deleter carries the size for munmap. The region stays mapped until the last owner lets go,
  // and a view that was given the pointer can be that owner.
  return std::shared_ptr<char>(static_cast<char*>(p), [size](char* q) { munmap(q, size); });
}

// The second number of statm is the resident set in pages, hence the page size. A file that cannot
// be opened or parsed gives 0.
long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// Waits for the window to be exposed, so that sizes and visible lines are real when a test reads
// them. A failed QVERIFY here returns from this helper only; the calling test is marked as failed
// but runs on.
void ShowView(HexDumpView& view, int width = 640, int height = 400) {
  view.resize(width, height);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
}

}  // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data supplies the rows
// for the test of the same name. Each test makes its own view; the clipboard is shared between
// them, so tests set or clear it before they rely on it.
class HexDumpViewTest : public QObject {
  Q_OBJECT

 private slots:
  void showsExactlyTheDumpLines_data();
  void showsExactlyTheDumpLines();
  void sizePastTheContentKeepsWholeLinesAndReportsOnce();
  void wrapsLinesByCharacterCount();
  void oneGibibyteShowsAtOnceAndPaintsOnlyTheScreen();
  void scaledScrollBarReachesTheLastLine();
  void selectAndCopyWithKeysMouseAndMenu();
  void hugeSelectionIsRefusedNotCopied();
  void isReadOnly();
  void usesAFixedPitchFont();
  void clearShowsNothing();
};

void HexDumpViewTest::showsExactlyTheDumpLines_data() {
  QTest::addColumn<int>("size");
  QTest::newRow("empty") << 0;
  QTest::newRow("4 bytes") << 4;
  // A multiple of 16 ends with a line that has no bytes, so this gives two lines like the next
  // row.
  QTest::newRow("16 bytes") << 16;
  QTest::newRow("17 bytes") << 17;
  QTest::newRow("1000 bytes") << 1000;
}

void HexDumpViewTest::showsExactlyTheDumpLines() {
  QFETCH(int, size);
  const auto content = std::make_shared<std::string>(Pattern(static_cast<size_t>(size)));
  HexDumpView view;
  ShowView(view);
  // The first argument owns the bytes, the second points into them, and the third is the size to
  // dump, which may differ from the length of the content.
  view.SetDump(content, *content, content->size());
  const auto expected = Dump(*content, content->size());
  QCOMPARE(view.LineCount(), expected.size());
  std::uint64_t length = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    QCOMPARE(view.LineText(i), expected[i]);
    // A line break counts between two lines, not after the last: 17 bytes give 71 + 1 + 56 = 128.
    length += expected[i].size() + (i ? 1 : 0);
  }
  QCOMPARE(view.TextLength(), length);
  view.SelectAll();
  std::string joined;
  for (size_t i = 0; i < expected.size(); ++i) joined += (i ? "\n" : "") + expected[i];
  QCOMPARE(view.SelectedText(), joined);
}

void HexDumpViewTest::sizePastTheContentKeepsWholeLinesAndReportsOnce() {
  const auto content = std::make_shared<std::string>(Pattern(40));
  HexDumpView view;
  ShowView(view);
  bool thrown = false;
  try {
    // The exception must leave the view usable: the lines that are complete stay in place, and the
    // rest of this test works on them.
    view.SetDump(content, *content, 100);
  } catch (const base::Exception& e) {
    thrown = true;
    QCOMPARE(e.Kind(), base::ErrorKind::Range);
  }
  QVERIFY(thrown);
  // The lines before the first missing byte (at 40, in the third line).
  QCOMPARE(view.LineCount(), std::uint64_t{2});
  // Asks for 32 bytes because a dump of 100 would throw here too. Its third line, without bytes,
  // is not compared.
  const auto expected = Dump(*content, 32);
  QCOMPARE(view.LineText(0), expected[0]);
  QCOMPARE(view.LineText(1), expected[1]);
  // Scrolling and painting meet no further error.
  view.ScrollToRow(view.RowCount());
  view.viewport()->repaint();
  view.SelectAll();
  // Two full lines with one break between them, so the selection ends where the shortened text
  // ends.
  QCOMPARE(view.SelectedText().size(), std::size_t{71 + 1 + 71});
}

void HexDumpViewTest::wrapsLinesByCharacterCount() {
  const auto content = std::make_shared<std::string>(Pattern(64));
  HexDumpView view;
  ShowView(view);
  view.SetDump(content, *content, content->size());
  QVERIFY(view.ColumnsPerRow() >= 71);
  // 64 bytes give four full lines and one without bytes, and at this width each takes one row.
  QCOMPARE(view.RowCount(), std::uint64_t{5});
  const QFontMetrics metrics(view.font());
  // The part of the width that is not text area, measured so that the resize below can ask for a
  // number of columns whatever the style.
  const int chrome = view.width() - view.viewport()->width();
  view.resize(chrome + 4 + 30 * metrics.horizontalAdvance(QLatin1Char('0')), 300);
  // At this width 71 characters split into rows of 30, 30 and 11, and the 55 of the last line into
  // 30 and 25.
  QCOMPARE(view.ColumnsPerRow(), 30);
  // Four full lines of 71 characters (3 rows each), a last line of 55 (2).
  QCOMPARE(view.RowCount(), std::uint64_t{4 * 3 + 2});
  QVERIFY(view.verticalScrollBar()->isVisible());
}

void HexDumpViewTest::oneGibibyteShowsAtOnceAndPaintsOnlyTheScreen() {
  const size_t size = size_t{1} << 30;
  auto region = MapZeroes(size);
  QVERIFY(region);
  const std::string tail = "the last bytes";
  // Touches only the end of the region, so the rest stays without memory of its own.
  std::copy(tail.begin(), tail.end(), region.get() + size - tail.size());

  HexDumpView view;
  ShowView(view);
  // Read after the window is shown and the tail is written, so that the later difference leaves
  // out both. The limit below is 64 MiB; a table of even eight bytes per line would need 512 MiB
  // for these 67 million lines.
  const long before = ResidentBytes();
  view.SetDump(region, std::string_view(region.get(), size), size);
  QCOMPARE(view.LineCount(), std::uint64_t{size / 16 + 1});
  view.viewport()->repaint();

  // The end is exclusive, so the difference is the number of lines on screen.
  const std::uint64_t onScreen = view.EndVisibleLine() - view.FirstVisibleLine();
  QVERIFY(onScreen > 0);
  const std::uint64_t built = view.LinesBuiltForPainting();
  view.viewport()->repaint();
  // The counter runs on across paints, so the difference is the cost of this one repaint. It must
  // follow the height of the window and not the size of the content.
  QVERIFY(view.LinesBuiltForPainting() - built <= onScreen + 1);

  // Scroll through the middle to the end, line by line and page by page.
  view.ScrollToRow(view.RowCount() / 2);
  view.viewport()->repaint();
  for (int i = 0; i < 50; ++i) QTest::keyClick(&view, Qt::Key_PageDown);
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  view.viewport()->repaint();
  QCOMPARE(view.EndVisibleLine(), view.LineCount());
  // Ctrl+End moves the caret as well as the rows, up to the position after the last character.
  QCOMPARE(view.SelStart(), view.TextLength());
  // The size is a multiple of 16, so the last line has no bytes and the tail is in the line before
  // it, at offset 0x40000000 - 16. Its glyphs end the line, so the tail can be read from there.
  const std::string lastFull = view.LineText(view.LineCount() - 2);
  QCOMPARE(lastFull.substr(0, 9), std::string("3FFFFFF0 "));
  QCOMPARE(lastFull.substr(lastFull.size() - tail.size()), tail);
  QCOMPARE(view.LineText(view.LineCount() - 1), "40000000" + std::string(49, ' '));

  // Nothing close to the content's size was touched or copied.
  QVERIFY2(ResidentBytes() - before < 64L * 1024 * 1024,
           qPrintable(QString::number(ResidentBytes() - before)));
}

void HexDumpViewTest::scaledScrollBarReachesTheLastLine() {
  const size_t size = size_t{1} << 30;
  auto region = MapZeroes(size);
  QVERIFY(region);
  HexDumpView view;
  ShowView(view);
  view.SetDump(region, std::string_view(region.get(), size), size);
  // A narrow view wraps every line into many rows: more rows than an int.
  const QFontMetrics metrics(view.font());
  const int chrome = view.width() - view.viewport()->width();
  // Leaves room for two columns. A line of 73 characters then takes 37 rows and one of 71 or 72
  // takes 36, about 2.47 billion rows against the 2.15 billion an int holds.
  view.resize(chrome + 4 + 2 * metrics.horizontalAdvance(QLatin1Char('0')), 300);
  QVERIFY(view.RowCount() > std::uint64_t{INT_MAX});
  // A QScrollBar counts in int, so its value cannot be the row itself and one step may stand for
  // more than one row.
  QScrollBar* bar = view.verticalScrollBar();
  QVERIFY(bar->maximum() > 0);
  QVERIFY(bar->maximum() <= INT_MAX);

  bar->setValue(bar->maximum() / 2);
  const std::uint64_t middle = view.TopRow();
  // Half of the bar need not give exactly the middle row because of the scaling, so one per cent
  // of the rows is allowed on either side.
  QVERIFY(middle > view.RowCount() / 2 - view.RowCount() / 100);
  QVERIFY(middle < view.RowCount() / 2 + view.RowCount() / 100);

  bar->setValue(bar->maximum());
  view.viewport()->repaint();
  // Rounding in the scaling must not stop the view short of the end.
  QCOMPARE(view.EndVisibleLine(), view.LineCount());

  // The wheel moves by rows, not by scaled steps of the bar.
  view.ScrollToRow(1000);
  // An angle of -120 is one notch towards the user. From row 1000 with three lines a notch the top
  // row must be exactly 1003, which also shows that ScrollToRow keeps the row and does not round
  // it to a step of the bar.
  QWheelEvent wheel(QPointF(5, 5), view.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.viewport(), &wheel);
  QCOMPARE(view.TopRow(), std::uint64_t(1000 + QApplication::wheelScrollLines()));
}

void HexDumpViewTest::selectAndCopyWithKeysMouseAndMenu() {
  const auto content = std::make_shared<std::string>(Pattern(16 * 40));
  HexDumpView view;
  ShowView(view);
  view.SetDump(content, *content, content->size());
  const auto lines = Dump(*content, content->size());
  QClipboard* clipboard = QApplication::clipboard();

  // A click selects its line; Shift+Down twice extends to three lines.
  const QFontMetrics metrics(view.font());
  const int rowHeight = metrics.height();
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(10, 2 * rowHeight + rowHeight / 2));
  QVERIFY(view.HasSelection());
  QCOMPARE(view.SelectionFirstLine(), std::uint64_t{2});
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  // The clicked line stays as the fixed end while the other end moves from 2 to 4.
  QCOMPARE(view.SelectionLastLine(), std::uint64_t{4});
  // Cleared first, so that text left from an earlier copy cannot satisfy the check.
  clipboard->clear();
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(clipboard->text().toStdString(), lines[2] + "\n" + lines[3] + "\n" + lines[4]);

  // Dragging from line 0 to line 1 selects both.
  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, rowHeight / 2));
  // A move names no button that changed; the held left button goes in the next argument, and that
  // is what marks it as a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(10, rowHeight + rowHeight / 2),
                   view.viewport()->mapToGlobal(QPointF(10, rowHeight + rowHeight / 2)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &move);
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(10, rowHeight + rowHeight / 2));
  QCOMPARE(view.SelectionFirstLine(), std::uint64_t{0});
  QCOMPARE(view.SelectionLastLine(), std::uint64_t{1});

  // The context menu's copy entry copies the same text as Ctrl+C.
  QMenu* menu = view.ContextMenuForTesting();
  QVERIFY(menu);
  // value(0) gives null for a menu without entries, so the check below fails in the normal way
  // instead of reading outside the list.
  QAction* copy = menu->actions().value(0);
  QVERIFY(copy);
  QCOMPARE(copy->text(), QStringLiteral("复制(&C)"));
  clipboard->clear();
  // Triggers the action directly; opening the menu would wait for a user.
  copy->trigger();
  QCOMPARE(clipboard->text().toStdString(), lines[0] + "\n" + lines[1]);

  // Ctrl+A then Ctrl+C copies the whole dump.
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  // 640 bytes give 41 lines, so 40 line breaks and none at the end.
  QCOMPARE(clipboard->text().count(QLatin1Char('\n')), qsizetype(lines.size() - 1));
}

void HexDumpViewTest::hugeSelectionIsRefusedNotCopied() {
  const size_t size = size_t{1} << 30;
  auto region = MapZeroes(size);
  QVERIFY(region);
  HexDumpView view;
  ShowView(view);
  view.SetDump(region, std::string_view(region.get(), size), size);
  // A known text, so that a refused copy that had already cleared or changed the clipboard would
  // show.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  view.SelectAll();
  bool thrown = false;
  try {
    // Called directly, the refusal reaches the caller as an exception, unlike the key press below.
    view.CopySelection();
  } catch (const base::Exception& e) {
    thrown = true;
    QCOMPARE(e.Kind(), base::ErrorKind::Range);
    QVERIFY(QString::fromStdString(e.Message()).contains(QStringLiteral("无法复制")));
  }
  QVERIFY(thrown);
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
  // Ctrl+C hands the refusal to the exception handler instead of letting it
  // unwind through the event dispatch.
  std::string handled;
  // The handler is global and returns the one it replaces. This one holds a reference to the local
  // string above, so it must not outlive this test.
  auto previous = platform::SetExceptionHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const base::Exception& e) {
      handled = e.Message();
    }
  });
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  // Restored before the next check, because a failing QVERIFY returns at once and would leave a
  // handler that refers to a dead string.
  platform::SetExceptionHandler(previous);
  QVERIFY(QString::fromStdString(handled).contains(QStringLiteral("无法复制")));
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
  // Just under the limit is copied.
  view.SelectLines(5, 5 + HexDumpView::kMaxCopyLines - 1);
  view.CopySelection();
  QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')),
           qsizetype(HexDumpView::kMaxCopyLines - 1));
}

void HexDumpViewTest::isReadOnly() {
  const auto content = std::make_shared<std::string>(Pattern(100));
  HexDumpView view;
  ShowView(view);
  view.SetDump(content, *content, content->size());
  const std::string first = view.LineText(0);
  const std::uint64_t length = view.TextLength();
  // Key events go to the view in any case; the focus makes it the widget a user would be typing
  // into.
  view.setFocus();
  QTest::keyClicks(&view, "abc");
  QTest::keyClick(&view, Qt::Key_Backspace);
  QTest::keyClick(&view, Qt::Key_Delete);
  QTest::keyClick(&view, Qt::Key_Return);
  QCOMPARE(view.LineText(0), first);
  QCOMPARE(view.TextLength(), length);
  // The view reads these same bytes, so an edit that reached the content would show against a
  // freshly built pattern.
  QCOMPARE(*content, Pattern(100));
}

void HexDumpViewTest::usesAFixedPitchFont() {
  HexDumpView view;
  // QFontInfo describes the font really in use, while QFont only tells what was asked for, and a
  // substitute need not be fixed pitch.
  const QFontInfo info(view.font());
  QVERIFY(info.fixedPitch());
  QCOMPARE(view.font().pointSize(), 10);
  const QFontMetrics metrics(view.font());
  // A narrow and a wide glyph must advance equally, or the columns would not line up and a row
  // width could not be counted in characters.
  QCOMPARE(metrics.horizontalAdvance(QLatin1Char('.')), metrics.horizontalAdvance(QLatin1Char('W')));
}

void HexDumpViewTest::clearShowsNothing() {
  auto content = std::make_shared<std::string>(Pattern(100));
  // Watches the content without owning it, so it tells when the last owner is gone.
  std::weak_ptr<std::string> watch = content;
  HexDumpView view;
  ShowView(view);
  view.SetDump(content, *content, content->size());
  // Moves the caret away from 0, so that the check after Clear shows a real reset.
  view.SetSelStart(view.TextLength());
  // Drops the test's own reference and leaves the view as the only owner.
  content.reset();
  QVERIFY(!watch.expired());  // the view keeps its content alive
  view.Clear();
  QVERIFY(watch.expired());
  // A cleared view has no lines at all, whereas a dump of size 0 has one.
  QCOMPARE(view.LineCount(), std::uint64_t{0});
  QCOMPARE(view.TextLength(), std::uint64_t{0});
  QCOMPARE(view.SelStart(), std::uint64_t{0});
  // Painting with no lines must not ask for a line or touch the released bytes.
  view.viewport()->repaint();
}

// Supplies main with a QApplication, which widgets need before they are made. The class is defined
// in a source file, so the output of moc is included after it.
QTEST_MAIN(HexDumpViewTest)
#include "HexDumpViewTest.moc"

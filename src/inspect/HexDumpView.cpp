/*
 * Paints a dump of borrowed bytes as wrapped text and turns keys, mouse and wheel into scrolling,
 * caret moves and whole-line selection. SetDump and Clear replace the content and call Relayout,
 * which rebuilds layout_ from size_, lineCount_ and the viewport's width; painting, hit testing
 * and scrolling then ask layout_ to convert between rows, lines and text positions. Three
 * coordinates run side by side: topRow_ counts screen rows, caret_ counts characters, and
 * anchorLine_ and activeLine_ count dump lines. topRow_ is the true scroll position; the scroll
 * bar mirrors it, possibly scaled.
 */
#include "inspect/HexDumpView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>

#include "base/Exception.h"
#include "inspect/HexDump.h"
#include "platform/ErrorHandler.h"

namespace inspect {
namespace {

// The scroll bar's range stays below this; beyond it one step of the bar
// stands for several rows.
constexpr std::uint64_t kScrollLimit = std::uint64_t{1} << 30;

// Maps a value in 0..from onto 0..to, rounding down; scrollContentsBy also uses it to scale up.
// The product is taken in 128 bits because a large row number times 2^30 can overflow 64. With
// value 3, from 4 and to 2 the result is 6 / 4 = 1.
std::uint64_t ScaleDown(std::uint64_t value, std::uint64_t from, std::uint64_t to) {
  if (from == 0) return 0;
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(value) * to / from);
}

}  // namespace

QFont HexDumpFont() {
  // "Courier New" where the system has it, otherwise the first family that
  // really is fixed-pitch: the desktop's "monospace" alias is not always one
  // (fontconfig maps it to Noto Sans Mono when that is installed, whose
  // wide glyphs make Qt report it proportional), and the dump's columns only
  // line up in a fixed-pitch font.
  auto fixedAt10 = [](const QString& family) {
    QFont font(family, 10);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
  };
  const QString preferred[] = {
      QStringLiteral("Courier New"),
      QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
      QStringLiteral("DejaVu Sans Mono"),
      QStringLiteral("Liberation Mono"),
      QStringLiteral("Noto Mono"),
      QStringLiteral("Nimbus Mono PS"),
  };
  for (const QString& family : preferred) {
    QFont font = fixedAt10(family);
    const QFontInfo info(font);
    // Qt substitutes another font when a family is missing, so the family actually matched is
    // compared with the one asked for.
    if (info.family().compare(family, Qt::CaseInsensitive) == 0 && info.fixedPitch()) return font;
  }
  for (const QString& family : QFontDatabase::families()) {
    // The database's answer only narrows the candidates; the font resolved at 10 pt must prove
    // fixed-pitch too.
    if (QFontDatabase::isFixedPitch(family)) {
      QFont font = fixedAt10(family);
      if (QFontInfo(font).fixedPitch()) return font;
    }
  }
  // Last resort, returned without a pitch check.
  return fixedAt10(QStringLiteral("monospace"));
}

HexDumpView::HexDumpView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(HexDumpFont());
  // A bar that came and went would change the viewport's width, and with it the columns and the
  // row count that decide whether a bar is needed.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAutoFillBackground(true);
  viewport()->setBackgroundRole(QPalette::Base);

  menu_ = new QMenu(this);
  QAction* copy = menu_->addAction(QStringLiteral("复制(&C)"));
  copy->setShortcut(QKeySequence::Copy);
  // SelectedText throws for an oversized selection, so the copy runs guarded here as it does in
  // keyPressEvent.
  connect(copy, &QAction::triggered, this,
          [this] { platform::RunGuarded([this] { CopySelection(); }); });
  QAction* all = menu_->addAction(QStringLiteral("全选(&A)"));
  all->setShortcut(QKeySequence::SelectAll);
  connect(all, &QAction::triggered, this, [this] { SelectAll(); });
  connect(menu_, &QMenu::aboutToShow, this, [this, copy] { copy->setEnabled(hasSelection_); });

  Relayout();
}

HexDumpView::~HexDumpView() = default;

// anchorLine_ and activeLine_ keep their old values, which count only while hasSelection_ is true.
void HexDumpView::Clear() {
  owner_.reset();
  bytes_ = {};
  size_ = 0;
  lineCount_ = 0;
  topRow_ = 0;
  caret_ = 0;
  hasSelection_ = false;
  Relayout();
}

void HexDumpView::SetDump(std::shared_ptr<const void> owner, std::string_view bytes,
                          std::uint64_t size) {
  owner_ = std::move(owner);
  bytes_ = bytes;
  size_ = size;
  const std::uint64_t lines = HexDumpLineCount(size);
  // The lines whose bytes all exist: every line when the size fits the
  // content, otherwise the whole lines before the first missing byte.
  lineCount_ = size <= bytes.size() ? lines : std::min<std::uint64_t>(bytes.size() / 16, lines);
  // Zeroed before Relayout, which would otherwise carry the old dump's top line over into the new
  // one.
  topRow_ = 0;
  caret_ = 0;
  hasSelection_ = false;
  Relayout();
  // Checked last, so that when the exception leaves, the view already holds a consistent layout of
  // the whole lines. With 40 bytes of content and a size of 100, those are 40 / 16 = 2 lines.
  if (lineCount_ < lines) {
    // Building the first incomplete line raises the dump's own range error.
    std::string line;
    BuildHexDumpLine(bytes_, size_, lineCount_, line);
  }
}

// Neither the layout nor the painting is refreshed, which is right only because the new bytes
// equal the old ones.
void HexDumpView::Rebind(std::shared_ptr<const void> owner, std::string_view bytes) {
  owner_ = std::move(owner);
  bytes_ = bytes;
}

std::string HexDumpView::LineText(std::uint64_t line) const {
  std::string out;
  BuildHexDumpLine(bytes_, size_, line, out);
  return out;
}

void HexDumpView::SetSelStart(std::uint64_t pos) {
  caret_ = std::min(pos, TextLength());
  hasSelection_ = false;
  viewport()->update();
}

std::uint64_t HexDumpView::SelectionFirstLine() const { return std::min(anchorLine_, activeLine_); }
std::uint64_t HexDumpView::SelectionLastLine() const { return std::max(anchorLine_, activeLine_); }

// Both ends are clamped to the last line, and anchor may lie below active; SelectionFirstLine and
// SelectionLastLine put them in order. The caret goes to the start of the active line, and the
// view does not scroll.
void HexDumpView::SelectLines(std::uint64_t anchor, std::uint64_t active) {
  if (lineCount_ == 0) return;
  anchorLine_ = std::min(anchor, lineCount_ - 1);
  activeLine_ = std::min(active, lineCount_ - 1);
  hasSelection_ = true;
  caret_ = layout_.FirstCharOfLine(activeLine_);
  viewport()->update();
}

void HexDumpView::SelectAll() {
  if (lineCount_ == 0) return;
  SelectLines(0, lineCount_ - 1);
  // SelectLines has just put the caret at the start of the last line, so the move to the end of
  // the text must follow it.
  caret_ = TextLength();
}

std::string HexDumpView::SelectedText() const {
  if (!hasSelection_) return {};
  const std::uint64_t first = SelectionFirstLine();
  const std::uint64_t last = SelectionLastLine();
  const std::uint64_t count = last - first + 1;
  // Tested before any memory is reserved or any line is built.
  if (count > kMaxCopyLines) {
    throw base::Exception("选中的行太多，无法复制：一次最多复制 " + std::to_string(kMaxCopyLines) +
                              " 行，现在选中了 " + std::to_string(count) + " 行。",
                          base::ErrorKind::Range);
  }
  std::string text;
  // Only an estimate: the dump's last line can be shorter than the others, and the string grows if
  // needed.
  text.reserve(count * (layout_.LineLength(last) + 1));
  std::string line;
  for (std::uint64_t i = first; i <= last; ++i) {
    BuildHexDumpLine(bytes_, size_, i, line);
    if (i != first) text.push_back('\n');
    text += line;
  }
  return text;
}

// If SelectedText throws, the clipboard has not been touched yet.
void HexDumpView::CopySelection() {
  if (!hasSelection_) return;
  // The dump is plain ASCII.
  QApplication::clipboard()->setText(QString::fromLatin1(SelectedText()));
}

// Counts only rows that fit completely, but at least one: a viewport 105 pixels high with rows of
// 20 gives 5. EndVisibleLine rounds up instead and gets 6, because a partly visible row is still
// painted.
std::uint64_t HexDumpView::RowsPerPage() const {
  return static_cast<std::uint64_t>(std::max(1, viewport()->height() / rowHeight_));
}

// The highest top row that still fills the page: 100 rows at 5 per page give 95. As a page is at
// least one row, the result stays below RowCount() whenever there are rows, which
// LineOfRow(topRow_) relies on.
std::uint64_t HexDumpView::MaxTopRow() const {
  const std::uint64_t rows = layout_.RowCount();
  const std::uint64_t page = RowsPerPage();
  return rows > page ? rows - page : 0;
}

void HexDumpView::ScrollToRow(std::uint64_t row) {
  topRow_ = std::min(row, MaxTopRow());
  UpdateScrollBar();
  viewport()->update();
}

std::uint64_t HexDumpView::FirstVisibleLine() const {
  if (layout_.RowCount() == 0) return 0;
  return layout_.LineOfRow(topRow_);
}

std::uint64_t HexDumpView::EndVisibleLine() const {
  if (layout_.RowCount() == 0) return 0;
  const std::uint64_t shown =
      static_cast<std::uint64_t>((viewport()->height() + rowHeight_ - 1) / rowHeight_);
  const std::uint64_t lastRow = std::min(topRow_ + std::max<std::uint64_t>(shown, 1) - 1,
                                         layout_.RowCount() - 1);
  return layout_.LineOfRow(lastRow) + 1;
}

// Recomputes everything that depends on font, viewport size or content, then pulls topRow_ and
// caret_ back into range. topRow_ is a row of the old layout, so its line must be looked up before
// layout_ is replaced.
void HexDumpView::Relayout() {
  const QFontMetrics metrics(font());
  charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
  rowHeight_ = std::max(1, metrics.height());
  // Keep the first shown line in place across a change of width.
  const std::uint64_t topLine = layout_.RowCount() ? layout_.LineOfRow(topRow_) : 0;
  // The margin is taken off on both sides: a width of 804 with a margin of 2 and characters 8 wide
  // gives 800 / 8 = 100 columns.
  const int columns = std::max(1, (viewport()->width() - 2 * margin_) / charWidth_);
  layout_ = HexDumpLayout(size_, lineCount_, columns);
  topRow_ = lineCount_ ? std::min(layout_.FirstRowOfLine(std::min(topLine, lineCount_ - 1)),
                                  MaxTopRow())
                       : 0;
  caret_ = std::min(caret_, layout_.TextLength());
  UpdateScrollBar();
  viewport()->update();
}

void HexDumpView::UpdateScrollBar() {
  const std::uint64_t maxTop = MaxTopRow();
  const std::uint64_t page = RowsPerPage();
  QScrollBar* bar = verticalScrollBar();
  // Setting the range or value makes Qt call scrollContentsBy, which would write the bar's rounded
  // position back into topRow_. With maxTop at four times kScrollLimit, row 5 becomes bar value 1,
  // which reads back as row 4.
  settingScrollBar_ = true;
  if (maxTop <= kScrollLimit) {
    bar->setRange(0, static_cast<int>(maxTop));
    bar->setPageStep(static_cast<int>(std::min(page, kScrollLimit)));
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(topRow_));
  } else {
    bar->setRange(0, static_cast<int>(kScrollLimit));
    // A page that scales down to nothing still moves the bar by one step.
    bar->setPageStep(static_cast<int>(std::max<std::uint64_t>(1, ScaleDown(page, maxTop, kScrollLimit))));
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(ScaleDown(topRow_, maxTop, kScrollLimit)));
  }
  settingScrollBar_ = false;
}

// Reached with the flag clear when the bar itself was moved, for example by dragging. The deltas
// are ignored: the top row is derived from the bar's absolute value and the whole viewport is
// repainted.
void HexDumpView::scrollContentsBy(int, int) {
  if (settingScrollBar_) return;
  const std::uint64_t maxTop = MaxTopRow();
  const auto value = static_cast<std::uint64_t>(std::max(0, verticalScrollBar()->value()));
  topRow_ = maxTop <= kScrollLimit ? std::min(value, maxTop)
                                   : std::min(ScaleDown(value, kScrollLimit, maxTop), maxTop);
  viewport()->update();
}

void HexDumpView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout();
}

void HexDumpView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) Relayout();
}

std::uint64_t HexDumpView::CaretLine() const {
  return lineCount_ ? layout_.LineOfChar(caret_) : 0;
}

// Walks from the line that holds topRow_ to the bottom edge, building each line once and drawing
// it in slices of cols characters. With no rows, the automatically filled background is all that
// shows.
void HexDumpView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  if (layout_.RowCount() == 0) return;
  const QPalette& pal = palette();
  const int width = viewport()->width();
  const int height = viewport()->height();
  const QFontMetrics metrics(font());
  const auto cols = static_cast<std::uint64_t>(layout_.Columns());
  const std::uint64_t caretLine = CaretLine();
  const std::uint64_t caretCol = lineCount_ ? caret_ - layout_.FirstCharOfLine(caretLine) : 0;

  std::uint64_t line = layout_.LineOfRow(topRow_);
  // Rows of the first line that are already scrolled off the top; later lines start at sub 0.
  std::uint64_t sub = topRow_ - layout_.FirstRowOfLine(line);
  int y = 0;
  std::string text;
  while (y < height && line < lineCount_) {
    BuildHexDumpLine(bytes_, size_, line, text);
    ++linesBuilt_;
    const bool selected =
        hasSelection_ && line >= SelectionFirstLine() && line <= SelectionLastLine();
    const std::uint64_t rows = layout_.RowsOfLine(line);
    for (; sub < rows && y < height; ++sub, y += rowHeight_) {
      const std::uint64_t from = sub * cols;
      // The last slice of a line may be short: 73 characters in 30 columns give slices of 30, 30
      // and 13.
      const std::uint64_t count = std::min<std::uint64_t>(cols, text.size() - from);
      if (selected) {
        painter.fillRect(0, y, width, rowHeight_, pal.brush(QPalette::Highlight));
        painter.setPen(pal.color(QPalette::HighlightedText));
      } else {
        painter.setPen(pal.color(QPalette::Text));
      }
      painter.drawText(margin_, y + metrics.ascent(),
                       QString::fromLatin1(text.data() + from, static_cast<qsizetype>(count)));
      if (hasFocus() && line == caretLine) {
        // The caret sits in this row when its column falls in it; a caret
        // just past a row-filling end stays at the end of that row.
        const bool atRowEnd = caretCol == from + count && sub + 1 == rows;
        // For a line of 60 characters in 30 columns, a caret at column 60 matches no slice by
        // range; atRowEnd draws it after the second.
        if ((caretCol >= from && caretCol < from + cols) || atRowEnd) {
          const int x = margin_ + static_cast<int>(caretCol - from) * charWidth_;
          painter.setPen(pal.color(QPalette::Text));
          painter.drawLine(x, y, x, y + rowHeight_ - 1);
        }
      }
    }
    ++line;
    sub = 0;
  }
}

// A y above the viewport counts as the top row, and one below the text as the last row. The 0
// returned for an empty dump is no valid line, so the mouse handlers test lineCount_ first.
std::uint64_t HexDumpView::LineAtY(int y) const {
  const std::uint64_t rows = layout_.RowCount();
  if (rows == 0) return 0;
  std::uint64_t row = topRow_;
  if (y > 0) row += static_cast<std::uint64_t>(y / rowHeight_);
  return layout_.LineOfRow(std::min(row, rows - 1));
}

// Scrolls as little as possible: a line above the page goes to its top, one below it ends on the
// bottom row. With a page of 10 rows and a line ending in row 14, the top row becomes 15 - 10 = 5.
void HexDumpView::EnsureLineVisible(std::uint64_t line) {
  if (lineCount_ == 0) return;
  const std::uint64_t first = layout_.FirstRowOfLine(line);
  const std::uint64_t last = first + layout_.RowsOfLine(line) - 1;
  const std::uint64_t page = RowsPerPage();
  if (first < topRow_) {
    ScrollToRow(first);
  } else if (last >= topRow_ + page) {
    ScrollToRow(last + 1 > page ? last + 1 - page : 0);
  }
}

void HexDumpView::MoveCaretToLine(std::uint64_t line, bool extend) {
  if (lineCount_ == 0) return;
  line = std::min(line, lineCount_ - 1);
  if (extend) {
    // The anchor is fixed once, from the caret's line before caret_ moves below. Later extending
    // moves change only activeLine_, so the selection can shrink again or flip over the anchor.
    if (!hasSelection_) anchorLine_ = CaretLine();
    hasSelection_ = true;
    activeLine_ = line;
  } else {
    hasSelection_ = false;
  }
  caret_ = layout_.FirstCharOfLine(line);
  EnsureLineVisible(line);
  viewport()->update();
}

void HexDumpView::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) {
    // A refused copy (too many lines) reaches the standard error box; it
    // must not unwind through Qt's event dispatch.
    platform::RunGuarded([this] { CopySelection(); });
    return;
  }
  if (event == QKeySequence::SelectAll) {
    SelectAll();
    return;
  }
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  const bool control = event->modifiers() & Qt::ControlModifier;
  // Moves continue from the selection's moving end, not from its top.
  const std::uint64_t current = hasSelection_ ? activeLine_ : CaretLine();
  // Paging moves by lines, so the page is converted from rows: 30 rows with 3 rows per line make
  // 10 lines, and never less than one.
  const std::uint64_t page = std::max<std::uint64_t>(
      1, RowsPerPage() / std::max<std::uint64_t>(1, lineCount_ ? layout_.RowsOfLine(current) : 1));
  switch (event->key()) {
    case Qt::Key_Up:
      if (control) {
        ScrollToRow(topRow_ > 0 ? topRow_ - 1 : 0);
      } else {
        MoveCaretToLine(current > 0 ? current - 1 : 0, extend);
      }
      return;
    case Qt::Key_Down:
      if (control) {
        ScrollToRow(topRow_ + 1);
      } else {
        MoveCaretToLine(current + 1, extend);
      }
      return;
    case Qt::Key_PageUp:
      MoveCaretToLine(current > page ? current - page : 0, extend);
      return;
    case Qt::Key_PageDown:
      MoveCaretToLine(current + page, extend);
      return;
    case Qt::Key_Home:
      if (control) MoveCaretToLine(0, extend);
      else MoveCaretToLine(current, extend);
      return;
    case Qt::Key_End:
      if (control && lineCount_) {
        MoveCaretToLine(lineCount_ - 1, extend);
        // Must follow MoveCaretToLine, which leaves the caret at the line's start. While
        // extending, it stays there.
        if (!extend) caret_ = TextLength();
      } else if (lineCount_) {
        MoveCaretToLine(current, extend);
        if (!extend) caret_ = layout_.FirstCharOfLine(current) + layout_.LineLength(current);
      }
      viewport()->update();
      return;
    default:
      // Read-only: typing changes nothing.
      event->ignore();
      return;
  }
}

void HexDumpView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (lineCount_ == 0 || event->button() == Qt::MiddleButton) return;
  const std::uint64_t line = LineAtY(static_cast<int>(event->position().y()));
  if (event->button() == Qt::RightButton) {
    // A right click inside the selection keeps it for the context menu.
    if (hasSelection_ && line >= SelectionFirstLine() && line <= SelectionLastLine()) return;
    SelectLines(line, line);
    return;
  }
  if (event->modifiers() & Qt::ShiftModifier) {
    MoveCaretToLine(line, true);
  } else {
    // A plain click selects its line at once, making it the anchor for a following drag or
    // Shift+click.
    SelectLines(line, line);
  }
}

void HexDumpView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || lineCount_ == 0) return;
  const int y = static_cast<int>(event->position().y());
  // A drag beyond an edge scrolls one row per move event. This comes before LineAtY, which reads
  // topRow_, so the selection reaches the row just uncovered.
  if (y < 0 && topRow_ > 0) ScrollToRow(topRow_ - 1);
  if (y >= viewport()->height()) ScrollToRow(topRow_ + 1);
  // The inner max keeps the upper bound from falling below the lower one when the viewport has no
  // height.
  const int clamped = std::clamp(y, 0, std::max(0, viewport()->height() - 1));
  MoveCaretToLine(LineAtY(clamped), true);
}

void HexDumpView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void HexDumpView::wheelEvent(QWheelEvent* event) {
  // Steps in rows on the view's own position, so the scaled scroll bar of a
  // huge dump scrolls as smoothly as a short one.
  const int notches = event->angleDelta().y() / 120;
  if (notches == 0) {
    event->ignore();
    return;
  }
  // With three wheel lines configured, two notches move six screen rows, not six dump lines.
  const std::uint64_t step =
      static_cast<std::uint64_t>(std::abs(notches)) *
      static_cast<std::uint64_t>(std::max(1, QApplication::wheelScrollLines()));
  if (notches > 0) {
    // Row numbers are unsigned, so the subtraction is guarded here; ScrollToRow clamps the
    // downward case.
    ScrollToRow(topRow_ > step ? topRow_ - step : 0);
  } else {
    ScrollToRow(topRow_ + step);
  }
  event->accept();
}

// popup returns at once; the menu's aboutToShow handler updates the copy action just before it
// appears.
void HexDumpView::contextMenuEvent(QContextMenuEvent* event) { menu_->popup(event->globalPos()); }

}  // namespace inspect

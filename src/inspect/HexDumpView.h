// inspect::HexDumpView: the hex dump view of the main window (MemoHex).
//
// It shows exactly the lines inspect::BuildHexDumpLines produces for a
// content, one dump line after another, wrapped at the view's width (the
// wrapping is by character count: every line of the dump has a length known
// from its index, so the rows above any line are counted, never built).
// Only the lines on screen are built, each time they are painted, so a 1 GiB
// content shows at once and costs the content plus what is on screen. The
// vertical scroll bar is scaled when the number of rows would not fit its
// int range.
//
// The view is read-only. The operator selects whole lines (mouse, Shift with
// the arrow and page keys, Ctrl+A) and copies them as text (Ctrl+C or the
// context menu), lines separated by '\n'. A copy of more than
// kMaxCopyLines lines is refused with base::Exception(Range), so a select-all
// over a huge dump cannot exhaust memory; from the keys or the menu the
// refusal goes to the installed exception handler (platform/ErrorHandler.h),
// the standard error box.
//
// Content lifetime: SetDump borrows the bytes. `owner` keeps them alive for
// as long as the view shows them; with a null owner the caller guarantees
// they stay valid until the next SetDump, Rebind or Clear.
//
// GUI thread only. The view owns nothing but its state; it is owned by its
// Qt parent.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "inspect/HexDumpLayout.h"

class QMenu;

namespace inspect {

class HexDumpView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr std::uint64_t kMaxCopyLines = 200000;

  explicit HexDumpView(QWidget* parent = nullptr);
  ~HexDumpView() override;

  // Shows no lines (an empty text) and drops the content.
  void Clear();

  // Shows the dump of the first `size` bytes of `bytes`, from its first
  // row; the caret goes to the start and the selection is cleared. When
  // `size` exceeds the content, the view holds the whole lines before the
  // first missing byte and then throws the dump's range error
  // (base::Exception(Range)), so the error is met once, now, and never
  // while scrolling.
  void SetDump(std::shared_ptr<const void> owner, std::string_view bytes, std::uint64_t size);

  // Moves the view onto another copy of the same bytes (same length, same
  // values), keeping the scroll position, caret and selection.
  void Rebind(std::shared_ptr<const void> owner, std::string_view bytes);

  // The bytes shown (borrowed, see above) and the dump's size.
  std::string_view Bytes() const { return bytes_; }
  std::uint64_t Size() const { return size_; }

  // The shown text: lines joined by '\n'.
  std::uint64_t LineCount() const { return lineCount_; }
  std::uint64_t TextLength() const { return layout_.TextLength(); }
  // Line `line` as the dump builds it. REQUIRES: line < LineCount().
  std::string LineText(std::uint64_t line) const;

  // The caret as a position in the text (an empty selection is kept at the
  // caret); setting it clears the selection and clamps to TextLength().
  std::uint64_t SelStart() const { return caret_; }
  void SetSelStart(std::uint64_t pos);

  // Line selection, inclusive; HasSelection() is false when nothing is
  // selected.
  bool HasSelection() const { return hasSelection_; }
  std::uint64_t SelectionFirstLine() const;
  std::uint64_t SelectionLastLine() const;
  void SelectLines(std::uint64_t anchor, std::uint64_t active);
  void SelectAll();
  // The selected lines as text. Throws base::Exception(Range) when more
  // than kMaxCopyLines lines are selected.
  std::string SelectedText() const;
  // Puts SelectedText() on the clipboard (nothing when nothing is
  // selected).
  void CopySelection();

  // Scrolling by screen rows.
  std::uint64_t RowCount() const { return layout_.RowCount(); }
  std::uint64_t TopRow() const { return topRow_; }
  void ScrollToRow(std::uint64_t row);
  std::uint64_t RowsPerPage() const;
  int ColumnsPerRow() const { return layout_.Columns(); }
  // The first and one past the last line that have a row on screen.
  std::uint64_t FirstVisibleLine() const;
  std::uint64_t EndVisibleLine() const;

  // How many lines were built for painting since the view was made; a test
  // checks that a paint builds only what is on screen.
  std::uint64_t LinesBuiltForPainting() const { return linesBuilt_; }

  QMenu* ContextMenuForTesting() const { return menu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;

 private:
  void Relayout();
  void UpdateScrollBar();
  std::uint64_t MaxTopRow() const;
  std::uint64_t LineAtY(int y) const;
  void MoveCaretToLine(std::uint64_t line, bool extend);
  void EnsureLineVisible(std::uint64_t line);
  std::uint64_t CaretLine() const;

  std::shared_ptr<const void> owner_;
  std::string_view bytes_;
  std::uint64_t size_ = 0;
  std::uint64_t lineCount_ = 0;
  HexDumpLayout layout_;

  std::uint64_t topRow_ = 0;
  std::uint64_t caret_ = 0;
  bool hasSelection_ = false;
  std::uint64_t anchorLine_ = 0;
  std::uint64_t activeLine_ = 0;

  int charWidth_ = 1;
  int rowHeight_ = 1;
  int margin_ = 2;
  bool settingScrollBar_ = false;
  std::uint64_t linesBuilt_ = 0;
  QMenu* menu_ = nullptr;
};

// The view's font: "Courier New" 10 pt where installed, else the system's
// fixed-pitch font at 10 pt.
QFont HexDumpFont();

}  // namespace inspect

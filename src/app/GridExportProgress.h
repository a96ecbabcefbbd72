// GridExportProgress: the progress dialog of the grid export (btExecl).
//
// Step(rowsDone, rowsTotal) is the export's progress callback. The dialog
// is made on the first step and shows only once the export has run for
// about Timing::showAfterMs (or sooner, when the rows done so far let the
// whole export be expected to take longer): a quick export never shows it.
// Only Step shows it, never a timer, so it cannot come up over a message
// box that a record of the walk has open.
// It reads "已导出 <done> 行，共 <total> 行", with a bar and a cancel
// button; after the last row it tells that the workbook is being saved and
// the button is disabled (the save cannot be stopped half-way).
//
// The dialog is application-modal: while it shows, no other window takes
// input. While it shows, each update lets the application handle its events
// (painting, the dialog's own buttons), at most once per
// Timing::updateEveryMs and always after the last row, so the window never
// looks frozen and a long walk does not spend its time repainting. Events
// handled there can still reach the main window's handlers by other ways
// than input; the window refuses its commands while an export runs.
//
// The view that follows the walk (the grid) scrolls to its current row only
// at those updates: from the first step to the end it does not scroll in
// between (a scroll per row would copy the whole view on screen and ask the
// display server where the mouse is, every row). Its current row and
// selection still follow every step, and whatever the operator can see at
// an update shows the record reached; at the end it scrolls there as well.
//
// Cancel (its button, Escape or its close box) makes every later Step
// return false; the export then ends without saving. Finish hides the
// dialog for good (before the completion message); the destructor does the
// same. The parent must outlive this object. GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <memory>

class QAbstractItemView;
class QProgressDialog;
class QPushButton;
class QWidget;

namespace app {

struct GridExportTiming {
  int showAfterMs = 1000;   // the dialog appears for exports longer than this
  int updateEveryMs = 40;   // at most one update (and event round) per period
};

class GridExportProgress {
 public:
  explicit GridExportProgress(QWidget* parent, GridExportTiming timing = {});
  ~GridExportProgress();
  GridExportProgress(const GridExportProgress&) = delete;
  GridExportProgress& operator=(const GridExportProgress&) = delete;

  // The progress callback: false once the operator has cancelled.
  bool Step(int rowsDone, int rowsTotal);

  // The view scrolled only at the updates (see above); null: none. Set it
  // before the first step.
  void SetFollowingView(QAbstractItemView* view);

  // Hides the dialog and gives the view its scrolling back; later steps
  // change nothing visible.
  void Finish();

  bool Cancelled() const { return cancelled_; }
  // The dialog, once made (null before the first step and after Finish).
  QProgressDialog* Dialog() const;

  static QString StepText(int rowsDone, int rowsTotal);
  static QString SavingText();

 private:
  void Make(int rowsTotal);
  bool TimeToShow(int rowsDone, int rowsTotal) const;
  void HoldViewScroll(bool hold);

  QWidget* parent_;
  GridExportTiming timing_;
  std::unique_ptr<QProgressDialog> dialog_;
  QPointer<QPushButton> cancelButton_;
  QPointer<QAbstractItemView> view_;
  bool viewHeld_ = false;
  bool viewAutoScroll_ = true;
  QElapsedTimer sinceStart_;
  QElapsedTimer sinceUpdate_;
  bool cancelled_ = false;
  bool finished_ = false;
};

}  // namespace app

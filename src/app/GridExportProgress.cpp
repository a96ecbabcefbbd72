#include "app/GridExportProgress.h"

#include <QAbstractItemView>
#include <QProgressDialog>
#include <QPushButton>

#include <limits>

namespace app {

GridExportProgress::GridExportProgress(QWidget* parent, GridExportTiming timing)
    : parent_(parent), timing_(timing) {}

GridExportProgress::~GridExportProgress() { Finish(); }

QString GridExportProgress::StepText(int rowsDone, int rowsTotal) {
  return QStringLiteral("已导出 %1 行，共 %2 行").arg(rowsDone).arg(rowsTotal);
}

QString GridExportProgress::SavingText() { return QStringLiteral("正在保存工作簿……"); }

void GridExportProgress::SetFollowingView(QAbstractItemView* view) { view_ = view; }

QProgressDialog* GridExportProgress::Dialog() const { return dialog_.get(); }

void GridExportProgress::Make(int rowsTotal) {
  dialog_ = std::make_unique<QProgressDialog>(parent_);
  QProgressDialog& dialog = *dialog_;
  dialog.setObjectName(QStringLiteral("GridExportProgress"));
  dialog.setWindowTitle(QStringLiteral("导出为Execl表"));
  dialog.setWindowModality(Qt::ApplicationModal);
  // The dialog stays up to the end of the walk and past it while the
  // workbook is saved; Qt's reset at the maximum would hide it and forget a
  // cancel made in the same round of events.
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  cancelButton_ = new QPushButton(QStringLiteral("取消"));
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  dialog.setCancelButton(cancelButton_);
  dialog.setMinimumWidth(320);
  dialog.setRange(0, rowsTotal);
  dialog.setLabelText(StepText(0, rowsTotal));
  // The dialog never shows itself: its own timer would fire inside the
  // event loop of a message box the walk's record display has open, and put
  // the progress dialog over that box, where the box can no longer be
  // reached. Step shows it instead, between rows, when its time has come.
  dialog.setMinimumDuration(std::numeric_limits<int>::max());
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [this] { cancelled_ = true; });
  dialog.setValue(0);
  sinceStart_.start();
  sinceUpdate_.start();
}

bool GridExportProgress::TimeToShow(int rowsDone, int rowsTotal) const {
  const qint64 elapsed = sinceStart_.elapsed();
  if (elapsed >= timing_.showAfterMs) return true;
  // As soon as the rows done let the whole export be expected to take
  // longer than showAfterMs (after a short first look, so one slow row does
  // not decide).
  if (rowsDone <= 0 || elapsed < 50) return false;
  return elapsed * rowsTotal / rowsDone > timing_.showAfterMs;
}

void GridExportProgress::HoldViewScroll(bool hold) {
  if (!view_ || hold == viewHeld_) return;
  viewHeld_ = hold;
  if (hold) {
    viewAutoScroll_ = view_->hasAutoScroll();
    view_->setAutoScroll(false);
    return;
  }
  view_->setAutoScroll(viewAutoScroll_);
  const QModelIndex current = view_->currentIndex();
  if (current.isValid()) view_->scrollTo(current);
}

bool GridExportProgress::Step(int rowsDone, int rowsTotal) {
  if (finished_ || cancelled_) return !cancelled_;
  if (!dialog_) Make(rowsTotal);
  const bool last = rowsDone >= rowsTotal;
  if (!last && sinceUpdate_.isValid() && sinceUpdate_.elapsed() < timing_.updateEveryMs) {
    HoldViewScroll(true);
    return true;
  }
  sinceUpdate_.restart();
  dialog_->setLabelText(StepText(rowsDone, rowsTotal));
  // With no minimum duration left, the setValue below shows the dialog
  // (rowsDone is past the minimum here, so no timer of its own is started).
  if (!dialog_->isVisible() && TimeToShow(rowsDone, rowsTotal)) dialog_->setMinimumDuration(0);
  // Once shown, the modal dialog handles the application's pending events
  // here (the view paints the record reached); a cancel clicked now is seen
  // below.
  HoldViewScroll(false);
  dialog_->setValue(rowsDone);
  HoldViewScroll(!last);
  if (cancelled_) return false;
  if (last) {
    dialog_->setLabelText(SavingText());
    if (cancelButton_) cancelButton_->setEnabled(false);
    if (dialog_->isVisible()) dialog_->repaint();
  }
  return true;
}

void GridExportProgress::Finish() {
  finished_ = true;
  HoldViewScroll(false);
  dialog_.reset();
}

}  // namespace app

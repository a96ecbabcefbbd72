/*
 * Lays out registered children inside a frame: visible Left ones stand side by side in
 * registration order, keeping their widths, and Client ones take the width that remains. SetAlign
 * registers a child and filters its events and the parent's. These events, like the panel's own
 * resizes and moves, lead to Realign, which a flag guards because setting a child's geometry sends
 * events back here.
 */
#include "app/AlignPanel.h"

#include <QEvent>

#include <algorithm>

namespace app {

AlignPanel::AlignPanel(QWidget* parent) : QFrame(parent) {}

void AlignPanel::SetAlign(QWidget* child, Align align) {
  auto it = std::find_if(aligned_.begin(), aligned_.end(), [child](const Entry& e) { return e.widget == child; });
  if (it != aligned_.end()) {
    it->align = align;
  } else {
    aligned_.push_back({child, align});
    child->installEventFilter(this);
  }
  if (parentWidget() && parentWidget() != watchedParent_) {
    if (watchedParent_) watchedParent_->removeEventFilter(this);
    watchedParent_ = parentWidget();
    watchedParent_->installEventFilter(this);
  }
  Realign();
}

void AlignPanel::Realign() {
  if (realigning_) return;
  realigning_ = true;
  QRect inner = contentsRect();
  if (const QWidget* parent = parentWidget()) {
    // The parent's area is shifted into panel coordinates: without margins, a panel at x 10, 200
    // wide, in a parent 150 wide keeps 140.
    const QRect shown = inner.intersected(parent->contentsRect().translated(-pos()));
    inner = shown.isValid() ? shown : QRect(inner.topLeft(), QSize(0, 0));
  }
  int left = inner.left();
  // Deleted children read as null and must go before the loops dereference them.
  std::erase_if(aligned_, [](const Entry& e) { return e.widget.isNull(); });
  for (const Entry& e : aligned_) {
    if (e.align != Align::Left || e.widget->isHidden()) continue;
    const int width = std::max(0, e.widget->width());
    e.widget->setGeometry(left, inner.top(), width, std::max(0, inner.height()));
    left += width;
  }
  for (const Entry& e : aligned_) {
    if (e.align != Align::Client || e.widget->isHidden()) continue;
    // right() is the last pixel inside, hence the 1: with right 139 and left 40 the width is 100.
    e.widget->setGeometry(left, inner.top(), std::max(0, inner.right() + 1 - left), std::max(0, inner.height()));
  }
  realigning_ = false;
}

void AlignPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Realign();
}

void AlignPanel::moveEvent(QMoveEvent* event) {
  QFrame::moveEvent(event);
  // The visible part depends on the position, so a move alone can change it.
  Realign();
}

bool AlignPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedParent_) {
    if (event->type() == QEvent::Resize && !realigning_) Realign();
    return QFrame::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Resize:
      if (!realigning_) Realign();
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace app

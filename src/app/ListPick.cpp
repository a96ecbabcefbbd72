#include "app/ListPick.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QTimer>

namespace app {

ListPick::ListPick(QComboBox* box) : QObject(box), box_(box) {
  // Installed after the list's own filters, so it sees each event first.
  box_->view()->installEventFilter(this);
  box_->view()->viewport()->installEventFilter(this);
}

bool ListPick::TakePick() {
  const bool pick = pending_;
  pending_ = false;
  return pick;
}

void ListPick::Expect() {
  pending_ = true;
  // The list picks while it handles the event, before this runs.
  QTimer::singleShot(0, this, [this] { pending_ = false; });
}

bool ListPick::eventFilter(QObject* watched, QEvent* event) {
  QAbstractItemView* list = box_->view();
  if (list->isVisible()) {
    if (watched == list->viewport() && event->type() == QEvent::MouseButtonRelease) Expect();
    // The list takes Enter as it is offered as a shortcut, before the key
    // press proper.
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (watched == list && key) {
      const int pressed = static_cast<QKeyEvent*>(event)->key();
      if (pressed == Qt::Key_Return || pressed == Qt::Key_Enter) Expect();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app

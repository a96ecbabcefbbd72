#include "app/ListPick.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QTimer>

namespace app {

ListPick::ListPick(QComboBox* box) : QObject(box), list_(box->view()), viewport_(box->view()->viewport()) {
  // Installed after the list's own filters, so it sees each event first.
  list_->installEventFilter(this);
  viewport_->installEventFilter(this);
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
  // Only the events that pick are looked at: the list and its box may be
  // half destroyed when the others arrive.
  const QEvent::Type type = event->type();
  const bool release = type == QEvent::MouseButtonRelease && watched == viewport_;
  // The list takes Enter as it is offered as a shortcut, before the key
  // press proper.
  const bool key = (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched == list_;
  if ((release || key) && list_ && list_->isVisible()) {
    const int pressed = key ? static_cast<QKeyEvent*>(event)->key() : 0;
    if (release || pressed == Qt::Key_Return || pressed == Qt::Key_Enter) Expect();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app

// ListPick: tells a pick from a combo box's open list from the other ways
// the box reports an activation.
//
// QComboBox says "activated" for a pick from its list, also of the item it
// already shows, but also when Enter is pressed or the focus leaves while
// the typed text names an item. A pick is a change of the selection, even
// when it leaves the text as it was (a table closed by a reconnect is
// reopened by picking its name again); the other two are keystrokes or
// focus moves that change no text and must not count as one.
//
// It watches the list for the mouse release and the Enter key that pick an
// item; TakePick() then says whether the activation being handled came from
// such a pick, and forgets it. A pick that activates nothing is forgotten
// once the event that made it has been handled. Owned by the box; GUI
// thread only.
#pragma once

#include <QAbstractItemView>
#include <QObject>
#include <QPointer>

class QComboBox;

namespace app {

class ListPick : public QObject {
  Q_OBJECT

 public:
  explicit ListPick(QComboBox* box);

  bool TakePick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Expect();

  QPointer<QAbstractItemView> list_;
  QPointer<QWidget> viewport_;
  bool pending_ = false;
};

}  // namespace app

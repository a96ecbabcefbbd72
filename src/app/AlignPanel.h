// AlignPanel: a framed panel that places some of its children by edge
// alignment, as the window's design asks of Panel3 and Panel4.
//
// A child aligned Left keeps its width and spans the panel's inner height
// at the left edge (after the Left children before it); a child aligned
// Client fills what is left. Only visible children take room, so hiding the
// hex view gives the whole panel to the picture and back.
//
// The inner area is the part of the panel that its parent shows: the
// layout rule makes Panel4 reach past Panel3's bottom and right edges, and
// the aligned children stay within what can be seen, so the last lines of a
// dump never hide under the status bar.
//
// The panel lays its aligned children out again whenever it or its parent
// is moved or resized, and whenever one of them is shown, hidden or
// resized. Children that are not aligned keep the geometry they are given.
// GUI thread only.
#pragma once

#include <QFrame>
#include <QPointer>

#include <vector>

namespace app {

class AlignPanel : public QFrame {
  Q_OBJECT

 public:
  enum class Align { Left, Client };

  explicit AlignPanel(QWidget* parent = nullptr);

  // Aligns a child of this panel (a later call for the same child replaces
  // the earlier one).
  void SetAlign(QWidget* child, Align align);
  void Realign();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QPointer<QWidget> widget;  // null once the child is gone
    Align align;
  };
  std::vector<Entry> aligned_;
  QWidget* watchedParent_ = nullptr;
  bool realigning_ = false;
};

}  // namespace app

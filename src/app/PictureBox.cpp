/*
 * Keeps the image beside the label's pixmap and joins a left press and a left release into one
 * click.
 */
#include "app/PictureBox.h"

#include <QMouseEvent>
#include <QPixmap>

namespace app {

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setScaledContents(false);
  // The picture is cut off at the edges; it never makes the control grow.
  setMinimumSize(0, 0);
  // Ignored makes a layout disregard the size hint, which for a label follows its pixmap.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void PictureBox::SetPicture(const QImage& picture) {
  picture_ = picture;
  if (picture.isNull()) {
    clear();
  } else {
    setPixmap(QPixmap::fromImage(picture));
  }
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  // Pressing another button while the left one is held cancels the click.
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  // Emitted last, so a slot finds pressed_ reset and the base handler done.
  if (click) emit Clicked();
}

}  // namespace app

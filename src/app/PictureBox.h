// PictureBox: the picture control of the main window (Image).
//
// It shows its picture at the picture's own size from its top-left corner,
// neither stretched nor centred, cut off at its edges; with no picture it
// shows nothing. A left click inside it emits Clicked. GUI thread only.
#pragma once

#include <QImage>
#include <QLabel>

namespace app {

class PictureBox : public QLabel {
  Q_OBJECT

 public:
  explicit PictureBox(QWidget* parent = nullptr);

  // Replaces the shown picture (a null image clears it).
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return picture_; }

 signals:
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
  bool pressed_ = false;
};

}  // namespace app

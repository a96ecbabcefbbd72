// TfmBigGraph: the enlarged picture window, titled "大图".
//
// The main window creates one instance, hidden, and keeps it for the whole
// run. LoadFromFile reads a picture file with the program's picture loader
// (platform/PictureLoader.h: decoder by extension) into ImageBig; on any
// error it throws the loader's base::Exception and keeps the previous
// picture, and the window stays as it was (hidden when it was hidden).
// ShowModal shows the window modally (the main window takes no input) and
// returns when it is closed; closing only hides it, the picture stays.
//
// Each paint places the window's top-left corner at screen position 2, 2 and
// sizes its client area to the picture plus 2 pixels, but never below 160 x
// 40, the room a window manager needs for the title bar and its close
// button; the picture stays at the client's top-left corner. A picture
// larger than the screen's free area gets a window that fits that area,
// with scroll bars.
//
// The window stays above other windows and has a title bar with the system
// menu and a close button only. GUI thread only; owned by its Qt parent.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QScrollArea;

class TfmBigGraph : public QDialog {
  Q_OBJECT

 public:
  explicit TfmBigGraph(QWidget* owner);

  void LoadFromFile(const std::string& path);
  // Shows the window modally; the result is the dialog's and is not used.
  int ShowModal();

  QLabel* ImageBig() const { return imageBig_; }
  QScrollArea* ScrollBox() const { return scroll_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Moves the window to 2, 2 and sizes it to the picture (FormPaint).
  void FormPaint();
  void FormClose();

  QScrollArea* scroll_;
  QLabel* imageBig_;
};

// TfmAbout: the About box ("关于").
//
// A fixed-size box (no resizing, no minimise or maximise) that stays above
// other windows and opens centred on the window it is given. A lowered panel
// holds the program picture and the product, version and maker labels;
// OKButton "确定" is the default button and has the focus. Every close (the
// button, the close box, Escape) frees the box (WA_DeleteOnClose). It is
// shown modeless; each use makes another one. GUI thread only.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace app {

class TfmAbout : public QDialog {
  Q_OBJECT

 public:
  // `centreOn` may be null (then the box opens centred on the screen); the
  // box does not belong to it.
  explicit TfmAbout(QWidget* centreOn = nullptr);
  ~TfmAbout() override;

  QFrame* Panel1;
  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* Version;
  QLabel* Copyright;
  QLabel* Comments;
  QPushButton* OKButton;

  void OKButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* centreOn_;
};

}  // namespace app

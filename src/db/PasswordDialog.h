// The password a connection named outside the dialog needs (the window's
// start-up argument, or one handed over by a later start): a small modal
// box "输入密码" with the entry's echo off. The password is asked in the
// copy of the program that connects, so it never travels with the argument.
// GUI thread only.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace db {

class TfmPassword : public QDialog {
  Q_OBJECT

 public:
  // `dataSourceDecides`: an empty password leaves the choice to the data
  // source's own setting (ODBC), which the box says.
  TfmPassword(bool dataSourceDecides, QWidget* parent = nullptr);

  QLabel* LabelPrompt;
  QLineEdit* EditPassword;
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;
};

// Shows the box and waits; nullopt when it is cancelled or closed.
std::optional<std::string> AskPassword(bool dataSourceDecides, QWidget* parent);

}  // namespace db

/*
 * Asks for a password in a modal box and returns it as UTF-8 text. AskPassword keeps the box on
 * the stack, runs its own event loop through exec, and reads the entry only after the OK button
 * has ended that loop with accept.
 */
#include "db/PasswordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace db {

TfmPassword::TfmPassword(bool dataSourceDecides, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmPassword"));
  setWindowTitle(QString::fromUtf8("输入密码"));
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  LabelPrompt = new QLabel(QString::fromUtf8(dataSourceDecides ? "连接数据库的密码（不填时按数据源自己的设置）："
                                                               : "连接数据库的密码："),
                           this);
  LabelPrompt->setObjectName(QStringLiteral("LabelPrompt"));
  EditPassword = new QLineEdit(this);
  EditPassword->setObjectName(QStringLiteral("EditPassword"));
  EditPassword->setEchoMode(QLineEdit::Password);
  // Stars, as the connection dialog's password entry shows.
  EditPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  EditPassword->setMinimumWidth(260);
  ButtonOK = new QPushButton(QString::fromUtf8("确定"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  // As the default button, it is pressed by Enter while the password entry has the focus.
  ButtonOK->setDefault(true);
  ButtonCancel = new QPushButton(QString::fromUtf8("取消"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ButtonOK);
  buttons->addWidget(ButtonCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabelPrompt);
  layout->addWidget(EditPassword);
  layout->addLayout(buttons);
  // Taken last, because the size hint depends on the finished layout and on the prompt, which is
  // longer when dataSourceDecides is set.
  setFixedSize(sizeHint());
}

std::optional<std::string> AskPassword(bool dataSourceDecides, QWidget* parent) {
  TfmPassword box(dataSourceDecides, parent);
  // The close box and Escape end in reject just as the cancel button does. OK on an empty entry
  // returns an empty string, which callers must keep apart from nullopt.
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  std::string password = box.EditPassword->text().toStdString();
  // Leave no copy of it in the entry's buffer once the box is gone.
  box.EditPassword->clear();
  return password;
}

}  // namespace db

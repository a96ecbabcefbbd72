/*
 * Shows each box as a modal QMessageBox that lives on the stack for one call. Show turns the icon
 * bits of the flags into a Qt icon; Ask adds two buttons of its own and reports whether the
 * accepting one was clicked.
 */
#include "platform/QtMessageBoxSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace platform {

void QtMessageBoxSink::Show(const std::string& text, const std::string& caption, unsigned flags) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Bits outside the mask do not affect the icon: 0x31 still gives the warning icon. 0x20 has no
  // case here and shows none.
  switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
  }
  QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok, QApplication::activeWindow());
  // Qt would otherwise guess the format, and a message containing tags could be shown as rich
  // text.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

bool QtMessageBoxSink::Ask(const std::string& text, const std::string& caption, const std::string& accept) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::NoButton, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  QPushButton* yes = box.addButton(QString::fromStdString(accept), QMessageBox::AcceptRole);
  QPushButton* no = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  // Enter and Escape both take the answer that changes nothing.
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  // With custom buttons the result of exec() is opaque, so the clicked button itself is compared.
  return box.clickedButton() == yes;
}

}  // namespace platform

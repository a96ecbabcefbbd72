/*
 * Builds the whole box in the constructor from fixed pixel positions, then places it once over the
 * given window or, without one, the screen. After that only the button's click and the show event
 * run code here.
 */
#include "app/about.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "app/Icons.h"

#ifndef VARNOOK_VERSION
#define VARNOOK_VERSION "0.1.0"
#endif

namespace app {

TfmAbout::TfmAbout(QWidget* centreOn) : QDialog(nullptr), centreOn_(centreOn) {
  setObjectName(QStringLiteral("AboutBox"));
  // close() then deletes the object, so the box must be created with new and not touched after it
  // closes.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromUtf8("关于"));
  // This replaces the whole flag set, so the title bar offers only what is listed here.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  setModal(false);
  setFixedSize(437, 252);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setGeometry(8, 8, 421, 193);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  // The app:: prefix is needed because the member of the same name hides the function inside this
  // class.
  ProgramIcon->setPixmap(app::ProgramIcon().pixmap(64, 64));
  ProgramIcon->setGeometry(16, 16, 64, 64);

  // Labels share one column: it starts at 100, right of the picture's edge at 80, and ends at 405
  // within the panel's 421.
  auto label = [this](const char* name, const QString& text, int y, int height) {
    auto* l = new QLabel(text, Panel1);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(100, y, 305, height);
    l->setWordWrap(true);
    return l;
  };
  ProductName = label("ProductName", QStringLiteral("Varnook"), 18, 30);
  QFont big = ProductName->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  ProductName->setFont(big);
  Version = label("Version", QString::fromUtf8("版本 ") + QStringLiteral(VARNOOK_VERSION), 54, 22);
  Comments = label("Comments", QString::fromUtf8("查看数据库二进制字段内容的工具：Access、SQLite、SQL Server。"), 86,
                   44);
  Copyright = label("Copyright", QString::fromUtf8("Varnook 项目开发。"), 140, 22);

  OKButton = new QPushButton(QString::fromUtf8("确定"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  // Centred across the box: (437 - 75) / 2 = 181.
  OKButton->setGeometry(181, 213, 75, 28);
  OKButton->setDefault(true);
  OKButton->setFocus();
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });

  QRect area;
  if (centreOn_) {
    area = centreOn_->frameGeometry();
  } else if (QScreen* desk = screen()) {
    area = desk->availableGeometry();
  }
  // With neither window nor screen the rectangle stays invalid and the box is not moved. Otherwise
  // half the box is subtracted: a centre of (800, 500) minus (218, 125) puts the corner at (582,
  // 375).
  if (area.isValid()) move(area.center() - rect().center());
}

TfmAbout::~TfmAbout() = default;

void TfmAbout::OKButtonClick() { close(); }

void TfmAbout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Asks for the focus again at each show, whichever widget held it before.
  OKButton->setFocus();
}

}  // namespace app

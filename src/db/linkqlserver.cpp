/*
 * Lets the operator point one shared connection at a database file or a SQL Server database. The
 * constructor builds the pages and wires the buttons. The browse handler leaves the chosen file in
 * OpenDialog, where the Access OK handler reads it back, while the SQL Server OK handler composes
 * a string from its entries. Both go through OpenConnectionString, then have the host refill its
 * table list and close the dialog.
 */
#include "db/linkqlserver.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "base/Exception.h"
#include "base/Trim.h"
#include "data/Connection.h"
#include "db/ConnectionStrings.h"
#include "platform/ErrorHandler.h"
#include "platform/MessageBox.h"

// Q_INIT_RESOURCE declares a function where it is used, so it has to stand outside any namespace.
// The call makes sure the compiled-in icons are registered even when they are linked from a static
// library.
static void InitDbResources() { Q_INIT_RESOURCE(db); }

namespace db {
namespace {

// The dialog's fixed size without its frame. The tab widget fills it, and the coordinates in the
// page builders are fixed pixels chosen within it, so a change here does not move the controls.
constexpr int kClientWidth = 414;
constexpr int kClientHeight = 249;

// The label is sized to its text once, with the font it has at this moment; a later change of font
// or text would need another adjustSize.
QLabel* AddLabel(QWidget* page, const char* name, const char* text, int x, int y) {
  auto* label = new QLabel(QString::fromUtf8(text), page);
  label->setObjectName(QString::fromLatin1(name));
  label->move(x, y);
  label->adjustSize();
  return label;
}

QLineEdit* AddEdit(QWidget* page, const char* name, int x, int y, int width) {
  auto* edit = new QLineEdit(page);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, width, 24);
  return edit;
}

QPushButton* AddButton(QWidget* page, const char* name, const char* text, int x, int y) {
  auto* button = new QPushButton(QString::fromUtf8(text), page);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, 80, 28);
  // Enter in an edit box presses nothing; a button is pressed by a click,
  // Space or Enter while it has the focus.
  button->setAutoDefault(false);
  return button;
}

std::string TrimmedText(const QLineEdit* edit) { return base::Trim(edit->text().toStdString()); }

}  // namespace

// When Open throws, the browsed table is already closed and the new string already set; nothing
// here restores the earlier connection.
void OpenConnectionString(data::Connection& connection, ConnectionDialogHost& host,
                          const std::string& connectionString) {
  // A new string is taken only by a closed connection: close the table and
  // the connection first, so a second connect works.
  host.CloseBrowsedTable();
  connection.Close();
  connection.SetConnectionString(connectionString);
  connection.Open();
}

void OpenDatabaseFile(data::Connection& connection, ConnectionDialogHost& host, const std::string& path) {
  OpenConnectionString(connection, host, JetConnectionString(path));
}

TfmSQLServer::TfmSQLServer(data::Connection& connection, ConnectionDialogHost& host, QWidget* parent)
    : QDialog(parent), connection_(connection), host_(host) {
  InitDbResources();
  setObjectName(QStringLiteral("fmSQLServer"));
  setWindowTitle(QString::fromUtf8("连接数据库 "));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint);
  setModal(false);
  // Set before the pages are built, because AddLabel measures its text with the font inherited
  // from the dialog. The families are tried in order until an installed one is found.
  QFont songTi = font();
  songTi.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC")});
  songTi.setPixelSize(13);
  setFont(songTi);
  setFixedSize(kClientWidth, kClientHeight);
  move(0, 0);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(0, 0, kClientWidth, kClientHeight);
  // Created without a parent; addTab hands each page to the tab widget, which then owns it and
  // passes the dialog's font down to it.
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  PageControl1->addTab(TabSheet1, QStringLiteral("Access"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Oracle"));
  PageControl1->addTab(TabSheet3, QStringLiteral("SQL Server"));
  BuildAccessPage();
  BuildSqlServerPage();
  // The index counts from 0, so 2 is the SQL Server page.
  PageControl1->setCurrentIndex(2);
  // The browse starts in the folder of the database chosen last, in this
  // run or an earlier one.
  OpenDialog.SetFolderKey("database");

  // Qt does not support exceptions leaving a slot, so each handler runs inside Guarded, and an
  // error it does not catch ends in the installed exception handler.
  connect(BitBtn1, &QPushButton::clicked, this, platform::Guarded([this] { BitBtn1Click(); }));
  connect(AccessOK, &QPushButton::clicked, this, platform::Guarded([this] { AccessOKClick(); }));
  connect(AccessCancel, &QPushButton::clicked, this, platform::Guarded([this] { AccessCancelClick(); }));
  connect(ButtonOK, &QPushButton::clicked, this, platform::Guarded([this] { ButtonOKClick(); }));
  connect(Button3Cancle, &QPushButton::clicked, this, platform::Guarded([this] { Button3CancleClick(); }));
}

// The widgets are freed through Qt's parent ownership. The connection and the host are only
// references and stay untouched.
TfmSQLServer::~TfmSQLServer() = default;

void TfmSQLServer::BuildAccessPage() {
  QWidget* page = TabSheet1;
  Label5 = AddLabel(page, "Label5", "数据库文件：", 20, 44);
  EditDbfName = AddEdit(page, "EditDbfName", 110, 40, 240);
  BitBtn1 = new QPushButton(page);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  // The desktop theme's icon comes first; the fallback is read from the resources, so
  // InitDbResources must have run by now.
  BitBtn1->setIcon(QIcon::fromTheme(QStringLiteral("document-open"), QIcon(QStringLiteral(":/db/icons/browse.png"))));
  BitBtn1->setIconSize(QSize(16, 16));
  BitBtn1->setGeometry(356, 39, 30, 26);
  BitBtn1->setAutoDefault(false);
  BitBtn1->setToolTip(QString::fromUtf8("浏览"));
  AccessOK = AddButton(page, "AccessOK", "确定", 110, 150);
  AccessCancel = AddButton(page, "AccessCancel", "取消", 230, 150);
}

void TfmSQLServer::BuildSqlServerPage() {
  QWidget* page = TabSheet3;
  Label1 = AddLabel(page, "Label1", "选择服务器：", 50, 20);
  EditServer = AddEdit(page, "EditServer", 140, 16, 210);
  Label4 = AddLabel(page, "Label4", "数据库名：", 50, 52);
  EditDataBase = AddEdit(page, "EditDataBase", 140, 48, 210);
  Label2 = AddLabel(page, "Label2", "用户名：", 50, 84);
  EditUser = AddEdit(page, "EditUser", 140, 80, 210);
  Label3 = AddLabel(page, "Label3", "密码：", 50, 116);
  EditPassword = AddEdit(page, "EditPassword", 140, 112, 210);
  EditPassword->setEchoMode(QLineEdit::Password);
  // One "*" per character, whatever the style would draw.
  EditPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  ButtonOK = AddButton(page, "ButtonOK", "确定", 110, 156);
  Button3Cancle = AddButton(page, "Button3Cancle", "取消", 230, 156);
  for (QLabel* label : {Label1, Label4, Label2, Label3}) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label1->setBuddy(EditServer);
  Label4->setBuddy(EditDataBase);
  Label2->setBuddy(EditUser);
  Label3->setBuddy(EditPassword);

  // The design's tab order: user name, password, server, 取消, 确定,
  // database name.
  setTabOrder(EditUser, EditPassword);
  // Each call places its second widget right after its first, so the pairs have to form one chain
  // in this order.
  setTabOrder(EditPassword, EditServer);
  setTabOrder(EditServer, Button3Cancle);
  setTabOrder(Button3Cancle, ButtonOK);
  setTabOrder(ButtonOK, EditDataBase);
}

// The previous choice is cleared before the dialog runs, and the result of Execute is not looked
// at: the edit box shows whatever FileName holds afterwards. The box is only a display of the name
// that AccessOKClick takes from OpenDialog.
void TfmSQLServer::BitBtn1Click() {
  OpenDialog.SetFilter({{"MDB", "*.mdb"}, {"所有文件", "*.*"}});
  OpenDialog.SetTitle("要打开的数据库文件");
  OpenDialog.SetFileName("");
  OpenDialog.Execute();
  EditDbfName->setText(QString::fromStdString(OpenDialog.FileName()));
}

void TfmSQLServer::AccessOKClick() {
  // The name the file dialog returned; what was typed into the edit box is
  // never read.
  const std::string fileName = OpenDialog.FileName();
  // With no file chosen the dialog closes after the message, and the connection and the browsed
  // table stay as they were.
  if (fileName.empty()) {
    platform::ShowMessageBox("数据库文件名不能为空！", "提示", platform::MB_ICONERROR);
    close();
    return;
  }
  // Only the open is covered here. It reports a fixed text and leaves the dialog up for another
  // choice, whereas an error from FillTableList below passes on to Guarded and skips the close.
  try {
    OpenDatabaseFile(connection_, host_, fileName);
  } catch (const std::exception&) {
    platform::ShowMessageBox("已经打开数据库文件时出错", "提示", platform::MB_ICONERROR);
    return;
  }
  if (connection_.Connected()) {
    platform::ShowMessageBox("数据库文件已经打开", "提示", platform::MB_ICONERROR);
  }
  host_.FillTableList();
  close();
}

void TfmSQLServer::AccessCancelClick() { close(); }

void TfmSQLServer::ButtonOKClick() {
  // Filled by position, so the order must match the fields of SqlServerLogin: server, database,
  // user, password. All four are strings, so a swap would still compile. The password loses blanks
  // at its ends like the others.
  const SqlServerLogin login{TrimmedText(EditServer), TrimmedText(EditDataBase), TrimmedText(EditUser),
                             TrimmedText(EditPassword)};
  // An error goes to the standard error box; the dialog stays.
  OpenConnectionString(connection_, host_, SqlServerConnectionString(login));
  // Reached only when the open threw nothing. If the connection still reports itself closed, the
  // list is left alone, a warning appears, and the dialog closes all the same.
  if (connection_.Connected()) {
    host_.FillTableList();
  } else {
    platform::ShowMessageBox("数据库没有连接", "警告对话框", platform::MB_ICONWARNING);
  }
  close();
}

void TfmSQLServer::Button3CancleClick() { close(); }

}  // namespace db

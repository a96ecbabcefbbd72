// TfmSQLServer: the connection dialog ("连接数据库 ").
//
// Three pages, "Access", "Oracle" (empty) and "SQL Server", opening on the
// third. The Access page connects to a database file chosen with the browse
// button (an Access file, or a SQLite file picked through "所有文件"); the
// SQL Server page composes a SQL Server string from its four entries. Both
// work on the one connection given to the constructor and, on success, have
// the host refill the main window's table list.
//
// The dialog is modeless, stays above other windows and opens at the
// top-left corner of the screen. Closing it (its buttons, the close box,
// Escape) only hides it; its owner frees it. Every message goes through
// platform::ShowMessageBox, every file dialog through platform::FileDialog.
// An error the handlers do not catch themselves (a SQL Server open that
// fails, a table list that cannot be read) goes to the installed exception
// handler, the standard error box, and the dialog stays open.
//
// The connection and the host must outlive the dialog. GUI thread only.
#pragma once

#include <QDialog>

#include <string>

#include "platform/FileDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace data {
class Connection;
}

namespace db {

// What the dialog needs of the main window.
class ConnectionDialogHost {
 public:
  virtual ~ConnectionDialogHost() = default;
  // Closes the browsed table (ADOTable1).
  virtual void CloseBrowsedTable() = 0;
  // Refills the table list from the open connection.
  virtual void FillTableList() = 0;
};

// Points the connection at a database file as the Access page's OK does:
// the browsed table and then the connection are closed, the Jet string for
// `path` is set, and the connection opens. An open that fails throws the
// data layer's error and leaves the connection closed. No message box.
void OpenDatabaseFile(data::Connection& connection, ConnectionDialogHost& host, const std::string& path);

// The same with a whole connection string, as the SQL Server page's OK
// opens the one it composes.
void OpenConnectionString(data::Connection& connection, ConnectionDialogHost& host,
                          const std::string& connectionString);

class TfmSQLServer : public QDialog {
  Q_OBJECT

 public:
  TfmSQLServer(data::Connection& connection, ConnectionDialogHost& host, QWidget* parent = nullptr);
  ~TfmSQLServer() override;

  // Components, by their design names.
  QTabWidget* PageControl1;
  QWidget* TabSheet1;  // "Access"
  QWidget* TabSheet2;  // "Oracle"
  QWidget* TabSheet3;  // "SQL Server"
  QLabel* Label5;
  QLineEdit* EditDbfName;
  QPushButton* BitBtn1;
  QPushButton* AccessOK;
  QPushButton* AccessCancel;
  QLabel* Label1;
  QLineEdit* EditServer;
  QLabel* Label4;
  QLineEdit* EditDataBase;
  QLabel* Label2;
  QLineEdit* EditUser;
  QLabel* Label3;
  QLineEdit* EditPassword;
  QPushButton* ButtonOK;
  QPushButton* Button3Cancle;
  platform::FileDialog OpenDialog;

  // Handlers.
  void BitBtn1Click();
  void AccessOKClick();
  void AccessCancelClick();
  void ButtonOKClick();
  void Button3CancleClick();

 private:
  void BuildAccessPage();
  void BuildSqlServerPage();

  data::Connection& connection_;
  ConnectionDialogHost& host_;
};

}  // namespace db

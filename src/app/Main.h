// TfmMain: the main window (fmMain).
//
// The menu bar, the toolbar, the grid of the browsed table, the table and
// field selectors, the content panel (hex view MemoHex or picture Image)
// and the three-panel status bar; the state the other commands share
// (BinaryFieldName, PictureFileName, TempDir, BigGraph, FormatNames); and
// the handlers of the window's commands, named after their components.
//
// Construction runs in a fixed order: every component; the members; the ADO
// version into status panel 2; the application title set to the caption
// "Varnook"; TempDir, the user's private scratch directory (empty when it
// cannot be had); the enlarged-picture window; the alignment of Image and
// MemoHex. FormCreate, run by TApplication::CreateForm after the
// constructor, is the second stage of the single-instance guard: a second
// start hands its command line's database to the running copy; a first one
// opens it once the message loop runs. A database file dropped onto the
// window, or handed over by another start, opens the same way.
//
// Every handler is guarded: an exception that escapes it is shown in the
// standard error box and the window stays as the failure left it. The
// layout rule (MainLayout.h) runs on every resize, with explicit geometry.
// Closing the window closes the table, destroys the enlarged-picture window,
// deletes the last scratch picture file and ends the application; the
// toolbar's exit ends it at once without any of that.
//
// The browsed table ADOTable1 works on DataModule1->ADOConnMDB, so
// DataModule1 must exist before the window is made and outlive it. GUI
// thread only.
#pragma once

#include <QMainWindow>

#include <array>
#include <memory>
#include <string>

#include "app/GridExportProgress.h"
#include "app/Icons.h"
#include "data/Table.h"
#include "db/linkqlserver.h"
#include "inspect/ContentFormat.h"
#include "platform/FileDialog.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTimer;
class QTableView;
class QToolBar;
class QToolButton;
class RecordDisplay;
class TfmBigGraph;

namespace inspect {
class HexDumpView;
}  // namespace inspect

namespace app {

class AlignPanel;
class DataSource;
class PictureBox;

class TfmMain : public QMainWindow, public db::ConnectionDialogHost {
  Q_OBJECT

 public:
  explicit TfmMain(QWidget* parent = nullptr);
  ~TfmMain() override;

  // State shared with the other commands (texts are UTF-8).
  std::string BinaryFieldName;
  std::string PictureFileName;
  std::string TempDir;  // ends with "/", or empty
  TfmBigGraph* BigGraph = nullptr;
  std::array<std::string, inspect::kFormatCount> FormatNames;

  // The browsed table and the grid's data source.
  data::Table ADOTable1;
  DataSource* DataSource1;

  // Menu bar.
  QMenuBar* MainMenu;
  QMenu* mnuCustomerr;
  QAction* SQlServerL1;
  QAction* N2;
  QAction* N3;
  QAction* N7;
  QAction* N6;
  QAction* mnClose;
  QMenu* N4;
  QAction* N5;
  QMenu* mnuEquipment;
  QAction* mnuContentMana;
  QAction* mnuContentView;
  QAction* N1;
  QAction* mnPublishcation;
  QMenu* mnuExit;
  QAction* mnuHelp;
  QAction* N13;
  QAction* mnAbout;

  // Toolbar.
  QToolBar* ToolBar1;
  std::array<QIcon, kImageListCount> ImageList1;
  QToolButton* btFirst;
  QToolButton* btPrior;
  QToolButton* btNext;
  QToolButton* btLast;
  QWidget* ToolButton11;
  QToolButton* btSearch;
  QToolButton* btExecl;
  QWidget* ToolButton13;
  QToolButton* btsOpen;
  QToolButton* btsReplace;
  QWidget* ToolButton2;
  QToolButton* btExit;

  // Status bar and its three panels.
  QStatusBar* StatusBar;
  std::array<QLabel*, 3> StatusPanels;

  // Client area.
  AlignPanel* Panel3;
  QTableView* DBGrid1;
  QFrame* Panel1;
  QLabel* Label4;
  QComboBox* ComboBoxTable;
  QLabel* Label2;
  QComboBox* ComboBoxField;
  QLabel* Label3;
  AlignPanel* Panel4;
  inspect::HexDumpView* MemoHex;
  PictureBox* Image;

  // Dialogs of the main window's commands.
  platform::FileDialog SaveDialog1;
  platform::FileDialog OpenDialog;
  platform::FileDialog OpenPictureDialog;

  // The status panel texts (0 size, 1 format, 2 ADO version).
  void SetStatusText(int panel, const std::string& text);
  std::string StatusText(int panel) const;

  // Handlers and methods.
  void FormCreate();
  void FormResize();
  void FormClose();
  void ShowAdoVersion();
  void btFirstClick();
  void btPriorClick();
  void btNextClick();
  void btLastClick();
  void mnuExitClick();
  void btExitClick();
  void mnAboutClick();
  void SQlServerL1Click();
  void FillTableList() override;
  void ComboBoxTableChange();
  void ComboBoxFieldChange();
  void ADOTable1AfterScroll();
  void ImageClick();
  void N3Click();
  void btsReplaceClick();
  void btExeclClick();
  // The rows of `grid`'s table, as the grid shows them, into a workbook
  // saved as `fileName` (GridExportCommand.cpp). While it runs the window
  // refuses its commands and holds a close request back until it has ended.
  void ExportGridToExcel(QTableView* grid, std::string fileName);
  bool ExportRunning() const { return exportRunning_; }
  // When the export's progress dialog shows and how often it updates.
  GridExportTiming ExportProgressTiming;

  // Opens a database as the connection dialog's Access page does with that
  // file chosen, or as its SQL Server page's OK does with a connection
  // string (StartArguments.h), without their boxes: the table list is
  // filled; a failure is thrown (the connection stays closed). A connection
  // that logs in with a password asks for it first (db::AskPassword);
  // cancelling that leaves everything as it was. The database argument of
  // the command line, of another start and of a drop all come here.
  void OpenDatabaseArgument(const std::string& argument);
  // The same, for a request from outside a command (the start, another
  // start, a drop): the error goes to the standard error box. While a
  // modal window is open or the grid export runs the request waits, and is
  // carried out once they are over; a later request replaces a waiting one.
  void RequestDatabase(const std::string& argument);
  bool DatabaseRequestWaiting() const { return !waitingDatabase_.empty(); }

  // db::ConnectionDialogHost
  void CloseBrowsedTable() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenu();
  void CreateToolBar();
  void CreateStatusBar();
  void CreateClientArea();
  void ConnectCommands();
  QToolButton* AddToolButton(const char* name, const char* caption, int picture, bool enabled);
  QWidget* AddToolSeparator(const char* name);
  void ShowCurrentRowInGrid(int row);
  void OpenWaitingDatabase();
  void OnGridRowChosen(int row);

  // The current record's display (ADOTable1AfterScroll); declared after
  // ADOTable1, so it goes first.
  std::unique_ptr<RecordDisplay> display_;
  QString lastTableText_;
  QString lastFieldText_;
  bool exportRunning_ = false;
  bool closePending_ = false;
  std::string waitingDatabase_;
  QTimer* databaseRetry_ = nullptr;
};

}  // namespace app

extern app::TfmMain* fmMain;

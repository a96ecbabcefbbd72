#include "app/Main.h"

#include <unistd.h>

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <optional>

#include "app/AlignPanel.h"
#include "app/Application.h"
#include "app/DataSource.h"
#include "app/FileDrop.h"
#include "app/ListPick.h"
#include "app/MainLayout.h"
#include "app/PictureBox.h"
#include "app/RecordDisplay.h"
#include "app/StartArguments.h"
#include "app/about.h"
#include "base/Trim.h"
#include "data/Connection.h"
#include "data/ConnectionArgument.h"
#include "data/FieldType.h"
#include "db/PasswordDialog.h"
#include "db/dbReceivables.h"
#include "inspect/BigGraph.h"
#include "inspect/HexDumpView.h"
#include "platform/ErrorHandler.h"
#include "platform/MessageBox.h"
#include "platform/TempDirectory.h"
#include "transfer/FieldTransfer.h"

app::TfmMain* fmMain = nullptr;

namespace app {
namespace {

// How long a start that finds a copy running tries to reach it by its
// title (see FormCreate).
constexpr int kFindRunningCopyMs = 5000;

constexpr int kToolButtonWidth = 73;
constexpr int kToolButtonHeight = 36;
constexpr int kToolSeparatorWidth = 8;
// The letters the menu bar opens its menus with: a toolbar caption that
// marks one of them shows it, but Alt with that letter stays the menu's.
constexpr const char* kMenuBarLetters = "FELA";

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// The toolbar's edges: 3 pixels around its 36-pixel buttons, so the bar is
// 42 pixels high as designed, whatever margins the desktop style gives
// toolbars.
class ToolBarStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_ToolBarFrameWidth) return 2;
    if (metric == PM_ToolBarItemMargin) return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

int AtLeastZero(int value) { return std::max(0, value); }

// The export names any file (the extension is appended to whatever is
// chosen); the replace takes a picture or any other file.
constexpr const char* kExportDialogFilter =
    "所有文件 (*.*)|*.*|所有图片|*.bmp;*.jpg;*.jpeg;*.gif|BMP 图片|*.bmp|JPEG 图片|*.jpg;*.jpeg|"
    "GIF 图片|*.gif";
constexpr const char* kPictureDialogFilter =
    "所有图片|*.bmp;*.ico;*.jpg;*.jpeg;*.gif;*.emf;*.wmf|BMP 图片|*.bmp|JPEG 图片|*.jpg;*.jpeg|"
    "GIF 图片|*.gif|图标|*.ico|图元文件|*.emf;*.wmf|所有文件 (*.*)|*.*";

// Asked before a text field stores a file that reads as UTF-8 text.
constexpr const char* kUtf8ReplaceQuestion =
    "所选文件看来是 UTF-8 文本。文本字段按 GB18030 读取文件，其中的中文等字符存入后会变成别的字符。\n"
    "仍按 GB18030 存入，还是取消（可先用 iconv -f UTF-8 -t GB18030 转换文件）？";

// Replaces the items of an editable combo box while its edit text stays as
// it was and no signal of the box is emitted (a cleared box would otherwise
// lose its text, and a filled one select its first item).
void ReplaceItemsKeepingText(QComboBox* box, const std::vector<std::string>& items) {
  const QSignalBlocker blocker(box);
  const QString text = box->currentText();
  box->clear();
  QStringList list;
  list.reserve(static_cast<qsizetype>(items.size()));
  for (const std::string& item : items) list << QString::fromStdString(item);
  box->addItems(list);
  box->setCurrentIndex(-1);
  box->setEditText(text);
  // The open list is as wide as its longest name (never narrower than the
  // box): names that differ only in their middle are told apart there.
  QAbstractItemView* view = box->view();
  int widest = 0;
  for (int row = 0; row < box->count(); ++row) {
    widest = std::max(widest, view->sizeHintForIndex(view->model()->index(row, 0)).width());
  }
  const int extra = 2 * view->frameWidth() + box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
  view->setMinimumWidth(widest > 0 ? widest + extra : 0);
}

QComboBox* AddComboBox(QWidget* parent, const char* name, const char* text, int x, int y, int width) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  // What the operator types is the text, letter by letter: no completion
  // puts other letters into it.
  box->setCompleter(nullptr);
  box->setGeometry(x, y, width, box->sizeHint().height());
  box->setEditText(Text(text));
  return box;
}

QLabel* AddLabel(QWidget* parent, const char* name, const char* text, int x, int y) {
  auto* label = new QLabel(Text(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(x, y);
  label->adjustSize();
  return label;
}

}  // namespace

TfmMain::TfmMain(QWidget* parent)
    : QMainWindow(parent), ADOTable1(DataModule1 ? &DataModule1->ADOConnMDB : nullptr, "ADOTable1") {
  // Code run from this constructor may already reach the window through the
  // global.
  if (!fmMain) fmMain = this;

  // 1. The design: every component with its settings; the table closed.
  setObjectName(QStringLiteral("fmMain"));
  setWindowTitle(QStringLiteral("Varnook"));
  setWindowIcon(ProgramIcon());
  setContextMenuPolicy(Qt::NoContextMenu);
  ADOTable1.SetTableName("picfiles");
  DataSource1 = new DataSource(ADOTable1, this);
  DataSource1->setObjectName(QStringLiteral("DataSource1"));
  CreateMenu();
  CreateToolBar();
  CreateStatusBar();
  CreateClientArea();
  SaveDialog1 = platform::FileDialog(platform::FileDialogKind::Save);
  SaveDialog1.SetDefaultExt("XLS");
  SaveDialog1.SetFileName("查询结果");
  SaveDialog1.SetFilter(platform::ParseFilter("Execl表|*.XLS"));
  SaveDialog1.SetTitle("查询结果导出为EXECL");
  OpenDialog = platform::FileDialog(platform::FileDialogKind::Open);
  OpenPictureDialog = platform::FileDialog(platform::FileDialogKind::OpenPicture);
  // Each dialog starts where it was last used, in this run or an earlier one.
  SaveDialog1.SetFolderKey("workbook");
  OpenDialog.SetFolderKey("export");
  OpenPictureDialog.SetFolderKey("replace");
  OpenPictureDialog.SetFilter(platform::ParseFilter(kPictureDialogFilter));
  ConnectCommands();
  resize(892, 726 + MainMenu->sizeHint().height());
  if (QScreen* desk = screen()) move(desk->availableGeometry().center() - rect().center());

  // 2. The members.
  BinaryFieldName.clear();
  PictureFileName.clear();
  for (int i = 0; i < inspect::kFormatCount; ++i) FormatNames[i] = std::string(inspect::FormatNames[i]);

  // 3. The ADO version.
  ShowAdoVersion();

  // 4. The application title becomes the caption (the guard's second stage
  // looks for it).
  if (Application) Application->SetTitle(windowTitle().toStdString());

  // 5. The scratch directory: the user's private one (never a shared one
  // where another user could plant a link in the scratch file's place).
  TempDir = platform::PrivateTempDirectory();

  // 6. The enlarged-picture window, hidden.
  BigGraph = new TfmBigGraph(this);

  // 7. The picture fills Panel4; the hex view keeps to its left edge.
  Panel4->SetAlign(MemoHex, AlignPanel::Align::Left);
  Panel4->SetAlign(Image, AlignPanel::Align::Client);

  // Databases from outside a command: a drop, another start.
  auto* drops = new FileDropFilter([this](const std::string& file) { RequestDatabase(file); }, this);
  drops->Watch(this);
  if (Application) {
    connect(Application, &TApplication::OpenDatabaseRequested, this,
            [this](const QByteArray& database) { RequestDatabase(database.toStdString()); });
  }
  databaseRetry_ = new QTimer(this);
  databaseRetry_->setInterval(250);
  connect(databaseRetry_, &QTimer::timeout, this, [this] { OpenWaitingDatabase(); });
}

TfmMain::~TfmMain() {
  // The grid's model and the table go before the window's children would
  // reach them.
  DBGrid1->setModel(nullptr);
  delete DataSource1;
  DataSource1 = nullptr;
  if (fmMain == this) fmMain = nullptr;
}

void TfmMain::CreateMenu() {
  MainMenu = menuBar();
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  auto item = [](QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(Text(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  auto separator = [](QMenu* menu, const char* name) {
    QAction* action = menu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  auto menu = [this](const char* name, const char* caption) {
    QMenu* m = MainMenu->addMenu(Text(caption));
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    return m;
  };

  mnuCustomerr = menu("mnuCustomerr", "文件(&F)");
  SQlServerL1 = item(mnuCustomerr, "SQlServerL1", "联接数据库(&L)");
  N2 = separator(mnuCustomerr, "N2");
  N3 = item(mnuCustomerr, "N3", "导出当前记录");
  N7 = item(mnuCustomerr, "N7", "批量导出");
  N6 = separator(mnuCustomerr, "N6");
  mnClose = item(mnuCustomerr, "mnClose", "退出(&X)");

  N4 = menu("N4", "编辑(&E)");
  N5 = item(N4, "N5", "替换");

  mnuEquipment = menu("mnuEquipment", "位置(&L)");
  mnuContentMana = item(mnuEquipment, "mnuContentMana", "前一条");
  mnuContentView = item(mnuEquipment, "mnuContentView", "后一条");
  N1 = item(mnuEquipment, "N1", "开头");
  mnPublishcation = item(mnuEquipment, "mnPublishcation", "末尾");

  mnuExit = menu("mnuExit", "关于(&A)");
  mnuHelp = item(mnuExit, "mnuHelp", "帮助(&H)");
  N13 = separator(mnuExit, "N13");
  mnAbout = item(mnuExit, "mnAbout", "关于(&B)...");
}

QToolButton* TfmMain::AddToolButton(const char* name, const char* caption, int picture, bool enabled) {
  auto* button = new QToolButton(ToolBar1);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(Text(caption));
  const QKeySequence letter = QKeySequence::mnemonic(button->text());
  if (!letter.isEmpty()) {
    const QString key = letter.toString(QKeySequence::PortableText).section(QLatin1Char('+'), -1);
    if (QString::fromLatin1(kMenuBarLetters).contains(key, Qt::CaseInsensitive)) button->setShortcut({});
  }
  button->setIcon(ImageList1[static_cast<size_t>(picture)]);
  button->setIconSize(QSize(16, 16));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(kToolButtonWidth, kToolButtonHeight);
  button->setProperty("ImageIndex", picture);
  button->setEnabled(enabled);
  ToolBar1->addWidget(button)->setObjectName(QString::fromLatin1(name));
  // The toolbar makes its buttons flat; these keep their raised edges.
  button->setAutoRaise(false);
  return button;
}

QWidget* TfmMain::AddToolSeparator(const char* name) {
  auto* separator = new QFrame(ToolBar1);
  separator->setObjectName(QString::fromLatin1(name));
  separator->setFrameShape(QFrame::VLine);
  separator->setFrameShadow(QFrame::Sunken);
  separator->setFixedSize(kToolSeparatorWidth, kToolButtonHeight);
  ToolBar1->addWidget(separator)->setObjectName(QString::fromLatin1(name));
  return separator;
}

void TfmMain::CreateToolBar() {
  ImageList1 = ImageList();
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  auto* edges = new ToolBarStyle;
  edges->setParent(ToolBar1);
  ToolBar1->setStyle(edges);
  ToolBar1->setContentsMargins(0, 0, 0, 0);
  addToolBar(Qt::TopToolBarArea, ToolBar1);

  btFirst = AddToolButton("btFirst", "第一条(&F)", 0, false);
  btPrior = AddToolButton("btPrior", "前一条(&P)", 1, false);
  btNext = AddToolButton("btNext", "下一条(&N)", 2, false);
  btLast = AddToolButton("btLast", "最后一条(&L)", 3, false);
  ToolButton11 = AddToolSeparator("ToolButton11");
  btSearch = AddToolButton("btSearch", "查询(&S)", 7, false);
  btExecl = AddToolButton("btExecl", "Execl(&E)", 5, false);
  ToolButton13 = AddToolSeparator("ToolButton13");
  btsOpen = AddToolButton("btsOpen", "连接数据库", 11, true);
  btsReplace = AddToolButton("btsReplace", "替换", 8, true);
  ToolButton2 = AddToolSeparator("ToolButton2");
  btExit = AddToolButton("btExit", "退出(&X)", 6, true);
}

void TfmMain::CreateStatusBar() {
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(true);
  // As designed: 19 pixels, one line of panels.
  StatusBar->setFixedHeight(19);
  setStatusBar(StatusBar);
  const char* const texts[3] = {"字段大小：", "内容格式：", "ADO版本："};
  const int widths[3] = {200, 300, 50};
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(Text(texts[i]), StatusBar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setContentsMargins(2, 0, 2, 0);
    if (i < 2) {
      panel->setFixedWidth(widths[i]);
      StatusBar->addWidget(panel);
    } else {
      // The last panel reaches to the right end of the bar.
      panel->setMinimumWidth(widths[i]);
      StatusBar->addWidget(panel, 1);
    }
    StatusPanels[static_cast<size_t>(i)] = panel;
  }
}

void TfmMain::CreateClientArea() {
  Panel3 = new AlignPanel(this);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setCentralWidget(Panel3);

  DBGrid1 = new QTableView(Panel3);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setModel(DataSource1);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
  // Titles start at the left like the cells: a name wider than its column
  // still shows its beginning.
  DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // One line a cell, cut at the column's edge: with word wrap Qt cuts a long
  // text after its last whole word that fits ("Sales …" for "Sales
  // Representative"), hiding what the column has room for.
  DBGrid1->setWordWrap(false);
  DBGrid1->resize(454, 600);
  Panel3->SetAlign(DBGrid1, AlignPanel::Align::Left);

  Panel1 = new QFrame(Panel3);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  Panel1->setGeometry(462, 6, 420, 107);
  Label4 = AddLabel(Panel1, "Label4", "选择察看的表", 15, 21);
  ComboBoxTable = AddComboBox(Panel1, "ComboBoxTable", "表选择", 162, 18, 145);
  Label2 = AddLabel(Panel1, "Label2", "选择察看的二进制字段", 16, 52);
  ComboBoxField = AddComboBox(Panel1, "ComboBoxField", "字段选择", 163, 49, 145);
  // The field-type label sizes itself to its text (AddLabel, and again
  // whenever the field choice writes it): the longest type text would be cut
  // at the design width.
  Label3 = AddLabel(Panel1, "Label3", "字段数据类型", 176, 80);
  // The two labels beside the boxes sit on the boxes' text line.
  for (QLabel* label : {Label4, Label2}) {
    const QComboBox* box = label == Label4 ? ComboBoxTable : ComboBoxField;
    label->move(label->x(), box->y() + (box->height() - label->height()) / 2);
  }
  lastTableText_ = ComboBoxTable->currentText();
  lastFieldText_ = ComboBoxField->currentText();

  Panel4 = new AlignPanel(Panel3);
  Panel4->setObjectName(QStringLiteral("Panel4"));
  Panel4->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel4->setGeometry(462, 119, 420, 520);

  // The hex view keeps its own font ("Courier New" 10 pt or the nearest
  // fixed-pitch one), scroll bar and wrapping.
  MemoHex = new inspect::HexDumpView(Panel4);
  MemoHex->setObjectName(QStringLiteral("MemoHex"));
  QPalette palette = MemoHex->palette();
  palette.setColor(QPalette::Text, QColor(Qt::black));
  MemoHex->setPalette(palette);
  MemoHex->setGeometry(1, 1, 400, 500);

  Image = new PictureBox(Panel4);
  Image->setObjectName(QStringLiteral("Image"));
}

void TfmMain::ConnectCommands() {
  // While the grid export walks the table no other command runs (nor a
  // second export): its progress dialog lets events through.
  auto bind = [this](auto* source, auto signal, void (TfmMain::*handler)()) {
    connect(source, signal, this, platform::Guarded([this, handler] {
              if (!exportRunning_) (this->*handler)();
            }));
  };
  // Toolbar; btSearch runs no command.
  bind(btFirst, &QToolButton::clicked, &TfmMain::btFirstClick);
  bind(btPrior, &QToolButton::clicked, &TfmMain::btPriorClick);
  bind(btNext, &QToolButton::clicked, &TfmMain::btNextClick);
  bind(btLast, &QToolButton::clicked, &TfmMain::btLastClick);
  bind(btExecl, &QToolButton::clicked, &TfmMain::btExeclClick);
  bind(btsOpen, &QToolButton::clicked, &TfmMain::SQlServerL1Click);
  bind(btsReplace, &QToolButton::clicked, &TfmMain::btsReplaceClick);
  bind(btExit, &QToolButton::clicked, &TfmMain::mnuExitClick);
  // Menu; 批量导出 and 帮助(&H) run no command.
  bind(SQlServerL1, &QAction::triggered, &TfmMain::SQlServerL1Click);
  bind(N3, &QAction::triggered, &TfmMain::N3Click);
  bind(mnClose, &QAction::triggered, &TfmMain::btExitClick);
  bind(N5, &QAction::triggered, &TfmMain::btsReplaceClick);
  bind(mnuContentMana, &QAction::triggered, &TfmMain::btPriorClick);
  bind(mnuContentView, &QAction::triggered, &TfmMain::btNextClick);
  bind(N1, &QAction::triggered, &TfmMain::btFirstClick);
  bind(mnPublishcation, &QAction::triggered, &TfmMain::btLastClick);
  bind(mnAbout, &QAction::triggered, &TfmMain::mnAboutClick);

  // The selectors react to what the operator does (a keystroke that changes
  // the text, every pick from the list, also of the name already shown),
  // never to the program changing their items.
  auto watch = [this](QComboBox* box, QString* last, void (TfmMain::*handler)()) {
    auto* picks = new ListPick(box);
    auto run = [this, box, last, handler](bool picked) {
      if (exportRunning_ || (!picked && box->currentText() == *last)) return;
      *last = box->currentText();
      (this->*handler)();
    };
    connect(box->lineEdit(), &QLineEdit::textEdited, this, platform::Guarded([run] { run(false); }));
    connect(box, &QComboBox::textActivated, this, platform::Guarded([run, picks] { run(picks->TakePick()); }));
  };
  watch(ComboBoxTable, &lastTableText_, &TfmMain::ComboBoxTableChange);
  watch(ComboBoxField, &lastFieldText_, &TfmMain::ComboBoxFieldChange);

  // The grid: a click (or a key) on another row makes that record current;
  // a move of the table's cursor shows in the grid.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          platform::Guarded([this](const QModelIndex& current, const QModelIndex&) {
            if (current.isValid()) OnGridRowChosen(current.row());
          }));
  connect(DataSource1, &DataSource::CurrentRowChanged, this, [this](int row) { ShowCurrentRowInGrid(row); });

  connect(Image, &PictureBox::Clicked, this, platform::Guarded([this] {
            if (!exportRunning_) ImageClick();
          }));
  RecordDisplay::Parts parts;
  parts.table = &ADOTable1;
  parts.binaryFieldName = &BinaryFieldName;
  parts.tempDir = &TempDir;
  parts.pictureFileName = &PictureFileName;
  parts.setStatusText = [this](int panel, const QString& text) { SetStatusText(panel, text.toStdString()); };
  parts.image = Image;
  parts.setPicture = [this](const QImage& picture) { Image->SetPicture(picture); };
  parts.memoHex = MemoHex;
  parts.messageBox = [](const std::string& text, const std::string& caption, unsigned flags) {
    if (Application) {
      Application->MessageBox(text, caption, flags);
    } else {
      platform::ShowMessageBox(text, caption, flags);
    }
  };
  parts.showException = [](const base::Exception& e) {
    if (Application) {
      Application->ShowException(e);
    } else {
      platform::ShowMessageBox(platform::ErrorBoxText(e.Message()), "Varnook", platform::MB_ICONERROR);
    }
  };
  display_ = std::make_unique<RecordDisplay>(std::move(parts));
  ADOTable1.SetAfterScroll([this] { ADOTable1AfterScroll(); });
}

void TfmMain::ShowCurrentRowInGrid(int row) {
  const QModelIndex index = DataSource1->index(row, std::max(0, DBGrid1->currentIndex().column()));
  if (!index.isValid() || DBGrid1->currentIndex().row() == row) return;
  DBGrid1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
}

void TfmMain::OnGridRowChosen(int row) {
  // During the grid export the grid only follows the walk.
  if (exportRunning_ || !ADOTable1.Active() || row < 0) return;
  if (static_cast<size_t>(row) == ADOTable1.CurrentRow()) return;
  ADOTable1.MoveTo(static_cast<size_t>(row));
}

void TfmMain::SetStatusText(int panel, const std::string& text) {
  StatusPanels.at(static_cast<size_t>(panel))->setText(QString::fromStdString(text));
}

std::string TfmMain::StatusText(int panel) const {
  return StatusPanels.at(static_cast<size_t>(panel))->text().toStdString();
}

// ---------------------------------------------------------------------------
// Start-up, layout and close

void TfmMain::FormCreate() {
  if (!Application) return;
  // A refused connection string is neither opened nor handed over; the box
  // comes first, in either copy.
  if (const std::string refusal = Application->StartRefusal(); !refusal.empty()) {
    Application->ShowException(base::Exception(refusal, base::ErrorKind::InvalidArgument));
  }
  // Stage 2 of the single-instance guard: the running-instance mark named
  // after the title. Whoever holds it is the first instance.
  const std::string title = Application->Title();
  if (InstanceLock::TryCreate(title) != InstanceLock::Result::HeldElsewhere) {
    // A start that lost this mark to us may still hold the title mark.
    Application->ClaimTitleMark();
    // The first instance opens the command line's database once its window
    // is up.
    if (const std::string database = Application->StartDatabase(); !database.empty()) {
      QMetaObject::invokeMethod(this, [this, database] { RequestDatabase(database); }, Qt::QueuedConnection);
    }
    return;
  }
  // Another instance runs: bring it to the front (handing it the command
  // line's database) and end quietly. This instance drops its own title
  // first, so only the other one can answer; when the two started together
  // the other may take the title only now, so it is given a while.
  const std::string remembered = Application->Title();
  Application->ClearWindowText();
  RequestRaiseWithin(TApplication::kWindowClass, remembered, Application->StartDatabase(), kFindRunningCopyMs);
  Application->SetShowMainForm(false);
  Application->Terminate();
}

void TfmMain::ShowAdoVersion() { SetStatusText(2, "ADO版本：" + data::Connection::Version()); }

void TfmMain::FormResize() {
  // 1. The toolbar keeps the height that fits its buttons, whatever it is
  // asked for.
  const MainLayoutInput in{width(), height() - MainMenu->height(), ToolBar1->height(), StatusBar->height(),
                           Panel1->height()};
  const MainLayout layout = ComputeMainLayout(in);
  DBGrid1->resize(AtLeastZero(layout.gridWidth), AtLeastZero(layout.gridHeight));
  Panel4->setGeometry(layout.panel4Left, Panel4->y(), AtLeastZero(layout.panel4Width),
                      AtLeastZero(layout.panel4Height));
  Panel1->setGeometry(layout.panel1Left, Panel1->y(), AtLeastZero(layout.panel1Width), Panel1->height());
  MemoHex->resize(AtLeastZero(layout.memoWidth), MemoHex->height());
}

void TfmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  platform::RunGuarded([this] { FormResize(); });
}

void TfmMain::FormClose() {
  ADOTable1.Close();
  if (BigGraph) {
    delete BigGraph;
    BigGraph = nullptr;
  }
  if (!PictureFileName.empty()) ::unlink(PictureFileName.c_str());  // the result does not matter
  if (Application) Application->Terminate();
}

void TfmMain::closeEvent(QCloseEvent* event) {
  if (exportRunning_) {
    // The close steps would close the table under the export's walk: the
    // close follows when the export has ended.
    closePending_ = true;
    event->ignore();
    return;
  }
  try {
    FormClose();
  } catch (...) {
    // The window stays open when its close steps fail; the error is shown.
    platform::HandleCurrentException();
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Commands of this window

void TfmMain::btFirstClick() { ADOTable1.First(); }

void TfmMain::btLastClick() { ADOTable1.Last(); }

void TfmMain::btPriorClick() {
  if (ADOTable1.Bof()) {
    platform::ShowMessageBox("已经移动到到开头！", "警告", platform::MB_ICONWARNING);
  } else {
    ADOTable1.Prior();
  }
}

void TfmMain::btNextClick() {
  if (ADOTable1.Eof()) {
    platform::ShowMessageBox("已经移动到到末尾！", "警告", platform::MB_ICONWARNING);
  } else {
    ADOTable1.Next();
  }
}

void TfmMain::mnuExitClick() {
  if (Application) Application->Terminate();
}

void TfmMain::btExitClick() { close(); }

void TfmMain::mnAboutClick() {
  auto* box = new TfmAbout(this);
  if (Application) Application->Own(box);
  box->show();
}

// ---------------------------------------------------------------------------
// Connection and table/field selection

void TfmMain::SQlServerL1Click() {
  if (!DataModule1) throw base::Exception("没有数据模块");
  auto* dialog = new db::TfmSQLServer(DataModule1->ADOConnMDB, *this);
  if (Application) Application->Own(dialog);
  dialog->show();
}

void TfmMain::CloseBrowsedTable() { ADOTable1.Close(); }

void TfmMain::OpenDatabaseArgument(const std::string& argument) {
  if (!DataModule1) throw base::Exception("没有数据模块");
  if (!data::ReadsAsConnectionString(argument)) {
    db::OpenDatabaseFile(DataModule1->ADOConnMDB, *this, AbsoluteDatabaseArgument(argument));
    FillTableList();
    return;
  }
  // Read again here: a string handed over by another start has been
  // checked only there.
  data::ConnectionArgument read = data::ReadConnectionArgument(argument, kDatabaseArgumentName);
  if (data::TakesPassword(read)) {
    const std::optional<std::string> password =
        db::AskPassword(read.family == data::ProviderFamily::Odbc, this);
    if (!password) return;
    data::AddPassword(read, *password);
  }
  db::OpenConnectionString(DataModule1->ADOConnMDB, *this, read.connectionString);
  FillTableList();
}

void TfmMain::RequestDatabase(const std::string& argument) {
  if (argument.empty()) return;
  waitingDatabase_ = argument;
  OpenWaitingDatabase();
}

void TfmMain::OpenWaitingDatabase() {
  if (waitingDatabase_.empty()) {
    databaseRetry_->stop();
    return;
  }
  // The table must not change under an open dialog or box (whose command
  // goes on when it closes), nor under the export's walk.
  if (exportRunning_ || QApplication::activeModalWidget()) {
    databaseRetry_->start();
    return;
  }
  databaseRetry_->stop();
  const std::string database = std::exchange(waitingDatabase_, {});
  platform::RunGuarded([this, &database] { OpenDatabaseArgument(database); });
}

void TfmMain::FillTableList() {
  ReplaceItemsKeepingText(ComboBoxTable, {});
  ReplaceItemsKeepingText(ComboBoxTable, DataModule1->ADOConnMDB.GetTableNames());
}

void TfmMain::ComboBoxTableChange() {
  ADOTable1.Close();
  ADOTable1.SetTableName(base::Trim(ComboBoxTable->currentText().toStdString()));
  ReplaceItemsKeepingText(ComboBoxField, {});
  ReplaceItemsKeepingText(ComboBoxField, DataModule1->ADOConnMDB.GetFieldNames(ADOTable1.TableName()));
}

void TfmMain::ComboBoxFieldChange() {
  // The name comes first: the display that the open runs shows this field.
  BinaryFieldName = base::Trim(ComboBoxField->currentText().toStdString());
  if (ADOTable1.TableName().empty()) {
    platform::ShowMessageBox("没有指定表名称", "提示", platform::MB_ICONERROR);
    return;
  }
  ADOTable1.Open();
  if (!ADOTable1.Active()) {
    platform::ShowMessageBox("打开选定的数据表：" + ADOTable1.TableName() + "时出错！", "提示",
                             platform::MB_ICONERROR);
    return;
  }
  for (QToolButton* button : {btLast, btFirst, btPrior, btNext, btSearch, btExecl}) button->setEnabled(true);
  const data::TFieldType type = ADOTable1.FieldByName(BinaryFieldName).DataType();
  Label3->setText(QString::fromStdString(data::FieldTypeText(type)));
  Label3->adjustSize();
  if (!data::IsBinaryFieldType(type)) BinaryFieldName.clear();
}

// ---------------------------------------------------------------------------
// Commands built elsewhere, wired here

void TfmMain::ADOTable1AfterScroll() { display_->AfterScroll(); }

void TfmMain::ImageClick() {
  // Unguarded here: a load error reaches the standard error box and the
  // window stays hidden with its previous picture.
  BigGraph->LoadFromFile(PictureFileName);
  BigGraph->ShowModal();
}

void TfmMain::N3Click() {
  OpenDialog.SetFilter(platform::ParseFilter(kExportDialogFilter));
  OpenDialog.SetTitle("导出为文件");
  OpenDialog.SetFileName("");
  OpenDialog.Execute();
  const std::string chosen = OpenDialog.FileName();
  if (chosen.empty()) return;
  transfer::ExportFieldToFile(ADOTable1, BinaryFieldName, chosen);
}

void TfmMain::btsReplaceClick() {
  OpenPictureDialog.SetTitle("用于替换的文件");
  OpenPictureDialog.SetFileName("");
  OpenPictureDialog.Execute();
  const std::string chosen = OpenPictureDialog.FileName();
  if (chosen.empty()) return;
  // The view keeps showing the old content until the record changes.
  display_->KeepShownContent();
  // A text field reads the file as GB18030; a file written as UTF-8 text
  // would be stored as other characters, so the operator decides.
  transfer::ReplaceFieldFromFile(ADOTable1, BinaryFieldName, chosen, base::TextEncoding::Gb18030, [] {
    return platform::AskMessageBox(kUtf8ReplaceQuestion, "提示", "按 GB18030 存入");
  });
}

}  // namespace app

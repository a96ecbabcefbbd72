// The main window's components as designed: the menu, the toolbar, the
// status bar and the client area with its panels, boxes and views. What the
// commands do and how they are connected is in Main.cpp.
#include "app/Main.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include "app/AlignPanel.h"
#include "app/DataSource.h"
#include "app/PictureBox.h"
#include "inspect/HexDumpView.h"

namespace app {
namespace {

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

}  // namespace app

#include "inspect/BigGraph.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

#include "platform/PictureLoader.h"

namespace {

// The window's position and the margin around the picture.
constexpr int kCorner = 2;
constexpr int kMargin = 2;
// The smallest client area: below it a window manager cannot show the
// title bar with its close button, and a modal window that cannot be
// closed makes the program look frozen (a 1 x 1 picture would give 3 x 3).
// The picture keeps its top-left corner; the rest is background.
constexpr QSize kSmallestClient(160, 40);

}  // namespace

TfmBigGraph::TfmBigGraph(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::WindowStaysOnTopHint) {
  setWindowTitle(QStringLiteral("大图"));
  setModal(true);
  setSizeGripEnabled(false);

  imageBig_ = new QLabel;
  imageBig_->setObjectName(QStringLiteral("ImageBig"));
  imageBig_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  imageBig_->setGeometry(0, 0, 113, 100);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setWidgetResizable(false);
  scroll_->setWidget(imageBig_);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // Placed by hand, not by a layout: a layout would give the window a
  // minimum size larger than a small picture.
  scroll_->setGeometry(rect());
  // The picture area covers the whole window, so the window's paints are
  // its paints.
  scroll_->viewport()->installEventFilter(this);

  setMinimumSize(kSmallestClient);
  resize(123, 134);
}

void TfmBigGraph::LoadFromFile(const std::string& path) {
  // The loader throws before anything here changes.
  const QImage image = platform::LoadPicture(path);
  imageBig_->setPixmap(QPixmap::fromImage(image));
  imageBig_->resize(image.size());
  if (isVisible()) FormPaint();
}

int TfmBigGraph::ShowModal() { return exec(); }

void TfmBigGraph::FormPaint() {
  const QSize picture = imageBig_->size();
  QSize client = QSize(picture.width() + kMargin, picture.height() + kMargin).expandedTo(kSmallestClient);
  // Keep the whole window on the screen's free area; what does not fit
  // scrolls.
  if (const QScreen* s = screen()) {
    const QRect free = s->availableGeometry();
    // The title bar and borders around the client area.
    const int frameWidth = frameGeometry().width() - geometry().width();
    const int frameHeight = frameGeometry().height() - geometry().height();
    const int maxWidth = free.right() + 1 - kCorner - frameWidth;
    const int maxHeight = free.bottom() + 1 - kCorner - frameHeight;
    client = client.boundedTo(QSize(std::max(1, maxWidth), std::max(1, maxHeight)));
  }
  if (frameGeometry().topLeft() != QPoint(kCorner, kCorner)) move(kCorner, kCorner);
  if (size() != client) resize(client);
}

void TfmBigGraph::paintEvent(QPaintEvent* event) {
  FormPaint();
  QDialog::paintEvent(event);
}

bool TfmBigGraph::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && watched == scroll_->viewport()) FormPaint();
  return QDialog::eventFilter(watched, event);
}

void TfmBigGraph::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormPaint();
}

void TfmBigGraph::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  scroll_->setGeometry(rect());
}

void TfmBigGraph::FormClose() { hide(); }

void TfmBigGraph::closeEvent(QCloseEvent* event) {
  // The window object and its picture stay for the next click.
  FormClose();
  event->accept();
}

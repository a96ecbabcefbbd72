/*
 * Takes drags that carry a local file away from the watched widgets: eventFilter asks DroppedFile
 * about each drag event, accepts a match as a copy and hands the path to the callback on the drop.
 */
#include "app/FileDrop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace app {

std::optional<std::string> DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) return QFile::encodeName(path).toStdString();
  }
  return std::nullopt;
}

FileDropFilter::FileDropFilter(std::function<void(const std::string&)> dropped, QObject* parent)
    : QObject(parent), dropped_(std::move(dropped)) {}

void FileDropFilter::Watch(QWidget* window) {
  window->setAcceptDrops(true);
  window->installEventFilter(this);
  // The search is recursive but covers only children that exist now; a widget added later is not
  // filtered.
  for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Leaving the switch passes the event on, so the widget handles other drags itself.
      if (!DroppedFile(drag->mimeData())) break;
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const std::optional<std::string> file = DroppedFile(drop->mimeData());
      if (!file) break;
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      dropped_(*file);
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app

// Files dropped onto a window: the first local file of a drag, and an event
// filter that takes such drags from a widget and everything in it.
//
// FileDropFilter, installed on a window and its child widgets, accepts a
// drag that carries a local file (so the text boxes inside do not take the
// file's name as text) and hands the file's path (bytes, as the file
// system names it) to its callback on the drop. Drags of anything else go
// on to the widget as before. GUI thread only.
#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <string>

class QMimeData;
class QWidget;

namespace app {

// The path of the first local file among the drag's URLs, if any.
std::optional<std::string> DroppedFile(const QMimeData* data);

class FileDropFilter : public QObject {
 public:
  FileDropFilter(std::function<void(const std::string&)> dropped, QObject* parent);

  // Installs the filter on `window` and every widget in it, and lets the
  // window accept drops.
  void Watch(QWidget* window);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(const std::string&)> dropped_;
};

}  // namespace app

/*
 * Replaces the display text of two columns of a QFileSystemModel and passes every other role,
 * column or source model on to the base class.
 */
#include "platform/ChineseFileList.h"

#include <QDateTime>
#include <QFileSystemModel>

namespace platform {
namespace {

// QFileSystemModel's columns.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

}  // namespace

ChineseFileList::ChineseFileList(QObject* parent) : QIdentityProxyModel(parent) {}

QLocale ChineseFileList::Chinese() { return QLocale(QLocale::Chinese, QLocale::China); }

QString ChineseFileList::SizeText(qint64 bytes) { return Chinese().formattedDataSize(bytes); }

QString ChineseFileList::DateText(const QDateTime& modified) {
  return Chinese().toString(modified, QLocale::ShortFormat);
}

QVariant ChineseFileList::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (role != Qt::DisplayRole || !files || !index.isValid()) return QIdentityProxyModel::data(index, role);
  // The file model understands only its own indexes, so the proxy's index is mapped before any
  // query.
  const QModelIndex source = mapToSource(index);
  // Folders keep the model's own size text.
  if (index.column() == kSizeColumn && !files->isDir(source)) return SizeText(files->size(source));
  if (index.column() == kDateColumn) {
    const QDateTime modified = files->lastModified(source);
    // Without a valid time, the model's own text is used.
    if (modified.isValid()) return DateText(modified);
  }
  return QIdentityProxyModel::data(index, role);
}

}  // namespace platform

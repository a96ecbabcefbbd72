// ChineseFileList: the file dialog's list of files with sizes and dates in
// the Chinese form ("0 字节" for "0 bytes", "2026/12/25 02:16" for "25 Dec
// 2026 02:16:55"), whatever locale the process was started in.
//
// QFileSystemModel formats both columns with the process's locale, which on
// a machine without a Chinese locale is the C locale's English. This proxy
// sits between the dialog and its model (QFileDialog::setProxyModel) and
// writes those two columns itself; everything else, the filtering by name
// included, is the model's. GUI thread only.
#pragma once

#include <QIdentityProxyModel>
#include <QLocale>

namespace platform {

class ChineseFileList : public QIdentityProxyModel {
  Q_OBJECT

 public:
  explicit ChineseFileList(QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The column texts for one file.
  static QString SizeText(qint64 bytes);
  static QString DateText(const QDateTime& modified);

 private:
  static QLocale Chinese();
};

}  // namespace platform

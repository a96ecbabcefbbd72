/*
 * Builds a QFileDialog from the request, runs it modally and returns the first selected path, or
 * nullopt. Each filter entry becomes one string in two parts: the text the operator reads, then a
 * last parenthesis with the patterns Qt matches. The folder check has to come after exec, when the
 * final folder is known, and before the dialog object is destroyed.
 */
#include "platform/QtFileDialogRunner.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "platform/ChineseFileList.h"
#include "platform/DialogFolders.h"

namespace platform {
namespace {

// "*.mdb" -> "*.[mM][dD][bB]"; "*.*" -> "*".
QString CaseInsensitiveMask(const QString& mask) {
  const QString trimmed = mask.trimmed();
  if (trimmed == QLatin1String("*.*") || trimmed == QLatin1String("*")) return QStringLiteral("*");
  QString out;
  for (QChar c : trimmed) {
    // Only characters with two cases become a set. Digits, dots, wildcards and Chinese characters
    // pass through unchanged: "*.mp3" gives "*.[mM][pP]3".
    if (c.isLetter() && c.toLower() != c.toUpper()) {
      out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    } else {
      out += c;
    }
  }
  return out;
}

QStringList Masks(const FileFilter& filter) {
  QStringList masks;
  for (const QString& mask : QString::fromStdString(filter.mask).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    masks << mask.trimmed();
  }
  // SkipEmptyParts drops "" but not a blank part, which is empty only once trimmed: "*.a; ;*.b"
  // leaves two masks.
  masks.removeAll(QString());
  return masks;
}

}  // namespace

QString ShownNameFilter(const FileFilter& filter) {
  const QString description = QString::fromStdString(filter.description).trimmed();
  const QStringList masks = Masks(filter);
  if (masks.isEmpty()) return description;
  const QString details = QStringLiteral("(") + masks.join(QLatin1Char(' ')) + QLatin1Char(')');
  // The comparison ignores case, so "MDB (*.MDB)" with the mask "*.mdb" is not given its masks
  // twice.
  if (description.endsWith(details, Qt::CaseInsensitive)) return description;
  return description.isEmpty() ? details : description + QLatin1Char(' ') + details;
}

QString QtNameFilter(const FileFilter& filter) {
  QStringList patterns;
  for (const QString& mask : Masks(filter)) patterns << CaseInsensitiveMask(mask);
  // An entry without masks matches every file: the description "Any" gives "Any (*)".
  if (patterns.isEmpty()) patterns << QStringLiteral("*");
  return ShownNameFilter(filter) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

std::optional<std::string> QtFileDialogRunner::Run(const FileDialogRequest& request) {
  QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                     QString::fromStdString(request.directory));
  dialog.setAcceptMode(request.kind == FileDialogKind::Save ? QFileDialog::AcceptSave
                                                            : QFileDialog::AcceptOpen);
  // The forms' dialogs accept a name that does not exist yet and ask nothing
  // before an existing file is named; only the picture dialog wants a file
  // that is there.
  dialog.setFileMode(request.kind == FileDialogKind::OpenPicture ? QFileDialog::ExistingFile
                                                                 : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  QStringList filters;
  for (const FileFilter& entry : request.filter) filters << QtNameFilter(entry);
  // Only the picture dialog gets a filter of its own when the request has none. Its masks are the
  // extensions LoadPicture can decode; emf and wmf are left out.
  if (request.kind == FileDialogKind::OpenPicture && filters.isEmpty()) {
    filters << QtNameFilter({"所有图片", "*.bmp;*.ico;*.jpeg;*.jpg;*.gif"});
  }
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setProxyModel(new ChineseFileList(&dialog));
  if (!request.fileName.empty()) {
    const QFileInfo info(QString::fromStdString(request.fileName));
    // An absolute name overrides the folder given to the constructor: "/a/b.mdb" opens /a and
    // offers "b.mdb". Any other name leaves that folder as it is.
    if (info.isAbsolute()) dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
  const int result = dialog.exec();
  // Qt starts its next dialog in the folder this one ended in (and keeps it
  // in its own settings): never in one whose listing can hang.
  if (!request.directory.empty() && !UsableFolder(dialog.directory().absolutePath().toStdString())) {
    // Done after a cancel as well, since browsing alone changes the folder. With an empty
    // request.directory there is no folder to go back to, and the dialog stays where it ended.
    dialog.setDirectory(QString::fromStdString(request.directory));
  }
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  // Both file modes used above select a single file, so the first entry is the whole choice.
  return chosen.front().toStdString();
}

}  // namespace platform

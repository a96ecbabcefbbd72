// The real file dialog: a modal QFileDialog built from a FileDialogRequest.
//
// Masks are matched without regard to case, and "*.*" stands for every file
// (as the Windows masks the forms use mean it; on Linux "*.*" would skip
// names without a dot). The list of file types shows each entry as the
// forms name it, "MDB (*.mdb)", and keeps the patterns that do the matching
// out of sight. Sizes and dates in the list are written the Chinese way
// (ChineseFileList.h). The default extension is left to FileDialog, so the
// dialog adds none itself. It starts in the request's folder (or in the
// folder of an absolute file name), and a dialog that ends in a folder that
// is not usable (DialogFolders.h) is set back to that folder before Qt
// records where it ended. Its parent is the active window.
// GUI thread only; needs a QApplication.
#pragma once

#include <QString>

#include "platform/FileDialog.h"

namespace platform {

class QtFileDialogRunner : public FileDialogRunner {
 public:
  std::optional<std::string> Run(const FileDialogRequest& request) override;
};

// What the list of file types shows for one entry: the description with its
// masks as written, "MDB (*.mdb)"; a description that already ends with
// them ("所有文件 (*.*)") is shown as it is.
QString ShownNameFilter(const FileFilter& filter);
// The name filter QFileDialog gets for one entry: the shown text, then the
// patterns that match, "MDB (*.mdb) (*.[mM][dD][bB])". The dialog hides
// the last parenthesis (QFileDialog::HideNameFilterDetails).
QString QtNameFilter(const FileFilter& filter);

}  // namespace platform

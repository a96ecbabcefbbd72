// File dialogs that tests can script.
//
// FileDialog holds a dialog's settings the way the program's forms keep
// them (kind, title, filter, file name, default extension) and runs the
// dialog through the installed FileDialogRunner. The application installs
// the real runner (QtFileDialogRunner, widgets library); a test installs a
// ScriptedFileDialogRunner that answers from a list and records every
// request, so every command that asks for a file runs headless.
//
// Execute: on a confirmed dialog FileName() becomes the chosen full path
// (UTF-8), with "." + DefaultExt() appended when the chosen name has no
// extension; on a cancelled one FileName() stays as it was. A dialog with a
// folder key starts in the folder remembered under it (DialogFolders.h) and
// remembers the chosen file's folder; a file name offered with a folder
// that is not usable (gone, a pseudo file system) is offered without it, so
// no dialog ever starts there. Nothing else changes. The runner is borrowed: whoever installs it keeps it alive until
// it is replaced. With no runner installed every dialog is cancelled.
// GUI thread only.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class FileDialogKind {
  Open,         // choose an existing or a new file name to read or write
  OpenPicture,  // choose a picture file (the runner may preview it)
  Save,         // choose a name to save under
};

struct FileFilter {
  std::string description;  // "MDB"
  std::string mask;         // "*.mdb"; several masks separated by ';'
  bool operator==(const FileFilter&) const = default;
};

// A filter written as alternating descriptions and masks separated by '|'
// ("Execl表|*.XLS"). A trailing description without a mask is dropped.
std::vector<FileFilter> ParseFilter(const std::string& text);

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;
  std::vector<FileFilter> filter;
  std::string fileName;    // the name offered at start; may be empty
  std::string defaultExt;  // without the dot; may be empty
  std::string directory;   // the folder to start in (see FileDialog); may be empty
};

class FileDialogRunner {
 public:
  virtual ~FileDialogRunner() = default;
  // Shows the dialog modally. The chosen full path, or nullopt when the
  // operator cancelled.
  virtual std::optional<std::string> Run(const FileDialogRequest& request) = 0;
};

// Installs `runner` (nullptr: none) and returns the one it replaces.
FileDialogRunner* SetFileDialogRunner(FileDialogRunner* runner);
FileDialogRunner* CurrentFileDialogRunner();

class FileDialog {
 public:
  explicit FileDialog(FileDialogKind kind = FileDialogKind::Open) : kind_(kind) {}

  FileDialogKind Kind() const { return kind_; }
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  const std::vector<FileFilter>& Filter() const { return filter_; }
  void SetFilter(std::vector<FileFilter> filter) { filter_ = std::move(filter); }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string name) { fileName_ = std::move(name); }
  const std::string& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(std::string ext) { defaultExt_ = std::move(ext); }
  const std::string& FolderKey() const { return folderKey_; }
  void SetFolderKey(std::string key) { folderKey_ = std::move(key); }

  // Runs the dialog; true when the operator confirmed a name.
  bool Execute();

 private:
  FileDialogKind kind_;
  std::string title_;
  std::vector<FileFilter> filter_;
  std::string fileName_;
  std::string defaultExt_;
  std::string folderKey_;
};

// A runner for tests: answers the dialogs in order from the answers it was
// given (a path, or nullopt for a cancel) and records each request. A dialog
// run with no answer left is cancelled and counted in Unanswered(). Installs
// itself for its lifetime and puts the previous runner back when destroyed.
class ScriptedFileDialogRunner : public FileDialogRunner {
 public:
  ScriptedFileDialogRunner();
  ~ScriptedFileDialogRunner() override;
  ScriptedFileDialogRunner(const ScriptedFileDialogRunner&) = delete;
  ScriptedFileDialogRunner& operator=(const ScriptedFileDialogRunner&) = delete;

  void Answer(std::optional<std::string> path) { answers_.push_back(std::move(path)); }
  void Cancel() { answers_.push_back(std::nullopt); }

  std::optional<std::string> Run(const FileDialogRequest& request) override;

  const std::vector<FileDialogRequest>& Requests() const { return requests_; }
  int Unanswered() const { return unanswered_; }
  size_t AnswersLeft() const { return answers_.size(); }

 private:
  std::deque<std::optional<std::string>> answers_;
  std::vector<FileDialogRequest> requests_;
  int unanswered_ = 0;
  FileDialogRunner* previous_;
};

}  // namespace platform

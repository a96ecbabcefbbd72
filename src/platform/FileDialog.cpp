/*
 * Turns a dialog's settings into a request, hands it to the installed runner and folds the answer
 * back into the settings. Execute fixes the folders before the runner sees the request and
 * completes the path afterwards. The runner is one global pointer, which the scripted runner takes
 * over for its lifetime.
 */
#include "platform/FileDialog.h"

#include <utility>

#include "platform/DialogFolders.h"

namespace platform {
namespace {

FileDialogRunner* g_runner = nullptr;

// Whether the last component of a path has an extension.
bool HasExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A dot at the start or at the end does not count: ".profile" and "data." have no extension,
  // "a.mdb" has one.
  return dot != std::string::npos && dot != 0 && dot + 1 < name.size();
}

}  // namespace

std::vector<FileFilter> ParseFilter(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // An empty text gives no parts. After a trailing '|' start equals size(), and one more round
  // adds an empty part, so "MDB|" still yields an entry, with an empty mask.
  while (start <= text.size() && !text.empty()) {
    const size_t bar = text.find('|', start);
    if (bar == std::string::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<FileFilter> filter;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) filter.push_back({parts[i], parts[i + 1]});
  return filter;
}

FileDialogRunner* SetFileDialogRunner(FileDialogRunner* runner) {
  return std::exchange(g_runner, runner);
}

FileDialogRunner* CurrentFileDialogRunner() { return g_runner; }

bool FileDialog::Execute() {
  if (!g_runner) return false;
  FileDialogRequest request{kind_, title_, filter_, fileName_, defaultExt_, {}};
  if (!folderKey_.empty()) request.directory = StartFolder(folderKey_);
  const size_t slash = request.fileName.find_last_of('/');
  // For "/a.mdb" slash is 0 and substr would give "", so the root is named outright. A bare name
  // has no folder to check.
  if (slash != std::string::npos && !UsableFolder(slash == 0 ? "/" : request.fileName.substr(0, slash))) {
    request.fileName.erase(0, slash + 1);
  }
  std::optional<std::string> chosen = g_runner->Run(request);
  if (!chosen || chosen->empty()) return false;
  std::string path = std::move(*chosen);
  if (!defaultExt_.empty() && !HasExtension(path)) path += "." + defaultExt_;
  if (!folderKey_.empty()) RememberFolderOf(folderKey_, path);
  fileName_ = std::move(path);
  return true;
}

ScriptedFileDialogRunner::ScriptedFileDialogRunner() : previous_(SetFileDialogRunner(this)) {}

ScriptedFileDialogRunner::~ScriptedFileDialogRunner() {
  // A runner installed after this one stays in place.
  if (CurrentFileDialogRunner() == this) SetFileDialogRunner(previous_);
}

std::optional<std::string> ScriptedFileDialogRunner::Run(const FileDialogRequest& request) {
  // Recorded before the answers are looked at, so a dialog without an answer is in Requests() too.
  requests_.push_back(request);
  if (answers_.empty()) {
    ++unanswered_;
    return std::nullopt;
  }
  std::optional<std::string> answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

}  // namespace platform

// A folder that export runs write whole files into.
//
// A file gets its final name only once all its bytes are written, so an
// interrupted run (killed, power cut before the name was given) leaves only
// whole files under final names. Where the file system has unnamed files
// (O_TMPFILE), a file is written without a name and linked under its final
// name when complete; an interrupted write leaves nothing at all. A final
// name that is taken already, and every file on a file system without
// unnamed files, goes under a temporary name of ours in the same folder
// (".varnook-export-<process>-<n>.part": dot-prefixed, so it stays out of
// the way, and recognisable) and is renamed over the final name. What an
// interrupted run leaves under temporary names, the next run in that folder
// removes when it opens the folder. A final name that is a symbolic link is
// replaced, never followed, so no write leaves the folder.
//
// While open, the folder is locked against other runs of ours (a second run
// into the same folder is refused, since its files would mix with ours);
// where the file system has no locks, only the leftovers of processes that
// are gone are removed.
//
// Errors are ExportFileError (a base::Exception of kind IO carrying errno);
// a failed Write leaves no temporary file and the old file of that name, if
// any, as it was. Single-threaded: one object per run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/Exception.h"

namespace base {
class WholeFile;
}  // namespace base

namespace transfer {

class ExportFileError : public base::Exception {
 public:
  ExportFileError(std::string message, int error);
  int Error() const { return Errno(); }
  // Whether the error concerns the folder or the device as a whole (no
  // space, read-only, no access, the folder gone), so that every further
  // file would fail the same way.
  bool AffectsEveryFile() const;
};

// Whether `fileName` has the form of our temporary names.
bool IsExportTempName(std::string_view fileName);

class ExportDirectory {
 public:
  // Opens and locks the folder and removes the leftovers of earlier runs;
  // with `create`, makes the folder first when it does not exist (its
  // parent must). Throws ExportFileError when the folder cannot be opened
  // or created, base::Exception(Refused) when another run holds it.
  // `unnamedFiles` false writes every file under a temporary name.
  ExportDirectory(std::string path, bool create, bool unnamedFiles = true);
  ~ExportDirectory();
  ExportDirectory(const ExportDirectory&) = delete;
  ExportDirectory& operator=(const ExportDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // How many leftovers of earlier runs the opening removed.
  size_t LeftoversRemoved() const { return leftoversRemoved_; }

  // Writes `head` followed by `body` as the file `name` (one path component,
  // not a temporary name) in the folder, replacing a file of that name.
  void Write(const std::string& name, std::string_view head, std::string_view body);

  // Takes note of the files in the folder now (call before the first
  // WriteNew): the ones WriteNew may replace. Throws ExportFileError when
  // the folder cannot be read.
  void RememberExistingFiles();

  // Writes a file of this run, which never replaces another file of this
  // run: the whole file is linked under `name` only where nothing is there
  // (the link fails where the name is taken, also under another spelling on
  // a file system that folds case or normalises names). A name held by a
  // file that RememberExistingFiles saw is replaced, as Write replaces it;
  // one held by anything else (a file of this run, a file that appeared
  // since) stays, and the file goes under the next name `nextName` gives
  // instead, tried the same way. Returns the name the file got.
  std::string WriteNew(std::string name, std::string_view head, std::string_view body,
                       const std::function<std::string()>& nextName);
  // How many names WriteNew found taken and passed over.
  size_t NamesTaken() const { return namesTaken_; }

  // Test seam: called with each name WriteNew is about to link the file
  // under, after the name is chosen and before the link.
  void SetBeforePlaceForTesting(std::function<void(const std::string&)> hook) {
    beforePlace_ = std::move(hook);
  }

  // The path of `name` in the folder, for messages.
  std::string PathOf(const std::string& name) const;

 private:
  void RemoveLeftovers(bool locked);
  std::string NextTempName();
  // The whole file, unnamed or under a temporary name (base::WholeFile).
  void WriteContent(base::WholeFile& file, const std::string& name, std::string_view head,
                    std::string_view body);

  std::string path_;
  int fd_ = -1;
  size_t leftoversRemoved_ = 0;
  unsigned long sequence_ = 0;
  bool unnamedFiles_ = true;
  bool rememberedExisting_ = false;
  std::set<std::pair<dev_t, ino_t>> existing_;
  size_t namesTaken_ = 0;
  std::function<void(const std::string&)> beforePlace_;
};

}  // namespace transfer

/*
 * Stores a folder's files into one field of the records they are named after, in two phases.
 * PlanImport lists the files, matches them to rows by a normalised name and gathers what is wrong
 * as problems; RunImport then follows the plan's items, loading and posting one record at a time.
 * The items carry record positions, so the table must keep the same records in the same order
 * between the two calls. DescribePlan reads the same plan for display and changes only the current
 * record.
 */
#include "transfer/BulkImport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/Field.h"
#include "data/Table.h"
#include "transfer/RecordValue.h"
#include "transfer/SafeFileName.h"

namespace transfer {
namespace {

// An empty folder and "." both mean the current directory, so the bare name is returned; "in/" and
// "in" both give "in/a.bin".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The regular files of the folder that are not hidden, sorted by name.
std::vector<std::string> ListFiles(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    base::ThrowIOError("无法打开文件夹“" + base::SanitizeUtf8(folder) + "”", errno);
  }
  // On success the stream owns fd and closedir closes it; until then fd still serves fstatat. On
  // failure fd is still ours to close, with errno saved first because close may change it.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    base::ThrowIOError("无法读取文件夹“" + base::SanitizeUtf8(folder) + "”", err);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and errno alone tells them apart. It is
  // therefore zeroed here and again after fstatat, which may have set it.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      names.push_back(name);
    }
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) base::ThrowIOError("无法读取文件夹“" + base::SanitizeUtf8(folder) + "”", err);
  std::sort(names.begin(), names.end());
  return names;
}

// The name a file stands for: its name less its last extension.
std::string FileKey(const std::string& fileName) {
  // Only the last extension goes: "a.tar.gz" gives "a.tar". A name without a dot, or whose only
  // dot comes first, is kept whole.
  const size_t dot = fileName.rfind('.');
  return NfcFileName(dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot));
}

}  // namespace

// Entries in `left` do not count, so skipUnmatched lets a run go ahead despite mismatches, while
// unreadable files and an unwritable field still refuse it.
bool ImportPlan::Refused() const { return !problems.empty(); }

ImportPlan PlanImport(data::Table& table, const BulkImportOptions& options) {
  data::Field& field = table.FieldByName(options.fieldName);
  RequireLargeObject(field);
  data::Field& nameField = table.FieldByName(options.nameField);
  const std::vector<std::string> files = ListFiles(options.directory);
  constexpr size_t kNone = static_cast<size_t>(-1);

  // The records by the name their file has, as the export names it: a row,
  // or kNone for a name that several records have (counted apart).
  std::unordered_map<std::string, size_t> rowByKey;
  std::unordered_map<std::string, std::uint64_t> shared;
  const auto count = static_cast<size_t>(table.RecordCount());
  for (size_t row = 0; row < count; ++row) {
    table.MoveTo(row);
    const std::string stem = SafeFileStem(nameField.DisplayText());
    if (stem.empty()) continue;
    std::string key = NfcFileName(stem);
    // The first record with a name claims the key. The second sets the count to 1 for the first,
    // marks the key kNone and raises the count to 2; a third finds kNone and only raises it to 3.
    const auto [it, added] = rowByKey.emplace(key, row);
    if (added) continue;
    if (it->second != kNone) shared[key] = 1;
    it->second = kNone;
    ++shared[key];
  }

  ImportPlan plan;
  plan.directory = options.directory;
  std::vector<ImportProblem> unmatched;
  std::vector<size_t> fileOfRow(count, kNone);
  std::map<size_t, std::vector<size_t>> severalFiles;  // row -> every file, when more than one
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string key = FileKey(files[i]);
    const auto it = rowByKey.find(key);
    if (it == rowByKey.end() || it->second == kNone) {
      ImportProblem p;
      p.kind = it == rowByKey.end() ? ImportProblem::Kind::NoRecord : ImportProblem::Kind::SeveralRecords;
      p.fileName = files[i];
      p.count = it == rowByKey.end() ? 0 : shared[key];
      unmatched.push_back(std::move(p));
      continue;
    }
    const size_t row = it->second;
    if (fileOfRow[row] == kNone) {
      fileOfRow[row] = i;
    } else {
      auto& all = severalFiles[row];
      // The row's first file is copied in when the second turns up, so the list is complete: files
      // 2, 5 and 6 for one row give {2, 5, 6}.
      if (all.empty()) all.push_back(fileOfRow[row]);
      all.push_back(i);
    }
  }
  rowByKey = {};
  shared = {};

  // Going by row instead of by file puts the items in record order, whatever order the file names
  // sort in.
  for (size_t row = 0; row < count; ++row) {
    if (fileOfRow[row] == kNone) continue;
    if (const auto several = severalFiles.find(row); several != severalFiles.end()) {
      ImportProblem p;
      p.kind = ImportProblem::Kind::SeveralFiles;
      p.position = row + 1;
      for (size_t i : several->second) p.fileNames.push_back(files[i]);
      unmatched.push_back(std::move(p));
      continue;
    }
    ImportItem item;
    item.position = row + 1;
    item.fileName = files[fileOfRow[row]];
    plan.items.push_back(std::move(item));
  }
  if (options.skipUnmatched) {
    // Counts files, not problems: a SeveralFiles entry naming three files adds 3, the other kinds
    // add 1.
    for (const ImportProblem& p : unmatched) plan.skipped += p.fileNames.empty() ? 1 : p.fileNames.size();
    plan.left = std::move(unmatched);
  } else {
    plan.problems = std::move(unmatched);
  }

  // Every file that is to be stored must open for reading now.
  for (ImportItem& item : plan.items) {
    // O_NOFOLLOW keeps to the rule of ListFiles: a name that has become a symbolic link since the
    // listing fails to open and is reported as unreadable.
    const int fd = ::open(plan.PathOf(item).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      ImportProblem p;
      p.kind = ImportProblem::Kind::Unreadable;
      p.fileName = item.fileName;
      p.error = std::strerror(errno);
      plan.problems.push_back(std::move(p));
    } else {
      item.size = static_cast<std::uint64_t>(st.st_size);
    }
    if (fd >= 0) ::close(fd);
  }

  // Asked only when there is something to store. The exception is turned into a problem so that it
  // is reported together with the others.
  if (!plan.items.empty()) {
    try {
      table.CheckWritable(field);
    } catch (const base::Exception& e) {
      ImportProblem p;
      p.kind = ImportProblem::Kind::NotWritable;
      p.error = e.Message();
      plan.problems.push_back(std::move(p));
    }
  }
  return plan;
}

std::string ImportPlan::PathOf(const ImportItem& item) const { return JoinPath(directory, item.fileName); }

void DescribePlan(data::Table& table, const BulkImportOptions& options, const ImportPlan& plan,
                  const std::function<void(const ImportItem& item, const std::string& recordName,
                                           std::uint64_t oldSize)>& each) {
  data::Field& field = table.FieldByName(options.fieldName);
  data::Field& nameField = table.FieldByName(options.nameField);
  for (const ImportItem& item : plan.items) {
    table.MoveTo(static_cast<size_t>(item.position - 1));
    each(item, nameField.DisplayText(), static_cast<std::uint64_t>(field.BlobSize()));
  }
}

BulkImportResult RunImport(data::Table& table, const BulkImportOptions& options,
                           const ImportPlan& plan, BulkImportObserver* observer) {
  BulkImportObserver none;
  BulkImportObserver& watch = observer ? *observer : none;
  data::Field& field = table.FieldByName(options.fieldName);
  data::Field& nameField = table.FieldByName(options.nameField);
  BulkImportResult result;
  const std::uint64_t total = plan.items.size();
  try {
    // If this throws, no record has been touched yet, so the result goes back at once without a
    // rollback.
    result.inTransaction = table.BeginWrites();
  } catch (const base::Exception& e) {
    result.error = e.Message();
    return result;
  }

  std::uint64_t done = 0;
  for (const ImportItem& item : plan.items) {
    if (watch.Cancelled()) {
      result.cancelled = true;
      break;
    }
    try {
      table.MoveTo(static_cast<size_t>(item.position - 1));
      table.Edit();
      field.LoadFromFile(plan.PathOf(item));
      table.Post();
    } catch (const base::Exception& e) {
      result.error = e.Detail().empty() || e.Kind() != base::ErrorKind::IO
                         ? e.Message()
                         : e.Message() + "（" + e.Detail() + "）";
    } catch (const std::bad_alloc&) {
      result.error = "内存不足，无法读取文件“" + base::SanitizeUtf8(item.fileName) + "”";
    }
    // The error text doubles as the failure flag for all three steps above, so the counters below
    // grow only for a record that was posted.
    if (!result.error.empty()) {
      result.failedPosition = item.position;
      table.Cancel();
      break;
    }
    ++result.replaced;
    result.bytes += item.size;
    // The name is read only if the observer asks for it. The callback reads the current record, so
    // it must be called during OnStored, before the next MoveTo.
    watch.OnStored(item, [&nameField] { return nameField.DisplayText(); });
    watch.OnProgress(++done, total);
  }

  if (result.inTransaction) {
    if (result.Complete()) {
      try {
        table.CommitWrites();
      } catch (const base::Exception& e) {
        result.error = e.Message();
      }
    }
    // Tested again because a failed commit has just set the error: that case, like a cancellation
    // or a failed record, ends in the rollback, and the counters return to 0 since nothing was
    // kept. Without a transaction they stand, as those records stay replaced.
    if (!result.Complete()) {
      table.RollbackWrites();
      result.replaced = 0;
      result.bytes = 0;
    }
  }
  return result;
}

}  // namespace transfer

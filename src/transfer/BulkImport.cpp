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
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    base::ThrowIOError("无法读取文件夹“" + base::SanitizeUtf8(folder) + "”", err);
  }
  std::vector<std::string> names;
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
  const size_t dot = fileName.rfind('.');
  return NfcFileName(dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot));
}

}  // namespace

bool ImportPlan::Refused() const { return !problems.empty(); }

ImportPlan PlanImport(data::Table& table, const BulkImportOptions& options) {
  data::Field& field = table.FieldByName(options.fieldName);
  RequireLargeObject(field);
  data::Field& nameField = table.FieldByName(options.nameField);
  const std::vector<std::string> files = ListFiles(options.directory);

  // The records by the name their file has, as the export names it.
  struct Record {
    std::string name;
    std::vector<size_t> files;  // indexes into `files`
  };
  std::unordered_map<std::string, std::vector<size_t>> rowsByKey;
  std::map<size_t, Record> matched;  // row -> its files, in record order
  const auto count = static_cast<size_t>(table.RecordCount());
  for (size_t row = 0; row < count; ++row) {
    table.MoveTo(row);
    const std::string stem = SafeFileStem(nameField.DisplayText());
    if (!stem.empty()) rowsByKey[NfcFileName(stem)].push_back(row);
  }

  ImportPlan plan;
  std::vector<ImportProblem> unmatched;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto it = rowsByKey.find(FileKey(files[i]));
    if (it == rowsByKey.end() || it->second.size() != 1) {
      ImportProblem p;
      p.kind = it == rowsByKey.end() ? ImportProblem::Kind::NoRecord
                                     : ImportProblem::Kind::SeveralRecords;
      p.fileName = files[i];
      p.count = it == rowsByKey.end() ? 0 : it->second.size();
      unmatched.push_back(std::move(p));
      continue;
    }
    matched[it->second.front()].files.push_back(i);
  }
  rowsByKey.clear();

  for (auto& [row, record] : matched) {
    if (record.files.size() > 1) {
      ImportProblem p;
      p.kind = ImportProblem::Kind::SeveralFiles;
      p.position = row + 1;
      for (size_t i : record.files) p.fileNames.push_back(files[i]);
      unmatched.push_back(std::move(p));
      continue;
    }
    ImportItem item;
    item.position = row + 1;
    item.fileName = files[record.files.front()];
    item.path = JoinPath(options.directory, item.fileName);
    plan.items.push_back(std::move(item));
  }
  if (options.skipUnmatched) {
    for (const ImportProblem& p : unmatched) plan.skipped += p.fileNames.empty() ? 1 : p.fileNames.size();
    plan.left = std::move(unmatched);
  } else {
    plan.problems = std::move(unmatched);
  }

  // Every file that is to be stored must open for reading now.
  for (ImportItem& item : plan.items) {
    table.MoveTo(static_cast<size_t>(item.position - 1));
    item.recordName = nameField.DisplayText();
    const int fd = ::open(item.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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

std::vector<std::uint64_t> CurrentSizes(data::Table& table, const std::string& fieldName,
                                        const ImportPlan& plan) {
  data::Field& field = table.FieldByName(fieldName);
  std::vector<std::uint64_t> sizes;
  for (const ImportItem& item : plan.items) {
    table.MoveTo(static_cast<size_t>(item.position - 1));
    sizes.push_back(static_cast<std::uint64_t>(field.BlobSize()));
  }
  return sizes;
}

BulkImportResult RunImport(data::Table& table, const std::string& fieldName,
                           const ImportPlan& plan, BulkImportObserver* observer) {
  BulkImportObserver none;
  BulkImportObserver& watch = observer ? *observer : none;
  data::Field& field = table.FieldByName(fieldName);
  BulkImportResult result;
  const std::uint64_t total = plan.items.size();
  try {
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
      field.LoadFromFile(item.path);
      table.Post();
    } catch (const base::Exception& e) {
      result.error = e.Detail().empty() || e.Kind() != base::ErrorKind::IO
                         ? e.Message()
                         : e.Message() + "（" + e.Detail() + "）";
    } catch (const std::bad_alloc&) {
      result.error = "内存不足，无法读取文件“" + base::SanitizeUtf8(item.fileName) + "”";
    }
    if (!result.error.empty()) {
      result.failedPosition = item.position;
      table.Cancel();
      break;
    }
    ++result.replaced;
    result.bytes += item.size;
    watch.OnStored(item);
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
    if (!result.Complete()) {
      table.RollbackWrites();
      result.replaced = 0;
      result.bytes = 0;
    }
  }
  return result;
}

}  // namespace transfer

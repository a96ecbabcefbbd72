#include "data/jet/reader/JetReadLock.h"

#include <sys/stat.h>

#include "base/Exception.h"
#include "data/jet/pages/JetFileLock.h"
#include "data/jet/writer/LongValueWriter.h"

namespace data::jet {
namespace {

bool JournalPresent(const std::string& path) {
  struct stat st {};
  return ::stat(JournalPathFor(path).c_str(), &st) == 0;
}

// A writer that started between our look and the rollback is waited for once
// more; after that the rollback's own error stands.
constexpr int kAttempts = 3;

}  // namespace

JetReadLock::JetReadLock(JetDatabaseFile& file) : file_(file) {
  if (file_.readLocks++ > 0) return;
  // Another program may have written since the last lock.
  file_.pages.ForgetReadAhead();
  const int fd = file_.pages.Descriptor();
  const std::string& path = file_.pages.Path();
  try {
    for (int attempt = 1;; ++attempt) {
      LockForReading(fd, path);
      if (!JournalPresent(path)) return;
      // Only a writer that died leaves a journal while nobody holds the
      // writer's lock; roll it back before reading.
      UnlockReading(fd);
      try {
        RecoverJournalIfPresent(path);
      } catch (const base::Exception&) {
        if (attempt >= kAttempts || !WriterActive(fd)) throw;
      }
    }
  } catch (...) {
    --file_.readLocks;
    throw;
  }
}

JetReadLock::~JetReadLock() {
  if (--file_.readLocks == 0) UnlockReading(file_.pages.Descriptor());
}

}  // namespace data::jet

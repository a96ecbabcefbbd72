// The reader's hold on an Access file while it reads it.
//
// A JetReadLock takes the file's shared lock (JetFileLock.h), waiting a short
// time for a writer of ours to finish, so the reader never sees pages half
// changed: a file under change is reported as such ("另一个程序正在修改",
// Refused), never as damaged. A journal left by a writer that died is rolled
// back first (RecoverJournalIfPresent), the lock let go meanwhile; a journal
// that belongs to another file fails the read naming it. Locks nest: only
// the outermost takes and releases the file's lock. Never hold one across a
// write of the same file (the writer would wait for it). One thread.
#pragma once

#include "data/jet/reader/JetTable.h"

namespace data::jet {

class JetReadLock {
 public:
  explicit JetReadLock(JetDatabaseFile& file);
  ~JetReadLock();
  JetReadLock(const JetReadLock&) = delete;
  JetReadLock& operator=(const JetReadLock&) = delete;

 private:
  JetDatabaseFile& file_;
};

}  // namespace data::jet

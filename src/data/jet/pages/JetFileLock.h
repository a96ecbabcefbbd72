// How the programs of this system that open one Access file keep out of
// each other's way: advisory open-file-description locks (fcntl F_OFD_*),
// which every process of ours takes and others may ignore.
//
// Two ranges of the file's lock space (locks may lie past the end of a file):
//  - the data range [0, kPendingLockByte): a reader holds it shared while it
//    reads; the writer holds it exclusive while it writes or rolls back;
//  - the pending byte kPendingLockByte: the writer takes it exclusive first
//    and keeps it, so readers arriving while it waits for those still reading
//    cannot keep it out for ever; readers pass through it shared on their way
//    in and let it go once they hold the data range.
// A reader waits a short bounded time for a writer (LockWait), then fails
// with Refused saying another program is changing the file, never reading a
// file under change. A writer waits the same time for readers to finish, and
// is refused at once by another writer. Throws base::Exception (Refused, or
// IO when the system refuses the lock call itself). Use from one thread per
// descriptor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace data::jet {

inline constexpr off_t kPendingLockByte = off_t{1} << 40;

// Takes the writer's locks (pending byte and data range) on `fd`, a
// descriptor opened for writing. Another writer: Refused at once; readers
// still reading after the wait: Refused.
void LockForWriting(int fd, const std::string& path);

// Takes a reader's shared lock of the data range on `fd`; a writer still
// writing after the wait: Refused ("另一个程序正在修改").
void LockForReading(int fd, const std::string& path);
void UnlockReading(int fd);

// Whether another descriptor holds the writer's pending byte now.
bool WriterActive(int fd);

// How long a reader waits for a writer and a writer for readers.
std::chrono::milliseconds LockWait();
void SetLockWaitForTesting(std::chrono::milliseconds wait);

}  // namespace data::jet

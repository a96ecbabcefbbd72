// A crash switch for the writer's tests.
//
// Tests that prove a write is atomic make the writing process die after its
// Nth page write (journal page, database page, or a page rewritten after the
// commit), then reopen the file and check that the journal restores it. The
// switch is off unless a test turns it on, either with
// SetAbortAfterPageWritesForTesting or with the environment variable
// VARNOOK_JET_ABORT_AFTER_PAGE_WRITES=N (read once, at the first page write),
// so a child process can be told from outside. When the count is reached the
// process ends at once with _exit(kFaultHookExitCode): no destructor runs, no
// buffer is flushed, as in a crash. Not thread-safe; tests only.
#pragma once

#include <cstdint>

namespace data::jet {

inline constexpr int kFaultHookExitCode = 86;

// n > 0: die right after the nth page write from now on; n <= 0: off.
void SetAbortAfterPageWritesForTesting(std::int64_t n);

// The number of page writes since the switch was last set (or since start).
std::int64_t PageWritesForTesting();

// Called by the writer after every page it writes.
void NotePageWritten();

// True while the switch is on: the writer then writes one page per call so
// that every page write is a crash point.
bool FaultHookArmed();

}  // namespace data::jet

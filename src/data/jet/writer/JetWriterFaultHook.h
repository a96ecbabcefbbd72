// The writer's crash switch, on the file door's fault seam (base/FileIo.h).
//
// Tests that prove a write is atomic make the writing process die after its
// Nth page write (journal page, database page, or a page rewritten after the
// commit), then reopen the file and check that the journal restores it. The
// switch is off unless a test turns it on, either with
// SetAbortAfterPageWritesForTesting or with the environment variable
// VARNOOK_JET_ABORT_AFTER_PAGE_WRITES=N (read once, when the writer first
// writes), so a child process can be told from outside. When the count is
// reached the process ends at once with _exit(kFaultHookExitCode): no
// destructor runs, no buffer is flushed, as in a crash.
//
// The writer does every page write, journal write, sync and truncation
// through the door, so the same seam counts them: armed to fail instead
// (base::ArmFileFaultForTesting with an errno) the Nth step returns that
// error in-process and the writer's own rollback is what is tested. While
// the seam is armed either way the writer writes one page per call, so
// every page write is a point to stop at. Not thread-safe; tests only.
#pragma once

#include <cstdint>

namespace data::jet {

inline constexpr int kFaultHookExitCode = 86;

// n > 0: die right after the nth page write from now on; n <= 0: off.
void SetAbortAfterPageWritesForTesting(std::int64_t n);

// The number of page writes since the switch was last set (or the door's
// seam last armed).
std::int64_t PageWritesForTesting();

// True while the switch (or any fault of the door's seam) is on: the writer
// then writes one page per call.
bool FaultHookArmed();

}  // namespace data::jet

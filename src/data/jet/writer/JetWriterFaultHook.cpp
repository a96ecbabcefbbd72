/*
 * Turns a write count, from a caller or the environment, into a fault armed in base/FileIo, which
 * does the counting; only the already-read flag is kept here.
 */
#include "data/jet/writer/JetWriterFaultHook.h"

#include <cstdlib>
#include <string>

#include "base/FileIo.h"

namespace data::jet {
namespace {

bool g_envRead = false;

void ReadEnvironmentOnce() {
  if (g_envRead) return;
  g_envRead = true;
  if (const char* v = std::getenv("VARNOOK_JET_ABORT_AFTER_PAGE_WRITES")) {
    std::int64_t n = 0;
    try {
      n = std::stoll(v);
    } catch (...) {
      // Text that is not a number, or overflows, leaves the switch as it was; "12abc" still counts
      // as 12.
      n = 0;
    }
    if (n > 0) SetAbortAfterPageWritesForTesting(n);
  }
}

}  // namespace

void SetAbortAfterPageWritesForTesting(std::int64_t n) {
  // An explicit call, even one with n <= 0, stops a later FaultHookArmed from arming from the
  // variable over it.
  g_envRead = true;
  if (n <= 0) {
    base::DisarmFileFaultForTesting();
    return;
  }
  base::FileFault crash;
  crash.steps = base::kFileWrite;
  crash.nth = n;
  crash.error = 0;  // the write is done, then the process ends
  crash.exitCode = kFaultHookExitCode;
  base::ArmFileFaultForTesting(crash);
}

std::int64_t PageWritesForTesting() { return base::FileStepsForTesting(); }

bool FaultHookArmed() {
  ReadEnvironmentOnce();
  return base::FileFaultArmed();
}

}  // namespace data::jet

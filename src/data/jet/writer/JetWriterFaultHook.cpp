#include "data/jet/writer/JetWriterFaultHook.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace data::jet {
namespace {

std::int64_t g_limit = 0;
std::int64_t g_count = 0;
bool g_envRead = false;

void ReadEnvironmentOnce() {
  if (g_envRead) return;
  g_envRead = true;
  if (const char* v = std::getenv("VARNOOK_JET_ABORT_AFTER_PAGE_WRITES")) {
    try {
      g_limit = std::stoll(v);
    } catch (...) {
      g_limit = 0;
    }
  }
}

}  // namespace

void SetAbortAfterPageWritesForTesting(std::int64_t n) {
  g_envRead = true;
  g_limit = n;
  g_count = 0;
}

std::int64_t PageWritesForTesting() { return g_count; }

bool FaultHookArmed() {
  ReadEnvironmentOnce();
  return g_limit > 0;
}

void NotePageWritten() {
  ReadEnvironmentOnce();
  ++g_count;
  if (g_limit > 0 && g_count >= g_limit) _exit(kFaultHookExitCode);
}

}  // namespace data::jet

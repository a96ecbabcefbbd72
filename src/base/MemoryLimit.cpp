/*
 * Sets the ceiling on a table snapshot's memory and refuses one that would pass it. A budget reads
 * the ceiling once, when it is built, so a later change in free memory or in the fixed value does
 * not reach a budget that already exists.
 */
#include "base/MemoryLimit.h"

#include <unistd.h>

#include <cstdio>

#include "base/Exception.h"

namespace base {
namespace {

std::optional<std::uint64_t> g_fixed;

// MemAvailable from /proc/meminfo; the free physical pages where that cannot
// be read.
std::uint64_t AvailableMemory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(f);
    if (found) return static_cast<std::uint64_t>(kib) * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
  // With neither source usable, 1 GiB is assumed, which makes the limit 512 MiB.
  return std::uint64_t{1} << 30;
}

std::string Amount(std::uint64_t bytes) {
  // Small amounts stay in KB so that they do not round down to 0 MB: 1572864 bytes reads 1536 KB,
  // not 1 MB.
  if (bytes < (10 << 20)) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes >> 20) + " MB";
}

}  // namespace

std::uint64_t SnapshotMemoryLimit() { return g_fixed ? *g_fixed : AvailableMemory() / 2; }

void SetSnapshotMemoryLimit(std::optional<std::uint64_t> bytes) { g_fixed = bytes; }

SnapshotBudget::SnapshotBudget(std::string what)
    : what_(std::move(what)), limit_(SnapshotMemoryLimit()) {}

void SnapshotBudget::Require(std::uint64_t bytes) const {
  if (bytes <= limit_) return;
  throw Exception(what_ + "的记录太多，无法打开：记住这些记录的位置需要超过 " + Amount(bytes) +
                      " 内存，而现在只能用 " + Amount(limit_),
                  ErrorKind::Range);
}

}  // namespace base

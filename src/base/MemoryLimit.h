// How much memory one table's snapshot may take.
//
// A snapshot grows with the rows of its table (a few bytes each); a table of
// hundreds of millions of rows would take the machine's memory before the
// open could end. The limit is half the memory the system reports available
// (MemAvailable in /proc/meminfo) when it is read, so that the open is
// refused with a clear message while there is still room to say so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace base {

// The limit now, in bytes: half of the available memory, or what
// SetSnapshotMemoryLimit set.
std::uint64_t SnapshotMemoryLimit();

// Fixes the limit (tests); nullopt returns to the system's figure.
void SetSnapshotMemoryLimit(std::optional<std::uint64_t> bytes);

// Counts the bytes a snapshot takes as it grows and refuses the open once
// they pass the limit. `what` names the table in the message ("表“t”").
class SnapshotBudget {
 public:
  explicit SnapshotBudget(std::string what);
  // The snapshot will take `bytes` in all. Throws base::Exception (kind
  // Range) when that is more than the limit.
  void Require(std::uint64_t bytes) const;

 private:
  std::string what_;
  std::uint64_t limit_;
};

}  // namespace base

// A progress bar on standard error for long work: how much is done of how
// much, and an estimate of the time left.
//
// It shows only when standard error is a terminal (never in a log or a
// pipe), and only once the work has run for half a second, so quick work
// shows nothing. It redraws at most ten times a second, on one line that it
// clears when done. Anything else written to standard error while it shows
// must call Clear first. Single-threaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class Progress {
 public:
  enum class Unit { Records, Bytes };

  // `total` 0 means not known: no bar, no estimate, only what is done.
  Progress(Unit unit, std::uint64_t total, bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  static bool StderrIsTerminal();

  void Update(std::uint64_t done);
  // The total once it is known (0: not known).
  void SetTotal(std::uint64_t total) { total_ = total; }
  // Removes the bar from the screen (it comes back with the next Update).
  void Clear();

 private:
  void Draw(std::uint64_t done, std::chrono::steady_clock::time_point now);

  Unit unit_;
  std::uint64_t total_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace cli

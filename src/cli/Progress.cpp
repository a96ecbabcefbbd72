/*
 * Draws a one-line progress display on standard error. Update decides by the clock whether a call
 * is worth drawing, Draw composes the whole line and writes it over the last one, and Clear wipes
 * it. The shown flag links them: it lets Clear do nothing when no line is up, and makes the next
 * Update after a Clear draw without waiting for the redraw interval.
 */
#include "cli/Progress.h"

#include <unistd.h>

#include <cstdio>

#include "base/FileIo.h"

namespace cli {
namespace {

constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

// The bar is not worth an error.
void WriteErr(const std::string& text) { (void)base::WriteAll(STDERR_FILENO, text); }

std::string Amount(Progress::Unit unit, std::uint64_t n) {
  char buf[64];
  if (unit == Progress::Unit::Records) {
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(n) / (1024.0 * 1024.0));
  }
  return buf;
}

// Rounds to whole seconds; hours appear only when needed: 3725.6 gives 1:02:06, 59.7 gives 1:00.
std::string Duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

}  // namespace

Progress::Progress(Unit unit, std::uint64_t total, bool enabled)
    : unit_(unit), total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { Clear(); }

bool Progress::StderrIsTerminal() { return ::isatty(2) == 1; }

void Progress::Update(std::uint64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kFirstDraw) return;
  // The update that reaches the total skips the redraw interval, so the full bar is not lost.
  if (shown_ && now - lastDraw_ < kRedraw && done != total_) return;
  Draw(done, now);
}

void Progress::Draw(std::uint64_t done, std::chrono::steady_clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string line = "\r";
  const char* unit = unit_ == Unit::Records ? " 条记录" : "";
  if (total_ > 0) {
    // Held at 1.0 when more is done than was announced; otherwise the count of '-' below would go
    // negative.
    const double part = done >= total_ ? 1.0 : static_cast<double>(done) / total_;
    const int filled = static_cast<int>(part * kBarWidth);
    line += '[';
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kBarWidth - filled), '-');
    line += "] ";
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3d%% ", static_cast<int>(part * 100));
    line += pct;
    line += Amount(unit_, done) + "/" + Amount(unit_, total_) + unit;
    if (done > 0 && done < total_) {
      // Assumes the pace so far holds: 25 of 100 done in 10 s leaves 10 * 75 / 25 = 30 s.
      line += "  剩余约 " + Duration(elapsed * (total_ - done) / done);
    }
  } else {
    line += "已处理 " + Amount(unit_, done) + unit + "  用时 " + Duration(elapsed);
  }
  // Erases what a longer previous line left to the right.
  line += "\033[K";
  WriteErr(line);
  shown_ = true;
  lastDraw_ = now;
}

void Progress::Clear() {
  if (!shown_) return;
  WriteErr("\r\033[K");
  shown_ = false;
}

}  // namespace cli

// Throughput of the hex dump and of the signature test.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "inspect/ContentFormat.h"
#include "inspect/HexDump.h"

namespace {

// The seed is fixed, so each run measures the same bytes; a character is the low eight bits of one
// 64-bit draw.
std::string RandomBytes(size_t n) {
  std::mt19937_64 rng(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

void BM_BuildHexDumpLines(benchmark::State& state) {
  const std::string content = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Adding up the line lengths gives the callback a result for DoNotOptimize to keep, so the
    // compiler cannot drop the work.
    size_t total = 0;
    inspect::BuildHexDumpLines(content, content.size(),
                               [&](std::string_view line) { total += line.size(); });
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BuildHexDumpLines)->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);

void BM_BuildHexDumpLine(benchmark::State& state) {
  const std::string content = RandomBytes(1 << 20);
  std::string line;
  std::uint64_t i = 0;
  const std::uint64_t lines = inspect::HexDumpLineCount(content.size());
  for (auto _ : state) {
    inspect::BuildHexDumpLine(content, content.size(), i, line);
    benchmark::DoNotOptimize(line.data());
    // The stride jumps ahead instead of reading neighbouring lines in order, and the remainder
    // keeps i below the line count.
    i = (i + 7919) % lines;
  }
}
BENCHMARK(BM_BuildHexDumpLine);

void BM_DetectContentFormat(benchmark::State& state) {
  const std::string heads[] = {"BM\x36\x00", "GIF89a", "RIFIxxx", "hello", ""};
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(inspect::DetectContentFormat(heads[k]));
    // The 5 is the number of heads: k runs 0 to 4 and back to 0, so change both together.
    k = (k + 1) % 5;
  }
}
BENCHMARK(BM_DetectContentFormat);

}  // namespace

BENCHMARK_MAIN();

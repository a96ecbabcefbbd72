// Replaces the OLE value of the one MSP_PROJECTS row of a test2 Access file
// with a 20 MiB value (another one each time), REPEAT times, through the
// long-value writer (journal and flushes included), and prints the time of
// each replace and the best. Used by jetwriter-compare.
//   jetwriter_replace FILE [REPEAT] [MIB]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "data/jet/check/JetCheck.h"
#include "data/jet/pages/JetPagesCatalog.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/writer/LongValueWriter.h"

namespace {

std::string Pattern(size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

data::jet::JetRowAddress ProjectRow(const std::string& db) {
  using namespace data::jet;
  auto file = JetPageFile::Open(db, JetPageFile::Mode::Read);
  JetFilePageSource pages(*file);
  JetTableDef def = ReadTableDef(*file, FindCatalogTable(pages, "MSP_PROJECTS").tdefPage);
  data::jet::JetRowAddress row;
  ForEachTableRow(pages, def, [&](const JetTableRow& r) { row = {r.address.page, r.address.row}; });
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: jetwriter_replace FILE [REPEAT] [MIB]\n");
    return 2;
  }
  const std::string db = argv[1];
  const int repeat = argc > 2 ? std::stoi(argv[2]) : 5;
  const size_t size = (argc > 3 ? std::stoul(argv[3]) : 20) << 20;
  try {
    const data::jet::JetRowAddress row = ProjectRow(db);
    const std::vector<std::string> values = {Pattern(size, 1), Pattern(size, 2)};
    double best = 1e9;
    for (int i = 0; i < repeat; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      data::jet::ReplaceLongValue(db, "MSP_PROJECTS", row, "RESERVED_BINARY_DATA", values[i % 2]);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("replace %d: %.4f s\n", i + 1, s);
      if (s < best) best = s;
    }
    std::printf("best %.4f s\n", best);
    const data::jet::JetCheckReport report = data::jet::CheckJetFile(db);
    std::printf("checker: %s", report.Clean() ? "clean\n" : report.Text().c_str());
    return report.Clean() ? 0 : 1;
  } catch (const base::Exception& e) {
    std::fprintf(stderr, "%s (%s)\n", e.Message().c_str(), e.Detail().c_str());
    return 1;
  }
}

// Replaces the OLE value of the one MSP_PROJECTS row of a test2 Access file
// with a 20 MiB value (another one each time), REPEAT times, through the
// long-value writer (journal and flushes included), and prints the time of
// each replace and the best. Used by jetwriter-compare. With --source the
// value is the file VALUE, read through a file byte source as the command
// line hands a file to the writer (a piece at a time, never whole), REPEAT
// times (default 1), and the file is not checked afterwards (the checker's
// memory would hide the writer's peak); used by jet-replace-oneshot.
//   jetwriter_replace FILE [REPEAT] [MIB]
//   jetwriter_replace FILE --source VALUE [REPEAT]
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ByteSource.h"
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

// The row, and the table and column as the catalogue names them.
struct Target {
  data::jet::JetRowAddress row;
  std::uint32_t tdefPage = 0;
  std::uint16_t column = 0;
};

Target ProjectRow(const std::string& db) {
  using namespace data::jet;
  auto file = JetPageFile::Open(db, JetPageFile::Mode::Read);
  JetFilePageSource pages(*file);
  Target t;
  t.tdefPage = FindCatalogTable(pages, "MSP_PROJECTS").tdefPage;
  JetTableDef def = ReadTableDef(*file, t.tdefPage);
  t.column = def.FindColumn("RESERVED_BINARY_DATA")->number;
  ForEachTableRow(pages, def, [&](const JetTableRow& r) { t.row = {r.address.page, r.address.row}; });
  return t;
}

template <typename Replace>
int TimeReplaces(const std::string& db, int repeat, bool check, const Replace& replace) {
  double best = 1e9;
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    replace(i);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("replace %d: %.4f s\n", i + 1, s);
    if (s < best) best = s;
  }
  std::printf("best %.4f s\n", best);
  if (!check) return 0;
  const data::jet::JetCheckReport report = data::jet::CheckJetFile(db);
  std::printf("checker: %s", report.Clean() ? "clean\n" : report.Text().c_str());
  return report.Clean() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: jetwriter_replace FILE [REPEAT] [MIB]\n"
                         "       jetwriter_replace FILE --source VALUE [REPEAT]\n");
    return 2;
  }
  const std::string db = argv[1];
  try {
    const Target t = ProjectRow(db);
    if (argc > 3 && std::string(argv[2]) == "--source") {
      const std::string valueFile = argv[3];
      const int repeat = argc > 4 ? std::stoi(argv[4]) : 1;
      return TimeReplaces(db, repeat, false, [&](int) {
        auto source = std::make_shared<base::FileByteSource>(valueFile);
        data::jet::ReplaceLongValues(db, t.tdefPage, t.row, {{t.column, std::nullopt, source}});
      });
    }
    const int repeat = argc > 2 ? std::stoi(argv[2]) : 5;
    const size_t size = (argc > 3 ? std::stoul(argv[3]) : 20) << 20;
    const std::vector<std::string> values = {Pattern(size, 1), Pattern(size, 2)};
    return TimeReplaces(db, repeat, true, [&](int i) {
      data::jet::ReplaceLongValue(db, "MSP_PROJECTS", t.row, "RESERVED_BINARY_DATA", values[i % 2]);
    });
  } catch (const base::Exception& e) {
    std::fprintf(stderr, "%s (%s)\n", e.Message().c_str(), e.Detail().c_str());
    return 1;
  }
}

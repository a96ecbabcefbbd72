// Reads every value of every table of the Access files named on the command
// line through the jet provider, long values included (each read whole, then
// dropped, as the window does for the current record), and prints how many
// rows and bytes it read and a checksum of them. For the comparison with
// mdb-export (bench/jet-compare).
//   jet_read_all [--repeat N] FILE...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "data/jet/reader/JetProvider.h"

int main(int argc, char** argv) {
  int repeat = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else {
      files.emplace_back(argv[i]);
    }
  }
  std::uint64_t rows = 0, longValues = 0, longBytes = 0, smallBytes = 0, sum = 0;
  try {
    for (int k = 0; k < repeat; ++k) {
      for (const auto& file : files) {
        auto db = data::jet::OpenJetDatabase(file);
        for (const auto& name : db->TableNames()) {
          auto table = db->OpenTable(name);
          const auto& columns = table->Columns();
          for (size_t r = 0; r < table->RowCount(); ++r, ++rows) {
            for (size_t c = 0; c < columns.size(); ++c) {
              if (columns[c].isLong) {
                const auto v = table->LongValue(r, c);
                if (!v) continue;
                ++longValues;
                longBytes += v->size();
                for (unsigned char ch : *v) sum = sum * 31 + ch;
              } else if (const auto v = table->Cell(r, c)) {
                smallBytes += v->size();
              }
            }
          }
        }
      }
    }
  } catch (const base::Exception& e) {
    std::fprintf(stderr, "%s (%s)\n", e.Message().c_str(), e.Detail().c_str());
    return 1;
  }
  std::printf("rows %llu, long values %llu (%llu bytes), small values %llu bytes, checksum %016llx\n",
              static_cast<unsigned long long>(rows), static_cast<unsigned long long>(longValues),
              static_cast<unsigned long long>(longBytes), static_cast<unsigned long long>(smallBytes),
              static_cast<unsigned long long>(sum));
  return 0;
}

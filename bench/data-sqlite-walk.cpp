// Walks one table of a database through the data-access layer as the main
// window does: open (which lands on the first row), then Next to the end,
// reading the blob size of one field at every row (with "values", the value
// itself). Prints the row count, the sum of the sizes and the times of the
// two phases.
//   data_sqlite_walk DATABASE [TABLE [FIELD [values]]]     (default: t, data)
#include <chrono>
#include <cstdio>
#include <string>

#include "base/Exception.h"
#include "data/Connection.h"
#include "data/ProviderNames.h"
#include "data/Table.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATABASE [TABLE [FIELD [values]]]\n", argv[0]);
    return 2;
  }
  const std::string table = argc > 2 ? argv[2] : "t";
  const std::string field = argc > 3 ? argv[3] : "data";
  const bool values = argc > 4 && std::string(argv[4]) == "values";
  using Clock = std::chrono::steady_clock;
  try {
    data::Connection conn;
    conn.SetConnectionString(data::DatabaseFileConnectionString(argv[1]));
    data::Table t(&conn);
    t.SetTableName(table);
    const auto start = Clock::now();
    t.Open();
    const auto opened = Clock::now();
    long long rows = 0, bytes = 0;
    data::Field& f = t.FieldByName(field);
    for (t.First(); !t.Eof(); t.Next()) {
      bytes += values ? static_cast<long long>(f.AsString().size()) : f.BlobSize();
      ++rows;
    }
    const auto done = Clock::now();
    auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::printf("rows %lld bytes %lld open %.3f s walk %.3f s total %.3f s\n", rows, bytes,
                secs(start, opened), secs(opened, done), secs(start, done));
  } catch (const base::Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}

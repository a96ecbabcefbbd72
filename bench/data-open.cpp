// Opens one table through the data-access layer as the window or a
// one-record command does, and prints what it holds and how long the open
// took:
//   data_open DATABASE TABLE                       the window's snapshot
//   data_open DATABASE TABLE --row N FIELD FILE    record N alone (1 = first)
//   data_open DATABASE TABLE --key KEY VALUE FIELD FILE
//                                                  the record whose KEY has
//                                                  the text VALUE
// The one-record forms write FIELD's value to FILE, as an export does.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Exception.h"
#include "data/Connection.h"
#include "data/Table.h"

int main(int argc, char** argv) {
  const bool row = argc == 7 && std::strcmp(argv[3], "--row") == 0;
  const bool key = argc == 8 && std::strcmp(argv[3], "--key") == 0;
  if (argc != 3 && !row && !key) {
    std::fprintf(stderr,
                 "usage: %s DATABASE TABLE [--row N FIELD FILE | --key KEY VALUE FIELD FILE]\n",
                 argv[0]);
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  try {
    data::Connection conn;
    conn.SetConnectionString(std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + argv[1]);
    data::Table t(&conn);
    t.SetTableName(argv[2]);
    const auto start = Clock::now();
    if (row) {
      t.OpenRows(data::RowSelection::At(std::stoull(argv[4]) - 1));
    } else if (key) {
      t.OpenRows(data::RowSelection::Matching(argv[4], argv[5]));
    } else {
      t.Open();
    }
    if (row || key) {
      if (t.RecordCount() != 1) {
        std::fprintf(stderr, "%d records\n", t.RecordCount());
        return 1;
      }
      t.FieldByName(argv[argc - 2]).SaveToFile(argv[argc - 1]);
    }
    const auto done = Clock::now();
    std::printf("records %d open %.3f s\n", t.RecordCount(),
                std::chrono::duration<double>(done - start).count());
  } catch (const base::Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}

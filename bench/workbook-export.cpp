// Exports one table of a database to a workbook the way the command line
// does: the table opened through the data-access layer, the window-less
// grid of its fields, ExportGridToExcel through the in-process spreadsheet
// server. Prints the rows, the cells and the times of opening and export.
//   workbook_export DATABASE TABLE OUT.xlsx|OUT.xls
#include <chrono>
#include <cstdio>
#include <string>

#include "base/Exception.h"
#include "data/Connection.h"
#include "data/ProviderNames.h"
#include "data/Table.h"
#include "transfer/ExportGridToExcel.h"
#include "transfer/GridDescription.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DATABASE TABLE OUT\n", argv[0]);
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  try {
    data::Connection conn;
    conn.SetConnectionString(data::DatabaseFileConnectionString(argv[1]));
    data::Table table(&conn);
    table.SetTableName(argv[2]);
    const auto start = Clock::now();
    table.Open();
    const auto opened = Clock::now();
    transfer::GridDescription grid = transfer::DescribeTableAsGrid(table);
    grid.fontName = "宋体";
    grid.fontSize = 9;
    std::string shown;
    auto outcome = transfer::ExportGridToExcel(
        grid, table, argv[3],
        [&](const std::string& text, const std::string&, int) { shown = text; });
    const auto done = Clock::now();
    if (outcome != transfer::ExportOutcome::Completed) {
      std::fprintf(stderr, "export did not complete\n");
      return 1;
    }
    const long long rows = table.RecordCount() + 1;
    const long long cells = rows * static_cast<long long>(grid.columns.size());
    std::printf("rows %lld cells %lld open %.3f s export %.3f s total %.3f s (%s)\n", rows, cells,
                secs(start, opened), secs(opened, done), secs(start, done), shown.c_str());
  } catch (const base::Exception& e) {
    std::fprintf(stderr, "error: %s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}

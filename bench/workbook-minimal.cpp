// The minimal program the workbook export is measured against: the same
// table read with plain libsqlite3 and the same cells written with
// libxlsxwriter in constant-memory mode - sheet font on every cell, column
// widths, row heights 20 and 16, the grey solid fill on the titles, every
// value as a string - with nothing in between. With "sync" the file is
// also flushed to the disk at the end, as the export's safe save does
// before it renames the file into place.
//   workbook_minimal DATABASE TABLE OUT.xlsx [sync]
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s DATABASE TABLE OUT.xlsx [sync]\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* st = nullptr;
  std::string sql = std::string("SELECT * FROM \"") + argv[2] + "\"";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return 1;
  const int columns = sqlite3_column_count(st);

  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(argv[3], &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
  lxw_format* plain = workbook_add_format(book);
  format_set_font_name(plain, "宋体");
  format_set_font_size(plain, 9);
  format_set_font_charset(plain, 134);
  lxw_format* title = workbook_add_format(book);
  format_set_font_name(title, "宋体");
  format_set_font_size(title, 9);
  format_set_font_charset(title, 134);
  format_set_pattern(title, LXW_PATTERN_SOLID);
  format_set_bg_color(title, 0xC0C0C0);
  for (int c = 0; c < columns; ++c) worksheet_set_column(sheet, c, c, 9, nullptr);
  worksheet_set_row(sheet, 0, 20, nullptr);
  for (int c = 0; c < columns; ++c) {
    worksheet_write_string(sheet, 0, c, sqlite3_column_name(st, c), title);
  }
  lxw_row_t r = 1;
  while (sqlite3_step(st) == SQLITE_ROW) {
    worksheet_set_row(sheet, r, 16, nullptr);
    for (int c = 0; c < columns; ++c) {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      if (text != nullptr && *text != '\0') {
        worksheet_write_string(sheet, r, c, text, plain);
      } else {
        worksheet_write_blank(sheet, r, c, plain);
      }
    }
    ++r;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (workbook_close(book) != LXW_NO_ERROR) return 1;
  if (argc == 5 && std::string(argv[4]) == "sync") {
    int fd = ::open(argv[3], O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) return 1;
    ::close(fd);
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rows %u cells %llu total %.3f s\n", r, static_cast<unsigned long long>(r) * columns,
              secs);
  return 0;
}

/*
 * Streams a sheet into an .xlsx file through libxlsxwriter, then has the result read back. Formats
 * are made first, one slot per fill, then column widths are set, and then the cursor's rows go out
 * in turn, each height before its cells. A wrapper owns the workbook and turns library errors into
 * exceptions. Closing must come before the check, since it is what assembles the file.
 */
#include "automation/XlsxWriter.h"

#include <xlsxwriter.h>

#include <vector>

#include "automation/Palette.h"
#include "automation/XlsxCheck.h"
#include "base/Ascii.h"
#include "base/Exception.h"

namespace automation {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length test comes first, so the fixed indexes stay inside the text. "_x000D_" is seven bytes
// and matches; "_x00D_" does not.
bool EscapeAt(std::string_view text, size_t i) {
  return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && IsHex(text[i + 2]) &&
         IsHex(text[i + 3]) && IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == '_';
}

lxw_color_t Rgb(int colorIndex) {
  std::uint32_t rgb = DefaultPaletteRgb(colorIndex);
  // 0 means "no colour" to the library.
  return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : static_cast<lxw_color_t>(rgb);
}

// Owns the library's workbook until it is closed.
class Workbook {
 public:
  Workbook(const std::string& path, const std::string& pathForErrors, bool zip64)
      : path_(pathForErrors) {
    lxw_workbook_options options{};
    // In this mode a row is written out once a later one begins, so rows must arrive in ascending
    // order and cannot be changed afterwards.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = zip64 ? LXW_TRUE : LXW_FALSE;
    book_ = workbook_new_opt(path.c_str(), &options);
    if (book_ == nullptr) Fail("无法创建工作簿", LXW_ERROR_CREATING_XLSX_FILE);
  }
  ~Workbook() {
    if (book_ != nullptr) lxw_workbook_free(book_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  lxw_workbook* get() { return book_; }

  void Check(lxw_error error) {
    if (error != LXW_NO_ERROR) Fail("无法写入工作簿", error);
  }

  void Close() {
    lxw_error error = workbook_close(book_);  // frees the workbook either way
    // Cleared before Fail can throw, so that the destructor does not free the workbook a second
    // time.
    book_ = nullptr;
    if (error != LXW_NO_ERROR) Fail("无法保存工作簿", error);
  }

 private:
  [[noreturn]] void Fail(const std::string& what, lxw_error error) {
    throw base::Exception(what + base::QuotedPath(path_), base::ErrorKind::IO, lxw_strerror(error));
  }

  std::string path_;
  lxw_workbook* book_ = nullptr;
};

}  // namespace

std::string EscapeOoxmlText(std::string_view text) {
  std::string out;
  size_t done = 0;
  // The search resumes one byte on, not after the whole match, because a closing underscore can
  // open the next one: in "_x0041_x0042_" matches start at 0 and 6.
  for (size_t i = text.find("_x"); i != std::string_view::npos; i = text.find("_x", i + 1)) {
    if (!EscapeAt(text, i)) continue;
    out.append(text.substr(done, i - done));
    out.append("_x005F");
    done = i + 1;  // the rest, "xHHHH_", follows as it is
  }
  // A match sets done to at least 1, so 0 means there was none.
  if (done == 0) return std::string(text);
  out.append(text.substr(done));
  return out;
}

void WriteXlsx(const SheetModel& sheet, const std::string& sheetName, const std::string& path,
               const std::string& pathForErrors) {
  // Past about 4 GB of uncompressed parts the zip needs its 64-bit form;
  // below that it is left out, as Excel expects.
  const SheetModel::Totals totals = sheet.Count();
  // A rough size of the XML per row and per cell, plus the texts. A million rows of ten cells
  // count 64 MB + 480 MB, so about 2.7 GB of text would bring them to the 3 GiB limit.
  const std::uint64_t estimate = 64 * totals.rows + 48 * totals.cells + totals.textBytes;
  Workbook book(path, pathForErrors, estimate > (std::uint64_t{3} << 30));

  lxw_worksheet* ws = workbook_add_worksheet(book.get(), sheetName.c_str());
  if (ws == nullptr) book.Check(LXW_ERROR_MEMORY_MALLOC_FAILED);

  const SheetFont& font = sheet.Font();
  const bool ascii = base::IsAscii(font.name);
  auto newFormat = [&]() {
    lxw_format* f = workbook_add_format(book.get());
    if (f == nullptr) book.Check(LXW_ERROR_MEMORY_MALLOC_FAILED);
    format_set_font_name(f, font.name.c_str());
    format_set_font_size(f, font.size);
    if (font.bold) format_set_bold(f);
    if (font.italic) format_set_italic(f);
    if (!ascii) format_set_font_charset(f, 134);  // GB2312, as for the .xls font
    return f;
  };
  lxw_format* plain = newFormat();
  std::vector<lxw_format*> formats;
  for (const CellFill& fill : sheet.Fills()) {
    // A fill that shows nothing still takes a slot, because cell.fill indexes this vector in the
    // order of Fills().
    if (!fill.Visible()) {
      formats.push_back(plain);
      continue;
    }
    lxw_format* f = newFormat();
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, Rgb(fill.colorIndex));
    if (fill.patternColorIndex >= 1) format_set_fg_color(f, Rgb(fill.patternColorIndex));
    formats.push_back(f);
  }

  for (const auto& [column, characters] : sheet.ColumnWidths()) {
    // The sheet counts columns and rows from 1, the library from 0: column 3 becomes 2.
    book.Check(worksheet_set_column(ws, static_cast<lxw_col_t>(column - 1),
                                    static_cast<lxw_col_t>(column - 1), characters, nullptr));
  }

  std::string escaped;
  SheetModel::RowCursor rows(sheet);
  while (rows.Next()) {
    const SheetModel::RowView& row = rows.Row();
    const auto r = static_cast<lxw_row_t>(row.row - 1);
    if (row.heightTwips != SheetModel::kDefaultHeight) {
      // The library takes points, and a twip is a twentieth of one: 300 becomes 15.
      book.Check(worksheet_set_row(ws, r, row.heightTwips / 20.0, nullptr));
    }
    for (const SheetModel::CellView& cell : row.cells) {
      const auto c = static_cast<lxw_col_t>(cell.column - 1);
      lxw_format* f = formats[cell.fill];
      if (!cell.hasText) {
        // The library ignores a blank cell without a format; f is never null here, so the cell is
        // kept.
        book.Check(worksheet_write_blank(ws, r, c, f));
        continue;
      }
      // Every text the cursor gives ends before a zero byte.
      const char* stored = cell.text.data();
      if (cell.text.find("_x") != std::string_view::npos) {
        escaped = EscapeOoxmlText(cell.text);
        stored = escaped.c_str();
      }
      book.Check(worksheet_write_string(ws, r, c, stored, f));
    }
  }
  book.Close();
  // The library does not notice failed writes to its scratch files.
  CheckXlsxComplete(path, pathForErrors);
}

}  // namespace automation

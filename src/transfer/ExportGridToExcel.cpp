#include "transfer/ExportGridToExcel.h"

#include <vector>

#include "automation/Registry.h"
#include "automation/Variant.h"
#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/Field.h"
#include "data/FieldType.h"
#include "data/Table.h"
#include "transfer/GridExportText.h"

namespace transfer {
namespace {

using automation::Variant;

constexpr int kTitleRowHeight = 20;
constexpr int kDataRowHeight = 16;
constexpr int kTitleColorIndex = 15;
constexpr int kPatternSolid = 1;
constexpr int kColorIndexAutomatic = -4105;
constexpr int kPixelsPerCharacter = 7;

// The two automation objects of one export. Whatever way the export ends,
// the sheet is released first, then the application.
struct Objects {
  Variant app;
  Variant sheet;
  ~Objects() { Release(); }
  void Release() {
    sheet = Variant();
    app = Variant();
  }
};

// The field of each grid column, looked up by name the first time a row
// needs it and kept while the table stays open; a reopened or closed table
// drops them, so that no stale field is ever used.
class FieldLookup {
 public:
  FieldLookup(data::Table& table, const GridDescription& grid)
      : table_(table), grid_(grid), fields_(grid.columns.size(), nullptr) {
    listener_ = table_.AddListener([this](data::Table::Change change, size_t) {
      if (change == data::Table::Change::Opened || change == data::Table::Change::Closed)
        std::fill(fields_.begin(), fields_.end(), nullptr);
    });
  }
  ~FieldLookup() { table_.RemoveListener(listener_); }
  FieldLookup(const FieldLookup&) = delete;
  FieldLookup& operator=(const FieldLookup&) = delete;

  data::Field& operator[](size_t column) {
    if (fields_[column] == nullptr) fields_[column] = &table_.FieldByName(grid_.columns[column].fieldName);
    return *fields_[column];
  }

 private:
  data::Table& table_;
  const GridDescription& grid_;
  std::vector<data::Field*> fields_;
  int listener_ = 0;
};

// The cell text of a field for the current record: its AsString bytes up to
// the first zero byte, back in UTF-8. A text column holds valid UTF-8 almost
// always, and then that round trip through the 8-bit form gives the stored
// text itself up to its first zero byte, so it is taken directly; raw bytes
// (which AsString hands out as they are) are read in place, not copied
// first; a stored text that is not UTF-8 goes the whole way.
std::string CellText(data::Table& table, const data::Field& field) {
  const data::Value& value = table.CurrentValue(field.Index());
  if (!value) return {};
  if (data::IsRawBytesType(field.DataType())) return SheetCellText(*value);
  if (base::IsValidUtf8(*value)) return std::string(base::UpToFirstZero(*value));
  return SheetCellText(field.AsString());
}

}  // namespace

void ReportMissingFileName(const MessageSink& messages) {
  messages(kNoFileNameText, kHintCaption, kIconError);
}

ExportOutcome ExportGridToExcel(const GridDescription& grid, data::Table& table,
                                const std::string& fileName, const MessageSink& messages,
                                const ProgressCallback& progress) {
  // 1.
  if (!table.Active()) return ExportOutcome::NotOpen;

  // 2. The one guarded step: any failure to create the server.
  Objects objects;
  try {
    objects.app = automation::CreateOleObject("Excel.Application");
  } catch (...) {
    messages(kStartFailedText, kHintCaption, kIconError);
    return ExportOutcome::StartFailed;
  }
  const Variant& app = objects.app;

  // 3 - 11: a hidden application, a new workbook, its first sheet selected
  // whole for the sheet font, then A1.
  app.Set("Visible", false);
  app.Get("Workbooks").Call("Add", {1});
  objects.sheet = app.Get("ActiveWorkbook").Get("Sheets", {1});
  const Variant& sheet = objects.sheet;
  sheet.Procedure("Select");
  sheet.Get("Cells").Procedure("Select");
  app.Get("Selection").Get("Font").Set("Size", grid.fontSize);
  app.Get("Selection").Get("Font").Set("Name", InterfaceText(grid.fontName));
  app.Get("Selection").Get("Font").Set("FontStyle", "常规");
  sheet.Get("Cells", {1, 1}).Procedure("Select");

  // 12.
  const int records = table.RecordCount();
  const int columns = static_cast<int>(grid.columns.size());
  const int rows = records >= 1 ? records : 1;

  // 13. Widths.
  for (int c = 1; c <= columns; ++c) {
    app.Get("Columns", {c}).Set("ColumnWidth", grid.columns[c - 1].width / kPixelsPerCharacter);
  }

  // 14. Titles with their fill.
  for (int c = 1; c <= columns; ++c) {
    app.Get("Rows", {1}).Set("RowHeight", kTitleRowHeight);
    sheet.Get("Cells", {1, c}).Set("Value", SheetTitleText(grid.columns[c - 1].title));
    Variant interior = sheet.Get("Cells", {1, c}).Get("Interior");
    interior.Set("ColorIndex", kTitleColorIndex);
    interior.Set("Pattern", kPatternSolid);
    interior.Set("PatternColorIndex", kColorIndexAutomatic);
  }

  // 15 - 16. The walk: it counts rows and does not look for the end.
  table.First();
  FieldLookup fields(table, grid);
  for (int j = 1; j <= rows; ++j) {
    const int r = j + 1;
    app.Get("Rows", {r}).Set("RowHeight", kDataRowHeight);
    for (int c = 1; c <= columns; ++c) {
      std::string text = CellText(table, fields[static_cast<size_t>(c - 1)]);
      sheet.Get("Cells", {r, c}).Set("Value", std::move(text));
    }
    table.Next();
    if (progress && !progress(j, rows)) {
      app.Call("Quit");
      objects.Release();
      return ExportOutcome::Cancelled;
    }
  }

  // 17 - 20.
  app.Get("ActiveWorkbook").Call("SaveAs", {fileName});
  app.Call("Quit");
  objects.Release();
  messages(kFinishedText, kHintCaption, kIconInformation);
  return ExportOutcome::Completed;
}

}  // namespace transfer

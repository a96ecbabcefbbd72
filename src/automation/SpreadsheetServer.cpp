/*
 * Serves a tree of automation objects, from the application down to the font and fill of a range.
 * Each Invoke checks that the application has not quit, then finds the member by name in a static
 * table and runs its handler, which checks the arguments and the range kind before it reads or
 * changes the SheetModel. The objects hold little of their own: they share one AppState and refer
 * to workbook and sheet states through shared pointers, so two objects for one sheet see the same
 * content. A workbook has to be added before columns, rows or a selection can be had.
 */
#include "automation/SpreadsheetServer.h"

#include <array>
#include <string>
#include <vector>

#include "automation/Dispatch.h"
#include "automation/SheetModel.h"
#include "automation/WorkbookFile.h"
#include "base/Exception.h"
#include "base/TextCodec.h"

namespace automation {
namespace {

// Shared by its workbook and by every range made on it, so a range still held by a caller keeps
// the model alive after the workbook list is cleared.
struct SheetState {
  std::string name = "Sheet1";
  SheetModel model;
};

struct WorkbookState {
  std::shared_ptr<SheetState> sheet = std::make_shared<SheetState>();
};

// Decides which coordinates of a RangeRef count: Cell uses both, Column only the column, Row only
// the row, WholeSheet neither. Coordinates that do not count are filled with 1.
enum class RangeKind { WholeSheet, Cell, Column, Row };

// A default one has no sheet and stands for "nothing selected"; the range and font objects use the
// sheet pointer without testing it, so they must be given a reference with a sheet.
struct RangeRef {
  std::shared_ptr<SheetState> sheet;
  RangeKind kind = RangeKind::Cell;
  std::uint32_t row = 1;
  std::uint32_t column = 1;
};

// What every object of one application shares.
struct AppState {
  bool quit = false;
  bool visible = false;
  // Holds states only, never the objects handed to callers. Those objects point here, so a pointer
  // back to one of them would make a cycle that is never freed.
  std::vector<std::shared_ptr<WorkbookState>> workbooks;
  // Null before the first Add and after Quit. Whoever sets it also sets the selection to a range
  // with a sheet, because Selection tests only this pointer before it builds a range object.
  std::shared_ptr<WorkbookState> active;
  RangeRef selection;

  void RequireRunning() const {
    if (quit) throw base::Exception("电子表格服务器已退出", base::ErrorKind::Closed);
  }
  // The reference is to the pointer inside the active workbook's state, so copy it if it must
  // outlast a change of the active workbook.
  const std::shared_ptr<SheetState>& ActiveSheet() const {
    if (!active) {
      throw base::Exception("没有活动的工作簿：请先用 Workbooks.Add 新建一个",
                            base::ErrorKind::InvalidArgument);
    }
    return active->sheet;
  }
};
using AppPtr = std::shared_ptr<AppState>;

// Texts from the interface end at their first zero byte, and are made valid
// UTF-8 before the model stores them.
std::string CleanText(const std::string& text) {
  // The cut comes first, so bytes after the first zero have no influence on the result: "ab", a
  // zero and then broken bytes gives "ab".
  return base::SanitizeUtf8(base::UpToFirstZero(text));
}

std::string Describe(const RangeRef& range) {
  switch (range.kind) {
    case RangeKind::WholeSheet:
      return "整张工作表";
    case RangeKind::Cell:
      return "单元格 " + CellName(range.row, range.column);
    case RangeKind::Column:
      return "第 " + std::to_string(range.column) + " 列";
    case RangeKind::Row:
      return "第 " + std::to_string(range.row) + " 行";
  }
  // Not reached for the four kinds above; it gives the function a value on every path.
  return "?";
}

[[noreturn]] void ThrowUnsupported(const RangeRef& range, std::string_view member) {
  throw base::Exception("此电子表格服务器不支持在" + Describe(range) + "上使用成员“" +
                            std::string(member) + "”",
                        base::ErrorKind::Unsupported);
}

// Reads an argument as a row or column number. The test is made while the value is still signed,
// because the cast would turn -1 into 4294967295, a positive index the model would accept. No
// upper limit is applied here.
std::uint32_t Index(const Invocation& call, size_t arg, const char* what) {
  std::int32_t value = IntegerArg(call, arg);
  if (value < 1) {
    throw base::Exception(std::string(what) + " " + std::to_string(value) +
                              " 无效：行号和列号从 1 开始",
                          base::ErrorKind::Range);
  }
  return static_cast<std::uint32_t>(value);
}

// --- Font ---------------------------------------------------------------

struct FontStyleName {
  const char* chinese;
  const char* english;
  bool bold;
  bool italic;
};
// The four entries cover every pair of bold and italic, which lets a read of FontStyle find a name
// for whatever font the sheet has.
constexpr std::array<FontStyleName, 4> kFontStyles{{
    {"常规", "Regular", false, false},
    {"加粗", "Bold", true, false},
    {"倾斜", "Italic", false, true},
    {"加粗 倾斜", "Bold Italic", true, true},
}};

class FontObject : public Object {
 public:
  // Holds its own copy of the range, used to reach the sheet and to decide whether a change is
  // allowed. A read gives the font of the whole sheet, whatever the range is.
  FontObject(AppPtr app, RangeRef range) : app_(std::move(app)), range_(std::move(range)) {}

  Variant Invoke(const Invocation& call) override {
    static constexpr Member<FontObject> kMembers[] = {
        {"Size", kGet | kPut, &FontObject::Size},
        {"Name", kGet | kPut, &FontObject::Name},
        {"FontStyle", kGet | kPut, &FontObject::FontStyle},
    };
    app_->RequireRunning();
    return DispatchByName<FontObject>(*this, kMembers, call);
  }

 private:
  SheetModel& Model() { return range_.sheet->model; }

  // The font belongs to the whole sheet; other ranges can read it only.
  void Change(const Invocation& call, SheetFont font) {
    // The setters for size, name and style all end here, so this one test guards every change of
    // the font. Without it, setting the font of one cell would change the whole sheet.
    if (range_.kind != RangeKind::WholeSheet) ThrowUnsupported(range_, call.member);
    Model().SetFont(font);
  }

  Variant Size(const Invocation& call) {
    if (call.kind == InvokeKind::PropertyGet) {
      RequireArgCount(call, 0);
      return Model().Font().size;
    }
    // Works on a copy and hands the complete font to SetFont, so the other fields keep their
    // values and a rejected size leaves the model's font untouched.
    SheetFont font = Model().Font();
    font.size = IntegerValue(call);
    Change(call, font);
    return {};
  }

  Variant Name(const Invocation& call) {
    if (call.kind == InvokeKind::PropertyGet) {
      RequireArgCount(call, 0);
      return Model().Font().name;
    }
    SheetFont font = Model().Font();
    // Cleaned before the model sees it, so the length limit on names applies to the cleaned text.
    font.name = CleanText(StringValue(call));
    Change(call, font);
    return {};
  }

  Variant FontStyle(const Invocation& call) {
    if (call.kind == InvokeKind::PropertyGet) {
      RequireArgCount(call, 0);
      const SheetFont& f = Model().Font();
      for (const FontStyleName& s : kFontStyles) {
        // The answer is the Chinese name even when the style was set by its English one: after
        // "Bold", a read gives "加粗".
        if (s.bold == f.bold && s.italic == f.italic) return s.chinese;
      }
      return {};
    }
    const std::string& value = StringValue(call);
    for (const FontStyleName& s : kFontStyles) {
      // The Chinese name must match exactly, while the English one goes through SameMemberName.
      if (value == s.chinese || SameMemberName(value, s.english)) {
        SheetFont font = Model().Font();
        // Both flags are replaced, not added to: "Italic" on a bold font gives italic without
        // bold.
        font.bold = s.bold;
        font.italic = s.italic;
        Change(call, font);
        return {};
      }
    }
    // The raw value is cleaned here because it may hold a zero byte or invalid UTF-8, which would
    // otherwise end up in the message.
    throw base::Exception("无效的字形“" + CleanText(value) + "”", base::ErrorKind::Range);
  }

  AppPtr app_;
  RangeRef range_;
};

// --- Interior -----------------------------------------------------------

class InteriorObject : public Object {
 public:
  InteriorObject(AppPtr app, RangeRef range) : app_(std::move(app)), range_(std::move(range)) {}

  Variant Invoke(const Invocation& call) override {
    static constexpr Member<InteriorObject> kMembers[] = {
        {"ColorIndex", kGet | kPut, &InteriorObject::ColorIndex},
        {"Pattern", kGet | kPut, &InteriorObject::Pattern},
        {"PatternColorIndex", kGet | kPut, &InteriorObject::PatternColorIndex},
    };
    app_->RequireRunning();
    return DispatchByName<InteriorObject>(*this, kMembers, call);
  }

 private:
  // Each handler calls this first, for reads and writes alike. It is the only test that the range
  // is a single cell, and Store relies on it having passed.
  CellFill Current(const Invocation& call) {
    if (range_.kind != RangeKind::Cell) ThrowUnsupported(range_, call.member);
    return range_.sheet->model.FillAt(range_.row, range_.column);
  }
  // Writes all three fields back together, so a handler must start from Current and change only
  // what it means to, or it would reset the rest.
  void Store(const CellFill& fill) {
    range_.sheet->model.SetFill(range_.row, range_.column, fill);
  }
  [[noreturn]] static void ThrowBadValue(const Invocation& call, std::int32_t value) {
    throw base::Exception("无法设置 Interior 的 " + std::string(call.member) + " 属性：值 " +
                              std::to_string(value) + " 无效",
                          base::ErrorKind::Range);
  }

  Variant ColorIndex(const Invocation& call) {
    CellFill fill = Current(call);
    if (call.kind == InvokeKind::PropertyGet) {
      RequireArgCount(call, 0);
      // A fill that does not show reads as "none", whatever colour number is stored.
      return fill.Visible() ? fill.colorIndex : kColorIndexNone;
    }
    std::int32_t value = IntegerValue(call);
    if (value >= 1 && value <= 56) {
      // On a blank cell, setting 6 turns the pattern from none to solid, so the cell shows colour
      // 6 after one call. An existing solid pattern stays.
      fill.colorIndex = static_cast<std::int16_t>(value);
      // A colour on an unfilled cell fills it solid, as in Excel.
      if (fill.pattern == kPatternNone) fill.pattern = kPatternSolid;
    } else if (value == kColorIndexNone || value == kColorIndexAutomatic) {
      // Resets the pattern and the pattern colour as well, so a pattern colour set earlier is
      // lost. The automatic colour also clears the fill instead of being stored.
      fill = CellFill{};
    } else {
      ThrowBadValue(call, value);
    }
    Store(fill);
    return {};
  }

  Variant Pattern(const Invocation& call) {
    CellFill fill = Current(call);
    if (call.kind == InvokeKind::PropertyGet) {
      RequireArgCount(call, 0);
      return fill.Visible() ? kPatternSolid : kPatternNone;
    }
    std::int32_t value = IntegerValue(call);
    if (value == kPatternSolid || value == kPatternAutomatic) {
      // Automatic is stored as solid, so a later read gives 1 and not -4105. A blank cell also
      // gets colour 2 below, while a cell with colour 6 keeps 6.
      fill.pattern = kPatternSolid;
      // A solid pattern without a colour is white, as in Excel.
      if (fill.colorIndex < 1) fill.colorIndex = 2;
    } else if (value == kPatternNone) {
      fill = CellFill{};
    } else {
      ThrowBadValue(call, value);
    }
    Store(fill);
    return {};
  }

  Variant PatternColorIndex(const Invocation& call) {
    CellFill fill = Current(call);
    if (call.kind == InvokeKind::PropertyGet) {
      RequireArgCount(call, 0);
      // Unlike the other two members, this gives the stored value even when the fill does not
      // show.
      return static_cast<std::int32_t>(fill.patternColorIndex);
    }
    std::int32_t value = IntegerValue(call);
    if (value >= 1 && value <= 56) {
      // Leaves colour and pattern alone, so on a blank cell nothing shows yet. The value is kept,
      // and takes part once a colour or a solid pattern is set.
      fill.patternColorIndex = static_cast<std::int16_t>(value);
    } else if (value == kColorIndexAutomatic || value == kColorIndexNone) {
      // Both constants end up as automatic, so after "none" is set a read gives -4105.
      fill.patternColorIndex = kColorIndexAutomatic;
    } else {
      ThrowBadValue(call, value);
    }
    Store(fill);
    return {};
  }

  AppPtr app_;
  RangeRef range_;
};

// --- Range --------------------------------------------------------------

class RangeObject : public Object {
 public:
  RangeObject(AppPtr app, RangeRef range) : app_(std::move(app)), range_(std::move(range)) {}

  // Makes it refer to another range of the same application (see Ranges).
  void Retarget(const std::shared_ptr<SheetState>& sheet, RangeKind kind, std::uint32_t row,
                std::uint32_t column) {
    // In a walk over one sheet the pointer is the same each time, and the test saves the reference
    // counting of an assignment. The application pointer is not touched, so the object must stay
    // within its application.
    if (range_.sheet != sheet) range_.sheet = sheet;
    range_.kind = kind;
    range_.row = row;
    range_.column = column;
  }

  Variant Invoke(const Invocation& call) override {
    static constexpr Member<RangeObject> kMembers[] = {
        {"Value", kGet | kPut, &RangeObject::Value},
        {"Select", kMethod, &RangeObject::Select},
        {"Font", kGet, &RangeObject::Font},
        {"Interior", kGet, &RangeObject::Interior},
        {"ColumnWidth", kPut, &RangeObject::ColumnWidth},
        {"RowHeight", kPut, &RangeObject::RowHeight},
    };
    app_->RequireRunning();
    return DispatchByName<RangeObject>(*this, kMembers, call);
  }

 private:
  SheetModel& Model() { return range_.sheet->model; }

  Variant Value(const Invocation& call) {
    if (range_.kind != RangeKind::Cell) ThrowUnsupported(range_, call.member);
    if (call.kind == InvokeKind::PropertyGet) {
      RequireArgCount(call, 0);
      std::string_view text = Model().TextAt(range_.row, range_.column);
      // A cell never written and a cell set to an empty text look the same to the caller: both
      // give an empty Variant.
      if (text.empty()) return {};
      return text;
    }
    // A reference to the caller's string, not a copy, so a long text is not duplicated before it
    // is known whether it needs cleaning.
    const std::string& value = StringValue(call);
    // Two calls, so that a clean text is handed on as it is and not copied
    // into a temporary first.
    if (value.find('\0') == std::string::npos && base::IsValidUtf8(value)) {
      Model().SetText(range_.row, range_.column, value);
    } else {
      Model().SetText(range_.row, range_.column, CleanText(value));
    }
    return {};
  }

  Variant Select(const Invocation& call) {
    RequireArgCount(call, 0);
    // Without an active workbook there is no sheet to compare with, so that is tested first.
    // Sheets are compared by identity, not by name, since each workbook's sheet starts with the
    // same one.
    if (!app_->active || app_->active->sheet != range_.sheet) {
      throw base::Exception("Range 类的 Select 方法无效：它所在的工作表不是活动工作表",
                            base::ErrorKind::InvalidArgument);
    }
    // Stores a copy. Ranges may later point this object at another cell, and the selection must
    // not move with it.
    app_->selection = range_;
    return {};
  }

  Variant Font(const Invocation& call) {
    RequireArgCount(call, 0);
    // The font object gets a copy of the range for the same reason: it can outlive this object's
    // current target.
    return Variant(std::make_shared<FontObject>(app_, range_));
  }

  Variant Interior(const Invocation& call) {
    RequireArgCount(call, 0);
    // Made for any kind of range; for one that is not a cell, the error comes only when a member
    // of the result is used.
    return Variant(std::make_shared<InteriorObject>(app_, range_));
  }

  Variant ColumnWidth(const Invocation& call) {
    // A cell stands for its whole column here: setting the width on B5 sets column 2 and ignores
    // the row. A row or the whole sheet is refused.
    if (range_.kind != RangeKind::Column && range_.kind != RangeKind::Cell)
      ThrowUnsupported(range_, call.member);
    Model().SetColumnWidth(range_.column, IntegerValue(call));
    return {};
  }

  Variant RowHeight(const Invocation& call) {
    // Likewise a cell stands for its row, so a height set on B5 applies to row 5.
    if (range_.kind != RangeKind::Row && range_.kind != RangeKind::Cell)
      ThrowUnsupported(range_, call.member);
    Model().SetRowHeight(range_.row, IntegerValue(call));
    return {};
  }

  AppPtr app_;
  RangeRef range_;
};

// Hands out the range objects of one application. A caller asks for range
// after range (a cell at a time, a row at a time) and lets each go before it
// asks for the next: the last one is kept and, once nobody else holds it,
// handed out again for the next range instead of a new one. Nobody can tell
// it from a new object, and a walk over a million cells makes no million
// objects.
class Ranges {
 public:
  Variant Make(const AppPtr& app, const std::shared_ptr<SheetState>& sheet, RangeKind kind,
               std::uint32_t row, std::uint32_t column) {
    // A count of 1 means that only last_ refers to the object. If a caller still holds Cells(1, 1)
    // when it asks for Cells(1, 2), the count is at least 2, so a new object is made and the held
    // one stays on its cell. This reasoning needs all use of the objects to stay on one thread.
    if (last_ && last_.use_count() == 1) {
      last_->Retarget(sheet, kind, row, column);
    } else {
      // Replacing last_ gives up only this reference; the earlier range lives on with whoever
      // holds it.
      last_ = std::make_shared<RangeObject>(app, RangeRef{sheet, kind, row, column});
    }
    return Variant(std::shared_ptr<Object>(last_));
  }

 private:
  std::shared_ptr<RangeObject> last_;
};

// --- Worksheet ----------------------------------------------------------

class WorksheetObject : public Object {
 public:
  WorksheetObject(AppPtr app, std::shared_ptr<WorkbookState> book)
      : app_(std::move(app)), book_(std::move(book)) {}

  Variant Invoke(const Invocation& call) override {
    static constexpr Member<WorksheetObject> kMembers[] = {
        {"Cells", kGet, &WorksheetObject::Cells},
        {"Select", kMethod, &WorksheetObject::Select},
    };
    app_->RequireRunning();
    return DispatchByName<WorksheetObject>(*this, kMembers, call);
  }

 private:
  Variant Cells(const Invocation& call) {
    // Two arguments name a cell, row first; anything else must be no arguments at all, which means
    // the whole sheet.
    if (call.args.size() == 2) {
      const std::uint32_t row = Index(call, 0, "行号");
      const std::uint32_t column = Index(call, 1, "列号");
      return ranges_.Make(app_, book_->sheet, RangeKind::Cell, row, column);
    }
    RequireArgCount(call, 0);
    return ranges_.Make(app_, book_->sheet, RangeKind::WholeSheet, 1, 1);
  }

  Variant Select(const Invocation& call) {
    RequireArgCount(call, 0);
    // Selecting the sheet that is already active keeps the current selection; only a switch to
    // another workbook puts it back to A1.
    if (app_->active != book_) {
      app_->active = book_;
      app_->selection = RangeRef{book_->sheet, RangeKind::Cell, 1, 1};
    }
    return {};
  }

  AppPtr app_;
  std::shared_ptr<WorkbookState> book_;
  // Separate from the application's own, so a column or row range and a cell range can each be
  // reused while a caller alternates between them.
  Ranges ranges_;
};

// --- Workbook -----------------------------------------------------------

class WorkbookObject : public Object {
 public:
  WorkbookObject(AppPtr app, std::shared_ptr<WorkbookState> book)
      : app_(std::move(app)), book_(std::move(book)) {}

  Variant Invoke(const Invocation& call) override {
    static constexpr Member<WorkbookObject> kMembers[] = {
        {"Sheets", kGet, &WorkbookObject::Sheets},
        {"SaveAs", kMethod, &WorkbookObject::SaveAs},
    };
    app_->RequireRunning();
    return DispatchByName<WorkbookObject>(*this, kMembers, call);
  }

 private:
  Variant Sheets(const Invocation& call) {
    RequireArgCount(call, 1);
    std::int32_t index = IntegerArg(call, 0);
    if (index != 1) {
      throw base::Exception("下标越界：工作簿只有 1 张工作表，没有第 " +
                                std::to_string(index) + " 张",
                            base::ErrorKind::Range);
    }
    // A new object each time, but all of them work on the same workbook state.
    return Variant(std::make_shared<WorksheetObject>(app_, book_));
  }

  Variant SaveAs(const Invocation& call) {
    RequireArgCount(call, 1);
    const std::string& fileName = StringArg(call, 0);
    // Takes the content from the live model at this moment; the workbook stays in the list and
    // keeps its active state.
    SaveWorkbookFile(book_->sheet->model, book_->sheet->name, fileName);
    return {};
  }

  AppPtr app_;
  std::shared_ptr<WorkbookState> book_;
};

// --- Workbooks ----------------------------------------------------------

class WorkbooksObject : public Object {
 public:
  explicit WorkbooksObject(AppPtr app) : app_(std::move(app)) {}

  Variant Invoke(const Invocation& call) override {
    static constexpr Member<WorkbooksObject> kMembers[] = {
        {"Add", kMethod, &WorkbooksObject::Add},
    };
    app_->RequireRunning();
    return DispatchByName<WorkbooksObject>(*this, kMembers, call);
  }

 private:
  Variant Add(const Invocation& call) {
    RequireArgCount(call, 0, 1);
    // The template argument selects what the new workbook holds; every
    // workbook of this server holds one worksheet.
    if (call.args.size() == 1) IntegerArg(call, 0);
    auto book = std::make_shared<WorkbookState>();
    // The new workbook is stored and made active before the result is considered, so a caller that
    // discards the result can still reach it through ActiveWorkbook.
    app_->workbooks.push_back(book);
    app_->active = book;
    // Has to change together with the active workbook, or the selection would still name a cell of
    // the previous one.
    app_->selection = RangeRef{book->sheet, RangeKind::Cell, 1, 1};
    if (!call.wantResult) return {};
    return Variant(std::make_shared<WorkbookObject>(app_, book));
  }

  AppPtr app_;
};

// --- Application --------------------------------------------------------

class ApplicationObject : public Object {
 public:
  ApplicationObject() : app_(std::make_shared<AppState>()) {}

  Variant Invoke(const Invocation& call) override {
    static constexpr Member<ApplicationObject> kMembers[] = {
        {"Visible", kGet | kPut, &ApplicationObject::Visible},
        {"Workbooks", kGet, &ApplicationObject::Workbooks},
        {"ActiveWorkbook", kGet, &ApplicationObject::ActiveWorkbook},
        {"Selection", kGet, &ApplicationObject::Selection},
        {"Columns", kGet, &ApplicationObject::Columns},
        {"Rows", kGet, &ApplicationObject::Rows},
        {"Quit", kMethod, &ApplicationObject::Quit},
    };
    app_->RequireRunning();
    return DispatchByName<ApplicationObject>(*this, kMembers, call);
  }

 private:
  Variant Visible(const Invocation& call) {
    if (call.kind == InvokeKind::PropertyGet) {
      RequireArgCount(call, 0);
      return app_->visible;
    }
    // There is no window to show; the flag is kept for the caller to read.
    app_->visible = BooleanValue(call);
    return {};
  }

  Variant Workbooks(const Invocation& call) {
    RequireArgCount(call, 0);
    return Variant(std::make_shared<WorkbooksObject>(app_));
  }

  Variant ActiveWorkbook(const Invocation& call) {
    RequireArgCount(call, 0);
    if (!app_->active) return {};  // Nothing
    return Variant(std::make_shared<WorkbookObject>(app_, app_->active));
  }

  Variant Selection(const Invocation& call) {
    RequireArgCount(call, 0);
    // Without an active workbook the selection has no sheet, and a range object built on it would
    // fail at its first use of the model.
    if (!app_->active) return {};
    // A new object with its own copy of the range: selecting something else later does not move
    // what the caller already holds.
    return Variant(std::make_shared<RangeObject>(app_, app_->selection));
  }

  Variant Columns(const Invocation& call) {
    RequireArgCount(call, 1);
    std::uint32_t column = Index(call, 0, "列号");
    // The range is tied to the sheet that is active now and stays on it when another workbook
    // becomes active. The row is only a filler.
    return ranges_.Make(app_, app_->ActiveSheet(), RangeKind::Column, 1, column);
  }

  Variant Rows(const Invocation& call) {
    RequireArgCount(call, 1);
    std::uint32_t row = Index(call, 0, "行号");
    // Here the column is the filler; only the row number counts for this kind.
    return ranges_.Make(app_, app_->ActiveSheet(), RangeKind::Row, row, 1);
  }

  Variant Quit(const Invocation& call) {
    RequireArgCount(call, 0);
    // Unsaved workbooks are dropped without a question: the server has no
    // window to ask in.
    app_->quit = true;
    // The selection holds a sheet too, so it is dropped along with the workbooks. Objects still
    // held by callers keep their sheets in memory until released, though their calls now fail in
    // RequireRunning.
    app_->selection = RangeRef{};
    app_->active.reset();
    app_->workbooks.clear();
    return {};
  }

  AppPtr app_;
  Ranges ranges_;
};

}  // namespace

// Each call makes a separate application with its own workbooks, selection and quit flag, so
// quitting one does not affect another.
std::shared_ptr<Object> CreateSpreadsheetApplication() {
  return std::make_shared<ApplicationObject>();
}

}  // namespace automation

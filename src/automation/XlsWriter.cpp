#include "automation/XlsWriter.h"

#include <algorithm>
#include <map>
#include <vector>

#include "automation/ByteSink.h"
#include "automation/CompoundFile.h"
#include "automation/Palette.h"
#include "automation/SpillFile.h"
#include "automation/StringPool.h"
#include "automation/WorkbookFile.h"
#include "base/Ascii.h"
#include "base/Exception.h"
#include "base/LittleEndian.h"
#include "base/TextCodec.h"

namespace automation {
namespace {

// Record identifiers.
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kInterfaceHdr = 0x00E1;
constexpr std::uint16_t kMms = 0x00C1;
constexpr std::uint16_t kInterfaceEnd = 0x00E2;
constexpr std::uint16_t kWriteAccess = 0x005C;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kDsf = 0x0161;
constexpr std::uint16_t kRrTabId = 0x013D;
constexpr std::uint16_t kFnGroupCount = 0x009C;
constexpr std::uint16_t kWinProtect = 0x0019;
constexpr std::uint16_t kProtect = 0x0012;
constexpr std::uint16_t kPassword = 0x0013;
constexpr std::uint16_t kProt4Rev = 0x01AF;
constexpr std::uint16_t kProt4RevPass = 0x01BC;
constexpr std::uint16_t kBackup = 0x0040;
constexpr std::uint16_t kHideObj = 0x008D;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kDate1904 = 0x0022;
constexpr std::uint16_t kCalcPrecision = 0x000E;
constexpr std::uint16_t kRefreshAll = 0x01B7;
constexpr std::uint16_t kBookBool = 0x00DA;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kUsesElfs = 0x0160;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kCountry = 0x008C;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kWsBool = 0x0081;
constexpr std::uint16_t kDefColWidth = 0x0055;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kWindow2 = 0x023E;

constexpr size_t kMaxRecordData = 8224;
constexpr std::uint16_t kDefaultCellXf = 15;
constexpr std::uint16_t kFirstFillXf = 16;
constexpr std::uint16_t kIcvWindowText = 64;
constexpr std::uint16_t kIcvWindowBackground = 65;
constexpr std::uint32_t kRowsPerBlock = 32;

using Bytes = std::vector<std::uint8_t>;

void Record(ByteSink& out, std::uint16_t id, const Bytes& data) {
  out.U16(id);
  out.U16(static_cast<std::uint16_t>(data.size()));
  out.Write(data.data(), data.size());
}

void Record16(ByteSink& out, std::uint16_t id, std::uint16_t value) {
  out.U16(id);
  out.U16(2);
  out.U16(value);
}

void PutUtf16(Bytes& out, std::string_view utf8) {
  base::ForEachUtf16Unit(utf8, [&](char16_t u) { PutU16(out, static_cast<std::uint16_t>(u)); });
}

// ShortXLUnicodeString: 1-byte count, flags (1 = UTF-16), characters.
void PutShortString(Bytes& out, std::string_view utf8) {
  out.push_back(static_cast<std::uint8_t>(base::Utf16Length(utf8)));
  out.push_back(0x01);
  PutUtf16(out, utf8);
}

Bytes BofData(std::uint16_t type) {
  Bytes d;
  PutU16(d, 0x0600);
  PutU16(d, type);
  PutU16(d, 0x0DBB);
  PutU16(d, 0x07CC);
  PutU32(d, 0);
  PutU32(d, 6);
  return d;
}

// The texts of the shared string table, in order of first use: each text
// once while the table's memory stays within the budget; past it every
// further text that is not yet in the table gets an entry of its own, kept
// in a scratch file, so that a sheet of any size is written in bounded
// memory (a shared string table may hold a text more than once). Index
// asks for the same texts in the same order twice: once to build the table
// (Prepare), once to write the cells.
class SharedStrings {
 public:
  explicit SharedStrings(size_t budget) : budget_(budget) {}

  std::uint32_t Index(std::string_view text) {
    if (building_ && !full_) {
      const std::uint32_t index = pool_.Intern(text);
      full_ = pool_.MemoryUsed() > budget_;
      return index;
    }
    if (const auto found = pool_.Find(text)) return *found;
    if (building_) {
      const auto length = static_cast<std::uint32_t>(text.size());
      extra_.Append(std::string_view(reinterpret_cast<const char*>(&length), sizeof length));
      extra_.Append(text);
      return static_cast<std::uint32_t>(pool_.Size() + extraCount_++);
    }
    return static_cast<std::uint32_t>(pool_.Size() + extraSeen_++);
  }
  // The table is whole: from here on Index finds what it gave before.
  void Built() { building_ = false; }

  std::uint64_t Size() const { return pool_.Size() + extraCount_; }
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (std::uint32_t i = 0; i < pool_.Size(); ++i) fn(pool_.At(i));
    std::string text;
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < extraCount_; ++i) {
      std::uint32_t length = 0;
      extra_.Read(at, reinterpret_cast<char*>(&length), sizeof length);
      text.resize(length);
      extra_.Read(at + sizeof length, text.data(), length);
      at += sizeof length + length;
      fn(std::string_view(text));
    }
  }

 private:
  size_t budget_;
  bool building_ = true, full_ = false;
  StringPool pool_;
  SpillFile extra_;
  std::uint64_t extraCount_ = 0, extraSeen_ = 0;
};

// Everything the records need, worked out once from the model.
struct Prepared {
  explicit Prepared(size_t sharedTextBudget) : sst(sharedTextBudget) {}
  // Per fill of the model: the XF its cells use.
  std::vector<std::uint16_t> fillXf;
  // The visible fills, in XF order from kFirstFillXf: (icvFore, icvBack).
  std::vector<std::pair<std::uint16_t, std::uint16_t>> fillColours;
  SharedStrings sst;
  std::uint32_t textCells = 0;
  // Extent of the cells (0-based, last + 1); all 0 without cells.
  std::uint32_t firstRow = 0, lastRowPlus1 = 0;
  std::uint16_t firstCol = 0, lastColPlus1 = 0;
};

void Prepare(const SheetModel& sheet, Prepared& p) {
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> xfOf;
  for (const CellFill& fill : sheet.Fills()) {
    if (!fill.Visible()) {
      p.fillXf.push_back(kDefaultCellXf);
      continue;
    }
    std::uint16_t fore = static_cast<std::uint16_t>(BiffColorIndex(fill.colorIndex));
    std::uint16_t back = fill.patternColorIndex >= 1
                             ? static_cast<std::uint16_t>(BiffColorIndex(fill.patternColorIndex))
                             : kIcvWindowText;
    auto key = std::make_pair(fore, back);
    auto it = xfOf.find(key);
    if (it == xfOf.end()) {
      it = xfOf.emplace(key, static_cast<std::uint16_t>(kFirstFillXf + p.fillColours.size())).first;
      p.fillColours.push_back(key);
    }
    p.fillXf.push_back(it->second);
  }

  bool any = false;
  std::uint32_t minCol = 0xFFFFFFFF, maxCol = 0;
  SheetModel::RowCursor rows(sheet);
  while (rows.Next()) {
    const SheetModel::RowView& row = rows.Row();
    if (row.cells.empty()) continue;
    if (!any) p.firstRow = row.row - 1;
    any = true;
    p.lastRowPlus1 = row.row;
    minCol = std::min(minCol, row.cells.front().column);
    maxCol = std::max(maxCol, row.cells.back().column);
    for (const SheetModel::CellView& cell : row.cells) {
      if (!cell.hasText) continue;
      ++p.textCells;
      p.sst.Index(cell.text);
    }
  }
  p.sst.Built();
  if (any) {
    p.firstCol = static_cast<std::uint16_t>(minCol - 1);
    p.lastColPlus1 = static_cast<std::uint16_t>(maxCol);
  }
}

// The shared string table, split into CONTINUE records where it outgrows
// one record: a string's header and first character are never split; a
// split inside the characters starts the CONTINUE with a fresh flags byte,
// at a whole UTF-16 unit and never inside a surrogate pair.
class SstWriter {
 public:
  SstWriter(ByteSink& out, std::uint32_t total, std::uint32_t unique) : out_(out) {
    PutU32(record_, total);
    PutU32(record_, unique);
    bucket_ = std::max<std::uint32_t>(unique / 128 + 1, 8);
  }

  void Add(std::string_view utf8) {
    units_.clear();
    base::ForEachUtf16Unit(utf8, [&](char16_t u) { units_.push_back(u); });
    size_t first = units_.empty() ? 0 : (IsHighSurrogate(units_[0]) && units_.size() > 1 ? 4 : 2);
    if (record_.size() + 3 + first > kMaxRecordData) Flush();
    if (count_ % bucket_ == 0) {
      std::uint64_t offsetInRecord = 4 + record_.size();
      extsst_.push_back({static_cast<std::uint32_t>(out_.Position() + offsetInRecord),
                         static_cast<std::uint16_t>(offsetInRecord)});
    }
    ++count_;
    PutU16(record_, static_cast<std::uint16_t>(units_.size()));
    record_.push_back(0x01);
    size_t next = 0;
    while (next < units_.size()) {
      size_t room = (kMaxRecordData - record_.size()) / 2;
      size_t take = std::min(room, units_.size() - next);
      if (take < units_.size() - next && take > 0 && IsHighSurrogate(units_[next + take - 1])) {
        --take;
      }
      for (size_t i = 0; i < take; ++i) PutU16(record_, static_cast<std::uint16_t>(units_[next + i]));
      next += take;
      if (next < units_.size()) {
        Flush();
        record_.push_back(0x01);
      }
    }
  }

  // Writes the last record and the EXTSST index.
  void Finish() {
    Flush();
    Bytes ext;
    PutU16(ext, static_cast<std::uint16_t>(bucket_));
    for (const auto& e : extsst_) {
      PutU32(ext, e.first);
      PutU16(ext, e.second);
      PutU16(ext, 0);
    }
    Record(out_, kExtSst, ext);
  }

 private:
  static bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

  void Flush() {
    Record(out_, first_ ? kSst : kContinue, record_);
    first_ = false;
    record_.clear();
  }

  ByteSink& out_;
  Bytes record_;
  bool first_ = true;
  std::uint32_t bucket_;
  std::uint32_t count_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> extsst_;
  std::u16string units_;
};

Bytes FontData(const SheetFont& font) {
  Bytes d;
  PutU16(d, static_cast<std::uint16_t>(font.size * 20));
  PutU16(d, font.italic ? 0x0002 : 0x0000);
  PutU16(d, 0x7FFF);  // automatic colour
  PutU16(d, font.bold ? 700 : 400);
  PutU16(d, 0);  // escapement
  d.push_back(0);  // underline
  d.push_back(0);  // family
  const bool ascii = base::IsAscii(font.name);
  d.push_back(ascii ? 0 : 134);  // ANSI, or the GB2312 character set for a CJK name
  d.push_back(0);
  PutShortString(d, font.name);
  return d;
}

Bytes XfData(std::uint16_t typeAndParent, std::uint8_t usedFlags, std::uint8_t pattern,
             std::uint16_t fore, std::uint16_t back) {
  Bytes d;
  PutU16(d, 0);  // font 0
  PutU16(d, 0);  // General
  PutU16(d, typeAndParent);
  d.push_back(0x20);  // general alignment, bottom
  d.push_back(0);
  d.push_back(0);
  d.push_back(usedFlags);
  PutU32(d, 0);  // no borders
  PutU32(d, static_cast<std::uint32_t>(pattern) << 26);
  PutU16(d, static_cast<std::uint16_t>(fore | (back << 7)));
  return d;
}

void WriteGlobals(ByteSink& out, const SheetModel& sheet, const std::string& sheetName,
                  const Prepared& p, std::uint32_t sheetOffset) {
  Record(out, kBof, BofData(0x0005));
  Record16(out, kInterfaceHdr, 1200);
  Record16(out, kMms, 0);
  Record(out, kInterfaceEnd, {});
  {
    // The user name as an 8-bit unicode string, padded with blanks to 112
    // bytes (filled in place: growing the vector trips a false -Warray-bounds
    // in GCC 12 at -O3).
    const char kWriter[] = "Varnook";
    Bytes d(112, ' ');
    d[0] = static_cast<std::uint8_t>(sizeof kWriter - 1);
    d[1] = 0;
    d[2] = 0;
    std::copy(kWriter, kWriter + sizeof kWriter - 1, d.begin() + 3);
    Record(out, kWriteAccess, d);
  }
  Record16(out, kCodePage, 1200);
  Record16(out, kDsf, 0);
  Record16(out, kRrTabId, 1);
  Record16(out, kFnGroupCount, 14);
  for (std::uint16_t id : {kWinProtect, kProtect, kPassword, kProt4Rev, kProt4RevPass})
    Record16(out, id, 0);
  Record16(out, kBackup, 0);
  Record16(out, kHideObj, 0);
  {
    Bytes d;
    for (std::uint16_t v : {0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, 0, 0, 1, 600})
      PutU16(d, static_cast<std::uint16_t>(v));
    Record(out, kWindow1, d);
  }
  Record16(out, kDate1904, 0);
  Record16(out, kCalcPrecision, 1);
  Record16(out, kRefreshAll, 0);
  Record16(out, kBookBool, 0);

  // Font indexes 0..3: the sheet font everywhere (every XF uses font 0).
  const Bytes font = FontData(sheet.Font());
  for (int i = 0; i < 4; ++i) Record(out, kFont, font);

  Record(out, kXf, XfData(0xFFF5, 0x00, 0, kIcvWindowText, kIcvWindowBackground));
  for (int i = 1; i < 15; ++i)
    Record(out, kXf, XfData(0xFFF5, 0xF4, 0, kIcvWindowText, kIcvWindowBackground));
  Record(out, kXf, XfData(0x0001, 0x00, 0, kIcvWindowText, kIcvWindowBackground));
  for (const auto& [fore, back] : p.fillColours)
    Record(out, kXf, XfData(0x0001, 0x40, 1, fore, back));
  {
    Bytes d;
    PutU16(d, 0x8000);  // built-in style, XF 0
    d.push_back(0x00);  // Normal
    d.push_back(0xFF);
    Record(out, kStyle, d);
  }
  Record16(out, kUsesElfs, 1);
  {
    Bytes d;
    PutU32(d, sheetOffset);
    d.push_back(0);  // visible
    d.push_back(0);  // worksheet
    PutShortString(d, sheetName);
    Record(out, kBoundSheet, d);
  }
  {
    Bytes d;
    PutU16(d, 1);
    PutU16(d, 1);
    Record(out, kCountry, d);
  }
  SstWriter sst(out, p.textCells, static_cast<std::uint32_t>(p.sst.Size()));
  p.sst.ForEach([&](std::string_view text) { sst.Add(text); });
  sst.Finish();
  Record(out, kEof, {});
}

void WriteRowRecord(ByteSink& out, const SheetModel::RowView& row) {
  std::uint16_t first = 0, lastPlus1 = 0;
  if (!row.cells.empty()) {
    first = static_cast<std::uint16_t>(row.cells.front().column - 1);
    lastPlus1 = static_cast<std::uint16_t>(row.cells.back().column);
  }
  std::uint16_t height = 0x00FF;
  std::uint32_t flags = 0x0100;
  if (row.heightTwips != SheetModel::kDefaultHeight) {
    flags |= 0x0040;  // the height was set, not fitted to the content
    if (row.heightTwips == 0) {
      flags |= 0x0020;  // hidden
    } else {
      height = row.heightTwips;
    }
  }
  out.U16(kRow);
  out.U16(16);
  out.U16(static_cast<std::uint16_t>(row.row - 1));
  out.U16(first);
  out.U16(lastPlus1);
  out.U16(height);
  out.U16(0);
  out.U16(0);
  out.U32(flags);
}

void WriteCells(ByteSink& out, const SheetModel::RowView& row, Prepared& p) {
  const auto r = static_cast<std::uint16_t>(row.row - 1);
  for (const SheetModel::CellView& cell : row.cells) {
    const auto c = static_cast<std::uint16_t>(cell.column - 1);
    const std::uint16_t xf = p.fillXf[cell.fill];
    std::uint8_t rec[14];
    auto put16 = [&](int at, std::uint16_t v) { base::StoreLe16(rec + at, v); };
    if (!cell.hasText) {
      put16(0, kBlank);
      put16(2, 6);
      put16(4, r);
      put16(6, c);
      put16(8, xf);
      out.Write(rec, 10);
    } else {
      const std::uint32_t index = p.sst.Index(cell.text);
      put16(0, kLabelSst);
      put16(2, 10);
      put16(4, r);
      put16(6, c);
      put16(8, xf);
      put16(10, static_cast<std::uint16_t>(index));
      put16(12, static_cast<std::uint16_t>(index >> 16));
      out.Write(rec, 14);
    }
  }
}

// Record bytes gathered in memory.
struct BytesSink : ByteSink {
  void Write(const void* data, size_t size) override {
    const auto* b = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), b, b + size);
  }
  std::uint64_t Position() const override { return bytes.size(); }
  Bytes bytes;
};

void WriteSheet(ByteSink& out, const SheetModel& sheet, Prepared& p) {
  Record(out, kBof, BofData(0x0010));
  Record16(out, kWsBool, 0x04C1);
  Record16(out, kDefColWidth, 8);
  for (const auto& [column, characters] : sheet.ColumnWidths()) {
    Bytes d;
    PutU16(d, static_cast<std::uint16_t>(column - 1));
    PutU16(d, static_cast<std::uint16_t>(column - 1));
    PutU16(d, static_cast<std::uint16_t>(ColumnWidthUnits(characters)));
    PutU16(d, kDefaultCellXf);
    PutU16(d, characters == 0 ? 0x0003 : 0x0002);  // user-set, hidden when 0
    PutU16(d, 0);
    Record(out, kColInfo, d);
  }
  {
    Bytes d;
    PutU32(d, p.firstRow);
    PutU32(d, p.lastRowPlus1);
    PutU16(d, p.firstCol);
    PutU16(d, p.lastColPlus1);
    PutU16(d, 0);
    Record(out, kDimensions, d);
  }
  // Blocks of 32 rows: the block's ROW records, then its cells; the block is
  // gathered in two buffers as the rows come.
  BytesSink rowRecords, cellRecords;
  std::uint32_t block = 0;
  auto flush = [&] {
    if (rowRecords.bytes.empty()) return;
    out.Write(rowRecords.bytes.data(), rowRecords.bytes.size());
    if (!cellRecords.bytes.empty()) out.Write(cellRecords.bytes.data(), cellRecords.bytes.size());
    rowRecords.bytes.clear();
    cellRecords.bytes.clear();
  };
  SheetModel::RowCursor rows(sheet);
  while (rows.Next()) {
    const SheetModel::RowView& row = rows.Row();
    const std::uint32_t rowBlock = (row.row - 1) / kRowsPerBlock;
    if (rowBlock != block) flush();
    block = rowBlock;
    WriteRowRecord(rowRecords, row);
    WriteCells(cellRecords, row, p);
  }
  flush();
  {
    Bytes d;
    PutU16(d, 0x06B6);
    PutU16(d, 0);
    PutU16(d, 0);
    PutU16(d, 64);
    d.resize(18, 0);
    Record(out, kWindow2, d);
  }
  Record(out, kEof, {});
}

}  // namespace

void WriteXls(const SheetModel& sheet, const std::string& sheetName, int fd,
              const std::string& pathForErrors, size_t sharedTextBudget) {
  Prepared prepared(sharedTextBudget);
  Prepare(sheet, prepared);
  // The sheet's offset goes into BOUNDSHEET8 near the start of the globals,
  // whose size depends on every string: size them first.
  CountingSink counter;
  WriteGlobals(counter, sheet, sheetName, prepared, 0);
  if (counter.Position() > 0xFFFFFFFFull) {
    throw base::Exception("工作簿太大，超过了 Excel 97-2003 文件 4 GB 的上限",
                          base::ErrorKind::Range);
  }
  CompoundFileWriter file(fd, pathForErrors);
  WriteGlobals(file.Stream(), sheet, sheetName, prepared,
               static_cast<std::uint32_t>(counter.Position()));
  WriteSheet(file.Stream(), sheet, prepared);
  file.Finish(u"Workbook");
}

}  // namespace automation

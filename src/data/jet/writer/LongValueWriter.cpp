/*
 * Replaces Memo and OLE values in existing rows and inserts rows that carry them, each call as one
 * transaction on the database file. The public functions reduce their arguments to ChangeRef lists
 * and hand them to Replace or Insert. Both open a WriteSession, which rolls back a leftover
 * journal before reading the catalogue, and let PrepareChanges check the columns before anything
 * is stored. Then the values are stored, the row is built around their headers and placed on a
 * page, and the usage maps are stored just before the commit.
 */
#include "data/jet/writer/LongValueWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

#include "base/Exception.h"
#include "data/jet/pages/JetPagesBytes.h"
#include "data/jet/pages/JetPagesCatalog.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/pages/JetPagesLongValue.h"
#include "data/jet/pages/JetPagesRow.h"
#include "data/jet/pages/JetText.h"
#include "data/jet/writer/JetWriterLongValue.h"
#include "data/jet/writer/JetWriterSpace.h"
#include "data/jet/writer/JetWriterTransaction.h"
#include "data/jet/writer/Journal.h"

namespace data::jet {
using namespace writer;
namespace {

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Everything one change needs: the locked file, its journal rolled back, the
// transaction, the catalogue and every table definition.
struct WriteSession {
  // Declared in order of dependence: tx is built on *file, and space on *tx and tables. Members
  // are destroyed in reverse, so none outlives what it was built on.
  std::unique_ptr<JetPageFile> file;
  std::unique_ptr<JetWriterTransaction> tx;
  std::vector<JetTableDef> tables;
  JetCatalogTable entry;
  // Points into `tables`, which must not grow or be reordered once this is set.
  JetTableDef* table = nullptr;
  std::unique_ptr<JetWriterSpace> space;

  // The table by its definition's first page (`tableName` null), or by name
  // (compared as Access compares names).
  WriteSession(const std::string& path, const std::string* tableName, std::uint32_t tdefPage) {
    file = JetPageFile::Open(path, JetPageFile::Mode::Write);
    // Comes before the first read: the catalogue and table definitions may themselves sit on pages
    // an interrupted change left half done.
    RollBackJournal(*file, JournalPathFor(path));
    tx = std::make_unique<JetWriterTransaction>(*file);
    std::vector<JetCatalogTable> catalog = ReadCatalog(*tx);
    bool found = false;
    for (const auto& c : catalog) {
      // Definitions of all catalogued tables are parsed, not just the wanted one, because
      // JetWriterSpace is given the whole set. The loop therefore goes on after a match, and the
      // first match is kept.
      tables.push_back(ParseTableDef(file->Format(), c.tdefPage, [&](std::uint32_t n) { return tx->ReadPage(n); }));
      if (!found && (tableName ? SameJetName(c.name, *tableName) : c.tdefPage == tdefPage)) {
        entry = c;
        found = true;
      }
    }
    if (!found && tableName) {
      throw base::Exception(FormatText("数据库中没有名为“%1”的表", {*tableName}), base::ErrorKind::NotFound);
    }
    if (!found) {
      throw base::Exception(FormatText("数据库中已没有这张表（表定义在第 %1 页），未作任何修改",
                                       {std::to_string(tdefPage)}),
                            base::ErrorKind::NotFound);
    }
    // The pointer is taken only now, as push_back in the loop above may have moved the elements.
    for (auto& t : tables) {
      if (t.page == entry.tdefPage) table = &t;
    }
    space = std::make_unique<JetWriterSpace>(*tx, tables);
  }
};

// Bytes the caller holds, read in place: a value passed as a string is not
// copied on its way to the pages.
class BorrowedBytes final : public base::ByteSource {
 public:
  // Keeps a reference, so the string must outlive this object and anything that reads through it.
  explicit BorrowedBytes(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  void ReadAt(std::uint64_t offset, char* out, size_t n) const override {
    // Written as a subtraction so that a large offset plus n cannot wrap. With 10 bytes, offset 8
    // and n 3, 3 > 2 throws; offset 10 with n 0 is allowed.
    if (offset > bytes_.size() || n > bytes_.size() - offset) ThrowCorrupt("read past the end of a value");
    std::copy_n(bytes_.data() + offset, n, out);
  }

 private:
  const std::string& bytes_;
};

struct ColumnChange {
  const JetColumn* column = nullptr;
  const JetColumnMaps* maps = nullptr;
  // The bytes to store (Memo text already in the column's encoding), the
  // caller's or `own`; null for a database null.
  const base::ByteSource* stored = nullptr;
  // Held by pointer, so moving a ColumnChange into a vector leaves the object where it is and
  // `stored` stays valid.
  std::unique_ptr<const base::ByteSource> own;
};

// A change as the caller holds it; nothing is copied. The column by name
// (`name` set) or by its number in the table definition; the value as a
// source when `source` is set, else as `value`.
struct ChangeRef {
  const std::string* name;
  std::uint16_t number;
  const std::optional<std::string>* value;
  const base::ByteSource* source = nullptr;
};

std::vector<ChangeRef> Refs(const std::vector<LongValueChange>& changes) {
  std::vector<ChangeRef> out;
  // Takes addresses inside the caller's vector, so that vector must stay alive and unchanged while
  // the refs are in use. The 0 is a filler, as a set name takes precedence over the number.
  for (const auto& c : changes) out.push_back({&c.column, 0, &c.value});
  return out;
}

std::vector<ChangeRef> Refs(const std::vector<LongValueColumnChange>& changes) {
  std::vector<ChangeRef> out;
  for (const auto& c : changes) out.push_back({nullptr, c.column, &c.value, c.source.get()});
  return out;
}

// What a column stores for a value: OLE bytes as they are, read from the
// caller's source or string in place; Memo text converted whole to the
// column's encoding.
void SetStoredBytes(const JetFormat& format, const ChangeRef& ref, ColumnChange& c) {
  // Leaves `stored` null, which Replace and Insert treat as a database null. An empty string is
  // different: it is a value, and gets a source of size 0.
  if (!ref.source && !*ref.value) return;
  if (c.column->type == kColumnMemo) {
    // A column without a code page of its own uses the one of the database.
    const std::uint16_t codePage = c.column->codePage != 0 ? c.column->codePage : format.codePage;
    std::string encoded = ref.source ? EncodeJetMemo(format.jet3, codePage, base::ReadAllBytes(*ref.source))
                                     : EncodeJetMemo(format.jet3, codePage, **ref.value);
    c.own = std::make_unique<base::StringByteSource>(std::move(encoded));
  } else if (!ref.source) {
    c.own = std::make_unique<BorrowedBytes>(**ref.value);
  }
  // `own` is empty here only for OLE bytes that came as a source, which is then used directly.
  c.stored = c.own ? c.own.get() : ref.source;
}

// The values stay the caller's: they must outlive the result.
std::vector<ColumnChange> PrepareChanges(const JetFormat& format, const JetTableDef& table,
                                         const std::vector<ChangeRef>& changes) {
  // Works from the table definition alone and writes nothing, so a throw from here leaves the
  // database as it was. CheckLongValuesWritable uses it for just that.
  std::vector<ColumnChange> out;
  std::set<std::uint16_t> seen;
  for (const auto& ref : changes) {
    // Both lookups give null when there is no such column; the two checks below differ only in
    // whether the message can quote a name or a number.
    const JetColumn* col = ref.name ? table.FindColumn(*ref.name) : table.ColumnNumbered(ref.number);
    if (!col && ref.name) {
      throw base::Exception(FormatText("表中没有名为“%1”的列", {*ref.name}), base::ErrorKind::NotFound);
    }
    if (!col) {
      throw base::Exception(FormatText("表中已没有第 %1 号列，未作任何修改", {std::to_string(ref.number)}),
                            base::ErrorKind::NotFound);
    }
    const std::string& name = col->name;
    if (!col->IsLongValue()) {
      throw base::Exception(FormatText("列“%1”不是备注或 OLE 对象类型，无法这样写入", {name}),
                            base::ErrorKind::InvalidArgument);
    }
    if (table.IsIndexed(col->number)) {
      ThrowRefused(FormatText("列“%1”属于索引，无法写入（索引不能同时更新）", {name}));
    }
    // Keyed by the resolved number, so two names that lead to the same column count as a repeat.
    // Storing twice would leave the first value's chain without a row pointing at it.
    if (!seen.insert(col->number).second) {
      throw base::Exception(FormatText("列“%1”在一次修改中出现了两次", {name}), base::ErrorKind::InvalidArgument);
    }
    ColumnChange c;
    c.column = col;
    c.maps = table.MapsFor(col->number);
    if (!c.maps) ThrowCorrupt("column " + col->name + " has no usage maps");
    SetStoredBytes(format, ref, c);
    out.push_back(std::move(c));
  }
  return out;
}

// The row as the change found it.
struct LocatedRow {
  JetRowAddress listed;          // where the caller's locator points after following nothing
  JetRowAddress data;            // where the row's bytes are
  bool moved = false;            // the bytes are a moved row (0x8000)
  std::optional<JetRowAddress> lookup;  // the lookup row pointing at a moved row, when known
  std::string bytes;
};

[[noreturn]] void NoSuchRow(JetRowAddress a) {
  throw base::Exception(FormatText("找不到要修改的记录（第 %1 页第 %2 行），未作任何修改",
                                   {std::to_string(a.page), std::to_string(a.row)}),
                        base::ErrorKind::NotFound);
}

LocatedRow LocateRow(WriteSession& s, JetRowAddress address) {
  const JetFormat& f = s.file->Format();
  UsageMap& owned = s.space->Map(s.table->ownedMap, UsageMap::Role::Owned);
  // The row number must fit the one-byte slot it is cast to below, and the page must lie in the
  // file and belong to the table. The tests stand in this order so that a page number past the end
  // is never read.
  if (address.row > 0xFF || address.page >= s.tx->PageCount() || !owned.Contains(address.page)) NoSuchRow(address);
  JetDataPage page = JetDataPage::Parse(f, s.tx->ReadPage(address.page), address.page);
  // The page's own header must name this table too, not just the usage map.
  if (page.Owner() != s.table->page || !page.HasRow(address.row)) NoSuchRow(address);
  const JetDataRow& row = page.Row(address.row);
  if (row.IsDeleted()) NoSuchRow(address);
  LocatedRow out;
  out.listed = {address.page, static_cast<std::uint8_t>(address.row)};
  out.data = out.listed;
  // Three cases follow. A lookup row holds a pointer, and the bytes come from the row it points
  // at. A moved row addressed directly has its bytes here, but its lookup row is unknown and
  // `lookup` stays empty. A plain row is simply itself.
  if (row.IsLookup()) {
    const std::optional<JetRowAddress> target = MovedRowPointer(row.bytes);
    if (!target) ThrowCorrupt("lookup row too short");
    // A bad address from the caller is reported as a missing row, but a bad pointer stored in the
    // file means the file is corrupt.
    if (target->page >= s.tx->PageCount() || !owned.Contains(target->page)) ThrowCorrupt("lookup row points outside the table");
    const std::string image = s.tx->ReadPage(target->page);
    const JetPageLayout layout = ReadPageLayout(f, image, target->page);
    if (const char* fault = MovedRowFault(layout, s.table->page, target->row)) ThrowCorrupt(std::string("lookup row ") + fault);
    out.lookup = out.listed;
    out.data = *target;
    out.moved = true;
    // Copied out, because `image` ends with this block.
    out.bytes = image.substr(layout.rows[target->row].start, layout.rows[target->row].length);
  } else {
    out.moved = row.IsOverflow();
    out.bytes = row.bytes;
  }
  return out;
}

// The lookup row that points at a moved row, found by walking the table.
JetRowAddress FindLookupRow(WriteSession& s, JetRowAddress movedRow) {
  std::optional<JetRowAddress> found;
  // A row listed at an address other than that of its data is reached through a lookup row. This
  // walks the whole table, so callers do it only when LocateRow did not already learn the lookup
  // address.
  ForEachTableRow(*s.tx, *s.table, [&](const JetTableRow& r) {
    if (r.dataAddress == movedRow && !(r.address == movedRow)) found = r.address;
  });
  if (!found) ThrowCorrupt("no lookup row points at the moved row");
  return *found;
}

// Puts the rebuilt row in place: in its slot when it fits on its page, else
// as a moved row on another page of the table with a lookup row left behind.
// Returns the row's home slot: where a table scan lists it (the row itself,
// or the lookup row pointing at its moved copy).
JetRowAddress PutRow(WriteSession& s, const LocatedRow& at, std::string newRow) {
  const JetFormat& f = s.file->Format();
  JetDataPage page = JetDataPage::Parse(f, s.tx->ReadPage(at.data.page), at.data.page);
  const JetDataRow& current = page.Row(at.data.row);
  const std::uint16_t flags = current.flags;
  // The first test handles a row that shrinks or keeps its size, so the subtraction in the second
  // cannot wrap. A 100-byte row growing to 130 stays if the page has 30 bytes free.
  if (newRow.size() <= current.bytes.size() || newRow.size() - current.bytes.size() <= page.FreeSpace()) {
    // The old flags are kept, so a moved copy rewritten in place is still marked as moved.
    page.ReplaceRow(at.data.row, std::move(newRow), flags);
    s.tx->WritePage(at.data.page, page.Serialize());
    if (!at.moved) return {at.data.page, at.data.row};
    // The caller gets the lookup row's address, since that is where a scan lists the row; the
    // address of the moved copy would be lost at the next move.
    const JetRowAddress home = at.lookup ? *at.lookup : FindLookupRow(s, at.data);
    return {home.page, home.row};
  }
  UsageMap& owned = s.space->Map(s.table->ownedMap, UsageMap::Role::Owned);
  // A stored value of 0 means the table has no free-space map; the pointer is then null and the
  // marking below is skipped.
  UsageMap* freeMap = s.table->freeMap.Stored() != 0 ? &s.space->Map(s.table->freeMap, UsageMap::Role::FreeSpace) : nullptr;
  // Placed first, because its new address is needed for the pointer that the lookup row will hold.
  const JetRowAddress target =
      PlaceRow(*s.tx, *s.space, owned, freeMap, s.table->page, std::move(newRow), kRowOverflow, {at.data.page});
  std::string pointer(4, '\0');
  Put32(pointer, 0, target.Stored());
  if (!at.moved) {
    // The row stays listed where it was, now pointing at its new place.
    page = JetDataPage::Parse(f, s.tx->ReadPage(at.data.page), at.data.page);
    // Only the first four bytes change and the rest of the old row stays as padding. For a row of
    // four bytes or more the stub is as long as before, so it needs no extra room on a page
    // already too full.
    std::string stub = page.Row(at.data.row).bytes;
    stub.replace(0, 4, pointer);
    page.ReplaceRow(at.data.row, std::move(stub), kRowLookup);
    s.tx->WritePage(at.data.page, page.Serialize());
    return {at.data.page, at.data.row};
  }
  {
    // The existing lookup row is pointed at the new copy. Turning the old copy into another lookup
    // row would make a chain of two hops, while LocateRow follows one.
    const JetRowAddress lookup = at.lookup ? *at.lookup : FindLookupRow(s, at.data);
    JetDataPage lp = JetDataPage::Parse(f, s.tx->ReadPage(lookup.page), lookup.page);
    std::string stub = lp.Row(lookup.row).bytes;
    stub.replace(0, 4, pointer);
    lp.ReplaceRow(lookup.row, std::move(stub), kRowLookup);
    s.tx->WritePage(lookup.page, lp.Serialize());
    // The old moved copy goes, the way a deleted row goes.
    page = JetDataPage::Parse(f, s.tx->ReadPage(at.data.page), at.data.page);
    // The page was parsed again just above because the lookup row may sit on the same page;
    // writing from the earlier parse would undo the new pointer.
    page.DeleteRow(at.data.row);
    // The deleted copy leaves room, so the page is offered for new rows again.
    if (freeMap) freeMap->Set(at.data.page, true);
    s.tx->WriteReleasePage(at.data.page, page.Serialize());
    return {lookup.page, lookup.row};
  }
}

// Makes sure the row has the column's null bit and variable slot.
void WidenRowFor(const JetTableDef& table, JetRowParts& parts, const JetColumn& column) {
  // A row written before the column was added knows fewer columns. With columnCount 5 and column
  // 9, the count becomes 10 and the null mask grows from one byte to two. The new bits are zero,
  // the same start Insert gives a fresh row.
  if (column.number >= parts.columnCount) {
    for (const auto& c : table.columns) {
      // Giving the row a higher count would claim fixed columns whose bytes its fixed area lacks.
      // Booleans are exempt because their value is the null bit itself.
      if (c.IsFixed() && c.number >= parts.columnCount && c.number <= column.number && c.type != kColumnBoolean) {
        ThrowUnsupported("此记录早于表中后来添加的列，暂不支持改写", "row lacks fixed columns added later");
      }
    }
    parts.columnCount = static_cast<std::uint16_t>(column.number + 1);
    parts.nullMask.resize((parts.columnCount + 7u) / 8u, '\0');
  }
  while (parts.varSlots.size() <= column.varIndex) parts.varSlots.emplace_back();
}

// Stores a column's default in a new row when it is a plain literal this
// writer can evaluate: a number for the numeric types, Yes/No for Boolean, a
// quoted string for Text. Returns false for anything else (an expression,
// a function such as Now()).
bool ApplyDefault(const JetFormat& f, const JetColumn& c, std::string text, JetRowParts& parts) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '=')) text.erase(text.begin());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Nothing but blanks and equals signs is no default this can evaluate. Insert treats a false
  // result as a reason to refuse the whole row, so false never means a default was quietly
  // dropped.
  if (text.empty()) return false;
  auto lower = text;
  // Only ASCII letters are folded, which is enough for the keywords compared below and does not
  // depend on the locale.
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (c.type == kColumnBoolean) {
    if (lower == "yes" || lower == "true" || lower == "-1" || lower == "on") {
      parts.SetNull(c.number, false);
      return true;
    }
    // "No" needs no change, as the bit is already clear in the zeroed mask Insert passes in. The
    // result tells only whether the text was understood.
    return lower == "no" || lower == "false" || lower == "0" || lower == "off";
  }
  if (c.type == kColumnText) {
    // The length test keeps a lone quote from serving as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    std::string inner = text.substr(1, text.size() - 2);
    // An inner quote means an escape or a joined expression, such as "a""b" or "a" & "b", which is
    // not evaluated here.
    if (inner.find('"') != std::string::npos) return false;
    std::string stored;
    try {
      stored = EncodeJetMemo(f.jet3, c.codePage != 0 ? c.codePage : f.codePage, inner);
    } catch (const base::Exception&) {
      return false;
    }
    // The limit applies to the encoded bytes, not to the characters of the text.
    if (stored.size() > c.length || c.varIndex >= parts.varSlots.size()) return false;
    parts.varSlots[c.varIndex] = std::move(stored);
    parts.SetNull(c.number, false);
    return true;
  }
  // Keeps the replace below inside the fixed area; the sum is made in size_t so it cannot wrap.
  if (!c.IsFixed() || static_cast<size_t>(c.fixedOffset) + c.length > parts.fixed.size()) return false;
  size_t used = 0;
  std::string bytes;
  try {
    if (c.type == 0x02 || c.type == 0x03 || c.type == 0x04) {  // Byte, Integer, Long
      const long long v = std::stoll(text, &used, 10);
      // `used` is how far the number reached. "12abc" stops at 2 of 5 characters and "1.5" at 1 of
      // 3, so both are refused rather than cut down to a whole number.
      if (used != text.size()) return false;
      const long long lo = c.type == 0x02 ? 0 : c.type == 0x03 ? -32768 : -2147483648LL;
      const long long hi = c.type == 0x02 ? 255 : c.type == 0x03 ? 32767 : 2147483647LL;
      if (v < lo || v > hi) return false;
      bytes.assign(c.length, '\0');
      // Lowest byte first: 300 in an Integer column becomes 2C 01. The cast to unsigned carries
      // negatives over in two's complement, so -2 becomes FE FF.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((static_cast<unsigned long long>(v) >> (8 * i)) & 0xFF);
    } else if (c.type == 0x06 || c.type == 0x07) {  // Single, Double
      const double v = std::stod(text, &used);
      if (used != text.size()) return false;
      if (c.type == 0x06) {
        const float fv = static_cast<float>(v);
        bytes.assign(sizeof fv, '\0');
        __builtin_memcpy(bytes.data(), &fv, sizeof fv);
      } else {
        bytes.assign(sizeof v, '\0');
        __builtin_memcpy(bytes.data(), &v, sizeof v);
      }
    } else {
      return false;
    }
  } catch (const std::exception&) {
    // stoll and stod throw on text that is not a number or is out of range; that counts as a
    // default that cannot be evaluated.
    return false;
  }
  // A replacement of another length would shift the fixed columns behind it.
  if (bytes.size() != c.length) return false;
  parts.fixed.replace(c.fixedOffset, c.length, bytes);
  parts.SetNull(c.number, false);
  return true;
}

void RecoverLocked(JetPageFile& file) { RollBackJournal(file, JournalPathFor(file.Path())); }

}  // namespace

std::string JournalPathFor(const std::string& path) { return path + ".varnook-journal"; }

void RecoverJournalIfPresent(const std::string& path) {
  // Without a journal the database is not opened for writing at all. If the journal vanishes after
  // this test, RollBackJournal finds none and returns false.
  if (!FileExists(JournalPathFor(path))) return;
  std::unique_ptr<JetPageFile> file;
  try {
    file = JetPageFile::Open(path, JetPageFile::Mode::Write);
  } catch (const base::Exception& e) {
    // The caller may only have wanted to read, so the message says why write access was needed.
    // Refused stays Refused; other kinds become IO.
    throw base::Exception(
        FormatText("数据库 %1 有一次未完成的修改需要回滚，但现在无法回滚：%2", {path, e.Message()}),
        e.Kind() == base::ErrorKind::Refused ? base::ErrorKind::Refused : base::ErrorKind::IO, e.Detail());
  }
  RecoverLocked(*file);
}

namespace {

JetRowAddress Replace(const std::string& path, const std::string* tableName, std::uint32_t tdefPage,
                      JetRowAddress address, const std::vector<ChangeRef>& changes) {
  WriteSession s(path, tableName, tdefPage);
  const JetFormat& f = s.file->Format();
  const std::vector<ColumnChange> prepared = PrepareChanges(f, *s.table, changes);
  LocatedRow at = LocateRow(s, address);
  // Tested after LocateRow, so even an empty change list reports a row that does not exist. The
  // session ends without a commit.
  if (prepared.empty()) return address;
  const JetRowView stored = CrackRow(f, at.bytes);
  JetRowParts parts(stored);
  const size_t oldLength = at.bytes.size();

  // Old values first: their chains are walked (and checked) before anything
  // moves, their bytes not read.
  std::vector<JetLongValue> oldValues;
  // Starts with the row's own page and gains the pages of the old chains, so that the new values
  // are not put where the row may need to grow or where old pieces are about to be deleted.
  AvoidPages avoid{at.data.page};
  for (const auto& c : prepared) {
    JetLongValue old;
    auto slot = ColumnBytes(stored, *c.column);
    if (slot) {
      old = ReadLongValue(*s.tx, *slot, false);
      for (const auto& u : old.pages) avoid.push_back(u.page);
    }
    // Pushed for null columns too, so that oldValues[i] always belongs to prepared[i].
    oldValues.push_back(std::move(old));
  }
  // Several pieces of the old values may lie on one page, so duplicates are dropped.
  std::sort(avoid.begin(), avoid.end());
  avoid.erase(std::unique(avoid.begin(), avoid.end()), avoid.end());
  for (const ColumnChange& c : prepared) {
    if (c.stored) {
      // The long value goes to pages of its own where needed; what comes back is the header, which
      // is all the row keeps in the column's variable slot.
      std::string header = StoreLongValue(*s.tx, *s.space, *c.maps, *c.stored, avoid);
      WidenRowFor(*s.table, parts, *c.column);
      parts.varSlots[c.column->varIndex] = std::move(header);
      parts.SetNull(c.column->number, false);
    } else if (c.column->number < parts.columnCount) {
      // A row can know the column and still have too few variable slots, hence the test. A row too
      // old to know the column at all skips this branch, as the value is already absent.
      if (c.column->varIndex < parts.varSlots.size()) parts.varSlots[c.column->varIndex].clear();
      parts.SetNull(c.column->number, true);
    }
  }
  // Old values are deleted only after the new ones are stored, using the chains collected while
  // the row was still unchanged.
  for (size_t i = 0; i < prepared.size(); ++i) DeleteLongValue(*s.tx, *s.space, *prepared[i].maps, oldValues[i]);

  JetRowAddress result = PutRow(s, at, BuildRow(f, parts, oldLength));
  // Comes after PutRow, which can still change the maps, and before Commit, so pages and maps take
  // effect together.
  s.space->StoreMaps();
  s.tx->Commit();
  // May differ from `address`: a caller who named a moved copy directly gets the lookup row that
  // leads to it.
  return result;
}

JetRowAddress Insert(const std::string& path, const std::string* name, std::uint32_t tdefPage,
                     const std::vector<ChangeRef>& values) {
  WriteSession s(path, name, tdefPage);
  const JetFormat& f = s.file->Format();
  const JetTableDef& t = *s.table;
  const std::string& tableName = s.entry.name;
  // Refusals come first, before a value is stored or a page is changed.
  if (t.realIndexCount > 0 || t.logicalIndexCount > 0) {
    ThrowRefused(FormatText("表“%1”有索引，无法在此插入新记录（索引不能同时更新）", {tableName}));
  }
  for (const auto& c : t.columns) {
    if (c.IsAutoNumber()) {
      ThrowRefused(FormatText("表“%1”有自动编号列“%2”，无法在此插入新记录", {tableName, c.name}));
    }
  }
  const std::vector<ColumnChange> prepared = PrepareChanges(f, t, values);
  // Defaults and required columns live in the table's properties.
  JetTableProperties props;
  if (s.entry.lvPropSlot && !s.entry.lvPropSlot->empty()) {
    // Unlike in Replace, the bytes themselves are wanted here, hence true. A table without a
    // property slot leaves `props` empty, so no column has a default or is required.
    props = ParseTableProperties(f, ReadLongValue(*s.tx, *s.entry.lvPropSlot, true).bytes);
  }
  JetRowParts parts;
  // The new row is sized for the full definition, so WidenRowFor normally has nothing to add. For
  // 10 columns the null mask takes (10 + 7) / 8 = 2 bytes.
  parts.columnCount = t.maxColumns;
  parts.fixed.assign(t.FixedAreaSize(), '\0');
  parts.varSlots.assign(t.varColumns, std::string());
  parts.nullMask.assign((parts.columnCount + 7u) / 8u, '\0');
  for (const auto& c : t.columns) {
    // Comparing addresses works because prepared columns point into the same table definition. A
    // column passed with a null value counts as given, so its default is not filled in.
    bool given = std::any_of(prepared.begin(), prepared.end(), [&](const auto& p) { return p.column == &c; });
    if (given) continue;
    const auto* list = props.ForColumn(c.name);
    if (!list) continue;
    bool required = false;
    std::optional<std::string> defaultText;
    for (const auto& p : *list) {
      if (SameJetName(p.name, "Required") && !p.value.empty() && p.value[0] != 0) required = true;
      if (SameJetName(p.name, "DefaultValue") && !p.value.empty()) defaultText = DecodeJetText(f.jet3, f.codePage, p.value);
    }
    // A default takes precedence over Required, since it supplies the value. One that cannot be
    // evaluated refuses the insert instead of storing a row without it.
    if (defaultText) {
      if (!ApplyDefault(f, c, *defaultText, parts)) {
        ThrowRefused(FormatText("列“%1”的默认值“%2”无法在此计算，不能插入新记录", {c.name, *defaultText}));
      }
    } else if (required) {
      ThrowRefused(FormatText("列“%1”为必填且没有默认值，无法插入新记录", {c.name}));
    }
  }
  for (const auto& c : prepared) {
    // A null needs no work: the slot is empty and the mask bit already zero.
    if (!c.stored) continue;
    WidenRowFor(t, parts, *c.column);
    // No pages to avoid, as the row has no page yet and there are no old values.
    parts.varSlots[c.column->varIndex] = StoreLongValue(*s.tx, *s.space, *c.maps, *c.stored, {});
    parts.SetNull(c.column->number, false);
  }
  std::string row = BuildRow(f, parts);
  UsageMap& owned = s.space->Map(t.ownedMap, UsageMap::Role::Owned);
  UsageMap* freeMap = t.freeMap.Stored() != 0 ? &s.space->Map(t.freeMap, UsageMap::Role::FreeSpace) : nullptr;
  // Flags 0: an ordinary row, listed at the place it is put, so its address can be returned as it
  // is.
  const JetRowAddress at = PlaceRow(*s.tx, *s.space, owned, freeMap, t.page, std::move(row), 0, {});
  std::string tdef = s.tx->ReadPage(t.page);
  // Patches the count inside the definition page; `t` keeps the old number, which does no harm
  // because the session ends with this call.
  Put32(tdef, t.rowCountPos, t.rowCount + 1);
  s.tx->WritePage(t.page, std::move(tdef));
  s.space->StoreMaps();
  s.tx->Commit();
  return {at.page, at.row};
}

}  // namespace

JetRowAddress ReplaceLongValues(const std::string& path, std::uint32_t tdefPage, JetRowAddress row,
                                const std::vector<LongValueColumnChange>& changes) {
  // A null name makes WriteSession select by definition page.
  return Replace(path, nullptr, tdefPage, row, Refs(changes));
}

JetRowAddress InsertRowWithLongValues(const std::string& path, std::uint32_t tdefPage,
                                      const std::vector<LongValueColumnChange>& values) {
  return Insert(path, nullptr, tdefPage, Refs(values));
}

void CheckLongValuesWritable(const std::string& path, std::uint32_t tdefPage,
                             const std::vector<std::uint16_t>& columns) {
  // A full write session, so it needs write access and rolls back a leftover journal, but nothing
  // is stored or committed.
  WriteSession s(path, nullptr, tdefPage);
  // One empty value serves all refs, which keep its address; it must live until PrepareChanges
  // returns. Null is enough, because the column checks do not look at the value.
  const std::optional<std::string> none;
  std::vector<ChangeRef> refs;
  for (std::uint16_t c : columns) refs.push_back({nullptr, c, &none});
  PrepareChanges(s.file->Format(), *s.table, refs);
}

JetRowAddress ReplaceLongValues(const std::string& path, const std::string& table, JetRowAddress row,
                                const std::vector<LongValueChange>& changes) {
  // With a name given, the page number 0 is not looked at.
  return Replace(path, &table, 0, row, Refs(changes));
}

JetRowAddress ReplaceLongValue(const std::string& path, const std::string& table, JetRowAddress row,
                               const std::string& column, const std::optional<std::string>& value) {
  // The list holds addresses of the parameters, which last until Replace returns.
  return Replace(path, &table, 0, row, {ChangeRef{&column, 0, &value}});
}

JetRowAddress InsertRowWithLongValues(const std::string& path, const std::string& table,
                                      const std::vector<LongValueChange>& values) {
  return Insert(path, &table, 0, Refs(values));
}

}  // namespace data::jet

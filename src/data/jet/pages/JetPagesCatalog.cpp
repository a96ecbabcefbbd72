/*
 * Walks a table's rows through its owned-pages map, builds the list of tables from MSysObjects on
 * top of that walk, and parses the property blobs that belong to them. ReadCatalog hands out each
 * table's raw LvProp column bytes; ParseTableProperties needs the blob itself, and ForColumn then
 * searches the result. Damaged structures end in a Corrupt exception instead of a partial result.
 */
#include "data/jet/pages/JetPagesCatalog.h"

#include <algorithm>

#include "base/Exception.h"
#include "data/jet/pages/JetPagesBytes.h"
#include "data/jet/pages/JetPagesLongValue.h"
#include "data/jet/pages/JetPagesRow.h"
#include "data/jet/pages/JetPagesScan.h"
#include "data/jet/pages/JetText.h"
#include "data/jet/pages/UsageMap.h"

namespace data::jet {
namespace {

// The pages of a JetPageSource for the one table scan.
class SourceScan : public JetScanSource {
 public:
  explicit SourceScan(JetPageSource& pages) : pages_(pages) {}
  std::uint32_t PageCount() const override { return pages_.PageCount(); }
  // The returned view points into the slot, so the next Read into the same buffer invalidates it.
  // The other buffer keeps its image and layout.
  std::string_view Read(Buffer buffer, std::uint32_t page) override {
    Slot& s = slots_[buffer];
    s.image = pages_.ReadPage(page);
    s.page = page;
    // Without this reset, Layout would return the row offsets of the page previously held in this
    // slot.
    s.laidOut = false;
    return s.image;
  }
  const JetPageLayout& Layout(Buffer buffer) override {
    Slot& s = slots_[buffer];
    if (!s.laidOut) ReadPageLayout(pages_.Format(), s.image, s.page, s.layout);
    // Set after the parse, so a layout that throws is not taken for a finished one.
    s.laidOut = true;
    return s.layout;
  }
  [[noreturn]] void Corrupt(const std::string& detail) override { ThrowCorrupt(detail); }

 private:
  struct Slot {
    std::string image;
    std::uint32_t page = 0;
    JetPageLayout layout;
    bool laidOut = false;
  };
  JetPageSource& pages_;
  Slot slots_[2];
};

}  // namespace

// One JetTableRow is reused for the whole scan, so `visit` must copy whatever it keeps beyond its
// own call. The home address and the address where the bytes lie are passed on separately.
void ForEachTableRow(JetPageSource& pages, const JetTableDef& table,
                     const std::function<void(const JetTableRow&)>& visit) {
  UsageMap owned = UsageMap::Read(pages, table.ownedMap, UsageMap::Role::Owned, pages.PageCount());
  SourceScan source(pages);
  JetTableRow out;
  ScanTableRows(source, table.page, owned.Pages(), [&](JetRowAddress home, JetRowAddress data, std::string_view bytes) {
    out.address = home;
    out.dataAddress = data;
    out.bytes.assign(bytes);
    visit(out);
  });
}

std::vector<JetCatalogTable> ReadCatalog(JetPageSource& pages) {
  const JetFormat& f = pages.Format();
  JetTableDef cat = ParseTableDef(f, kCatalogTdefPage, [&](std::uint32_t n) { return pages.ReadPage(n); });
  const JetColumn* id = cat.FindColumn("Id");
  const JetColumn* name = cat.FindColumn("Name");
  const JetColumn* type = cat.FindColumn("Type");
  const JetColumn* flags = cat.FindColumn("Flags");
  const JetColumn* lvProp = cat.FindColumn("LvProp");
  // Flags and LvProp may be missing; entries then keep their default values for them.
  if (!id || !name || !type) ThrowCorrupt("MSysObjects lacks Id, Name or Type");
  std::vector<JetCatalogTable> out;
  ForEachTableRow(pages, cat, [&](const JetTableRow& row) {
    const JetRowView parts = CrackRow(f, row.bytes);
    auto t = ColumnBytes(parts, *type);
    // Compared as a signed 16-bit number: stored bytes 01 80 read as 0x8001, which is -32767 here
    // and not 32769.
    if (!t || t->size() < 2 || static_cast<std::int16_t>(Get16(*t, 0)) != kCatalogTypeTable) return;
    auto i = ColumnBytes(parts, *id);
    auto n = ColumnBytes(parts, *name);
    if (!i || i->size() < 4 || !n) return;
    JetCatalogTable e;
    e.name = DecodeJetText(f.jet3, f.codePage, *n);
    // The low 24 bits of Id are the table definition's page: 0x01000005 gives page 5.
    e.tdefPage = Get32(*i, 0) & 0x00FFFFFF;
    if (flags) {
      auto fl = ColumnBytes(parts, *flags);
      if (fl && fl->size() >= 4) e.flags = Get32(*fl, 0);
    }
    if (lvProp) {
      // Copied because the row buffer is overwritten by the next row.
      if (auto slot = ColumnBytes(parts, *lvProp)) e.lvPropSlot = std::string(*slot);
    }
    e.catalogRow = row.address;
    e.dataRow = row.dataAddress;
    out.push_back(std::move(e));
  });
  // Every catalogue lists itself among its system tables; one that does not
  // has lost rows, and what it still lists is not the whole database.
  if (std::none_of(out.begin(), out.end(), [](const JetCatalogTable& t) { return t.tdefPage == kCatalogTdefPage; })) {
    ThrowCorrupt("the catalogue (MSysObjects) does not list itself: its system objects are lost");
  }
  return out;
}

// Reads the whole catalogue on each call, so for several lookups call ReadCatalog once. A damaged
// catalogue throws Corrupt before NotFound can arise.
JetCatalogTable FindCatalogTable(JetPageSource& pages, const std::string& name) {
  for (auto& t : ReadCatalog(pages)) {
    if (SameJetName(t.name, name)) return t;
  }
  throw base::Exception(FormatText("数据库中没有名为“%1”的表", {name}), base::ErrorKind::NotFound);
}

const std::vector<JetColumnProperty>* JetTableProperties::ForColumn(const std::string& column) const {
  for (const auto& [name, props] : objects) {
    // The table's own properties are stored under an empty name and must not match a column. The
    // returned pointer lies inside `objects` and lasts only while that is unchanged.
    if (!name.empty() && SameJetName(name, column)) return &props;
  }
  return nullptr;
}

JetTableProperties ParseTableProperties(const JetFormat& format, std::string_view blob) {
  // "MR2\0" (Jet 4) or "KKD\0" (Jet 3), then blocks {u32 length, u16 type}:
  // type 0x80 lists the property names; types 0x00 / 0x01 hold the
  // properties of one object (the table, or a column by name), each
  // {u16 length, u8 flags, u8 data type, u16 name index, u16 value length,
  // value}.
  JetTableProperties out;
  // A blob too short for its four-byte mark yields no properties, not an error.
  if (blob.size() < 4) return out;
  std::vector<std::string> names;
  size_t pos = 4;
  auto textOf = [&](std::string_view b) { return DecodeJetText(format.jet3, format.codePage, b); };
  while (pos + 6 <= blob.size()) {
    const std::uint32_t length = Get32(blob, pos);
    const std::uint16_t type = Get16(blob, pos + 4);
    // The length counts the 6-byte block header. A smaller value would wrap the subtraction below,
    // and zero would keep the loop from advancing.
    if (length < 6 || pos + length > blob.size()) ThrowCorrupt("property block runs past its blob");
    std::string_view block = blob.substr(pos + 6, length - 6);
    if (type == 0x80) {
      size_t p = 0;
      while (p + 2 <= block.size()) {
        const size_t n = Get16(block, p);
        if (p + 2 + n > block.size()) ThrowCorrupt("property name runs past its block");
        // Order matters: a property refers to its name by position in this list, so names must
        // precede the blocks that use them.
        names.push_back(textOf(block.substr(p + 2, n)));
        p += 2 + n;
      }
    } else if (type == 0x00 || type == 0x01 || type == 0x02) {
      if (block.size() < 6) ThrowCorrupt("property block too short");
      const std::uint32_t innerLength = Get32(block, 0);
      const size_t nameLength = Get16(block, 4);
      // innerLength is measured from the block's start and so is the offset of the first property.
      // With an 8-byte name the header ends at 6 + 8 = 14, and an innerLength of 14 starts the
      // properties right there.
      if (6 + nameLength > block.size() || innerLength > block.size()) ThrowCorrupt("property object name too long");
      std::string objectName = textOf(block.substr(6, nameLength));
      std::vector<JetColumnProperty> props;
      size_t p = innerLength;
      while (p + 8 <= block.size()) {
        const size_t propLength = Get16(block, p);
        if (propLength < 8 || p + propLength > block.size()) ThrowCorrupt("property runs past its block");
        JetColumnProperty prop;
        prop.type = Get8(block, p + 3);
        const size_t index = Get16(block, p + 4);
        const size_t valueLength = Get16(block, p + 6);
        // An entry may be longer than its value: length 12 with a 3-byte value passes, as 8 + 3 =
        // 11, and the spare byte is skipped with the entry.
        if (8 + valueLength > propLength) ThrowCorrupt("property value runs past its entry");
        // An index beyond the names read so far leaves the name empty; the property is still kept.
        prop.name = index < names.size() ? names[index] : std::string();
        prop.value = std::string(block.substr(p + 8, valueLength));
        props.push_back(std::move(prop));
        p += propLength;
      }
      // Type 0x00 is filed under the empty name whatever name the block carries, which is how
      // ForColumn tells the table from its columns.
      out.objects.emplace_back(type == 0x00 ? std::string() : objectName, std::move(props));
    }
    // Blocks of other types are passed over by their length.
    pos += length;
  }
  return out;
}

}  // namespace data::jet

#include "data/jet/reader/JetCatalog.h"

#include <mdbtools.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/jet/pages/JetPagesCatalog.h"
#include "data/jet/pages/JetPagesTableDef.h"

namespace data::jet {
namespace {

std::mutex& LibmdbMutex() {
  static std::mutex m;
  return m;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool IsSystemName(const std::string& name) {
  return name.size() >= 4 && EqualsAsciiNoCase(std::string_view(name).substr(0, 4), "MSys");
}

// Column names come from libmdb, converted to UTF-8 by it; what is not valid
// UTF-8 is shown with replacement marks.
std::string Utf8Name(const char* s) {
  std::string name(s);
  return base::IsValidUtf8(name) ? name : base::SanitizeUtf8(name);
}

struct TableDefDeleter {
  void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};

// MSysObjects: the Flags of a system object.
constexpr std::uint32_t kSystemObjectFlags = 0x80000002;

}  // namespace

struct JetCatalog::Impl {
  ~Impl() {
    std::lock_guard lock(LibmdbMutex());
    if (mdb) mdb_close(mdb);
  }
  MdbHandle* mdb = nullptr;
  struct Entry {
    std::string name;
    std::uint32_t tdefPage;
  };
  std::vector<Entry> tables;  // user tables, catalogue order

  // REQUIRES: the libmdb mutex is held.
  JetTableLayout ReadDefinition(const JetPageFile& pages, const std::string& name, std::uint32_t tdefPage);
};

JetTableLayout JetCatalog::Impl::ReadDefinition(const JetPageFile& pages, const std::string& name,
                                             std::uint32_t tdefPage) {
  // libmdb keeps the last page it read and does not read it again; the file
  // may have been written since, so make it forget.
  mdb->cur_pg = 0;
  MdbCatalogEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.mdb = mdb;
  entry.object_type = MDB_TABLE;
  entry.table_pg = tdefPage;
  std::snprintf(entry.object_name, sizeof entry.object_name, "%s", name.c_str());
  if (tdefPage == 0 || tdefPage >= pages.PageCount()) {
    pages.Corrupt("table " + name + " has its definition at page " + std::to_string(tdefPage) +
                  ", outside the file");
  }
  std::unique_ptr<MdbTableDef, TableDefDeleter> table(mdb_read_table(&entry));
  if (!table) pages.Corrupt("cannot read the definition of table " + name);
  if (!mdb_read_columns(table.get())) pages.Corrupt("cannot read the columns of table " + name);

  JetTableLayout def;
  def.name = name;
  def.tdefPage = tdefPage;
  def.rowsHaveVarTable = table->num_var_cols > 0;
  if (table->usage_map && table->map_sz > 0) {
    const auto* map = static_cast<const std::uint8_t*>(static_cast<void*>(table->usage_map));
    def.usageMap.assign(map, map + table->map_sz);
  }
  for (unsigned i = 0; i < table->columns->len; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    JetColumnDef c;
    c.name = Utf8Name(col->name);
    c.type = static_cast<std::uint8_t>(col->col_type);
    c.number = static_cast<std::uint16_t>(col->col_num);
    c.varIndex = static_cast<std::uint16_t>(col->var_col_num);
    c.fixedOffset = static_cast<std::uint16_t>(col->fixed_offset);
    c.size = static_cast<std::uint16_t>(col->col_size);
    c.fixed = col->is_fixed != 0;
    c.autoNumber = col->is_long_auto != 0;
    c.autoGuid = col->is_uuid_auto != 0;
    // libmdb's names for these two bytes are the wrong way round: the first
    // (its "scale") is the precision, the second the scale.
    c.precision = static_cast<std::uint8_t>(col->col_scale);
    c.scale = static_cast<std::uint8_t>(col->col_prec);
    def.columns.push_back(std::move(c));
  }
  return def;
}

JetCatalog::JetCatalog(const JetPageFile& pages, const JetCodePage& codePage)
    : pages_(pages), codePage_(codePage), impl_(std::make_unique<Impl>()) {
  {
    std::lock_guard lock(LibmdbMutex());
    impl_->mdb = mdb_open(pages.Path().c_str(), MDB_NOFLAGS);
    if (!impl_->mdb) pages.Corrupt("libmdb cannot open the file");
  }
  // The catalogue's rows through the page layer's one catalogue scan.
  std::vector<JetCatalogTable> entries;
  try {
    JetFilePageSource source(pages);
    entries = ReadCatalog(source);
  } catch (const base::Exception& e) {
    pages.RewordCorrupt(e);
    throw;
  }
  // The catalogue order is where the objects' rows lie: a moved row counts
  // where its copy is (libmdb, and so mdb-tables, list them so).
  std::vector<const JetCatalogTable*> found;
  for (const auto& e : entries) {
    if ((e.flags & kSystemObjectFlags) || IsSystemName(e.name)) continue;
    found.push_back(&e);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto* a, const auto* b) {
    return a->dataRow.page != b->dataRow.page ? a->dataRow.page < b->dataRow.page : a->dataRow.row < b->dataRow.row;
  });
  for (const auto* f : found) {
    tableNames_.push_back(f->name);
    impl_->tables.push_back({f->name, f->tdefPage});
  }
}

JetCatalog::~JetCatalog() = default;

std::optional<JetTableLayout> JetCatalog::ReadTable(const std::string& name) {
  const Impl::Entry* found = nullptr;
  for (const auto& e : impl_->tables) {
    if (e.name == name) {
      found = &e;
      break;
    }
  }
  if (!found) {
    for (const auto& e : impl_->tables) {
      if (EqualsAsciiNoCase(e.name, name)) {
        found = &e;
        break;
      }
    }
  }
  if (!found) return std::nullopt;
  JetTableLayout def;
  {
    std::lock_guard lock(LibmdbMutex());
    def = impl_->ReadDefinition(pages_, found->name, found->tdefPage);
  }
  // Column names as the page layer's text codec reads them, so that a name
  // reads the same here as in the writer and the checker. libmdb spells a
  // unit it cannot convert '?' (where our codec shows U+FFFD); only a name
  // with a '?' can differ, so only then is the definition read again.
  if (std::none_of(def.columns.begin(), def.columns.end(),
                   [](const JetColumnDef& c) { return c.name.find('?') != std::string::npos; })) {
    return def;
  }
  JetTableDef ours;
  try {
    JetFilePageSource source(pages_);
    ours = ParseTableDef(pages_.Header(), found->tdefPage,
                                 [&](std::uint32_t n) { return source.ReadPage(n); });
  } catch (const base::Exception& e) {
    pages_.RewordCorrupt(e);
    throw;
  }
  for (auto& c : def.columns) {
    if (const JetColumn* o = ours.ColumnNumbered(c.number)) c.name = o->name;
  }
  return def;
}

}  // namespace data::jet

/*
 * Opens a file with libmdb, lists its user tables once in the constructor, and turns the
 * definition of one of them into plain structures on request. The constructor fills two lists in
 * the same order: the names, and entries that pair each name with libmdb's own record. ReadTable
 * finds a name among those entries and copies what libmdb reads for it, so the result does not
 * depend on libmdb's memory. The work with libmdb runs under one shared mutex, and the destructor
 * closes the handle.
 */
#include "data/jet/JetCatalog.h"

#include <mdbtools.h>

#include <algorithm>
#include <mutex>

#include "base/Exception.h"
#include "base/TextCodec.h"

namespace data::jet {
namespace {

std::mutex& LibmdbMutex() {
  // Shared by the JetCatalog objects, so catalogues of different files take turns too. A local
  // static is constructed once even when threads race for the first call.
  static std::mutex m;
  return m;
}

bool EqualsAsciiNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool IsSystemName(const std::string& name) {
  // The prefix alone decides, in either case: "msysobjects" is hidden, and so is a user's own
  // "MSysNotes".
  return name.size() >= 4 && EqualsAsciiNoCase(name.substr(0, 4), "MSys");
}

// libmdb converts names to UTF-8 itself (unless told otherwise by its
// environment); what is not valid UTF-8 is shown with replacement marks.
std::string Utf8Name(const char* s) {
  std::string name(s);
  return base::IsValidUtf8(name) ? name : base::SanitizeUtf8(name);
}

struct TableDefDeleter {
  void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};

}  // namespace

struct JetCatalog::Impl {
  MdbHandle* mdb = nullptr;
  struct Entry {
    std::string name;
    // Borrowed from the open handle's catalogue: valid only until mdb is closed.
    MdbCatalogEntry* entry;
  };
  std::vector<Entry> tables;  // user tables, catalogue order
};

JetCatalog::JetCatalog(const std::string& path, const JetHeader& header)
    : path_(path), impl_(std::make_unique<Impl>()) {
  (void)header;
  std::lock_guard lock(LibmdbMutex());
  impl_->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (!impl_->mdb) ThrowCorrupt(path, "libmdb cannot open the file");
  GPtrArray* catalog = mdb_read_catalog(impl_->mdb, MDB_TABLE);
  if (!catalog) {
    // A constructor that throws never gets its destructor run, so the handle must be closed by
    // hand here.
    mdb_close(impl_->mdb);
    impl_->mdb = nullptr;
    ThrowCorrupt(path, "libmdb cannot read the catalogue (MSysObjects)");
  }
  for (unsigned i = 0; i < impl_->mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(impl_->mdb->catalog, i));
    if (entry->object_type != MDB_TABLE || mdb_is_system_table(entry)) continue;
    std::string name = Utf8Name(entry->object_name);
    if (IsSystemName(name)) continue;
    impl_->tables.push_back({name, entry});
    tableNames_.push_back(name);
  }
}

JetCatalog::~JetCatalog() {
  std::lock_guard lock(LibmdbMutex());
  if (impl_->mdb) mdb_close(impl_->mdb);
}

std::optional<JetTableDef> JetCatalog::ReadTable(const std::string& name) {
  const Impl::Entry* found = nullptr;
  // An exact match wins over one that ignores case. With "Orders" and "ORDERS" both present, each
  // is found by its own spelling, and "orders" gives whichever the catalogue lists first.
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

  std::lock_guard lock(LibmdbMutex());
  MdbHandle* mdb = impl_->mdb;
  // libmdb keeps the last page it read and does not read it again; the file
  // may have been written since, so make it forget.
  mdb->cur_pg = 0;
  // Declared after the lock and so destroyed before it: the definition is freed with the mutex
  // still held, also when an exception leaves the function.
  std::unique_ptr<MdbTableDef, TableDefDeleter> table(mdb_read_table(found->entry));
  if (!table) ThrowCorrupt(path_, "cannot read the definition of table " + found->name);
  if (!mdb_read_columns(table.get())) {
    ThrowCorrupt(path_, "cannot read the columns of table " + found->name);
  }

  JetTableDef def;
  def.name = found->name;
  def.tdefPage = static_cast<std::uint32_t>(found->entry->table_pg);
  def.rowsHaveVarTable = table->num_var_cols > 0;
  if (table->usage_map && table->map_sz > 0) {
    const auto* map = static_cast<const std::uint8_t*>(static_cast<void*>(table->usage_map));
    // Copied because the map goes away with the table definition at return; when there is none,
    // usageMap stays empty.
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

}  // namespace data::jet

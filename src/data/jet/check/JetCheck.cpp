/*
 * Walks one database file and collects structural faults as text lines. CheckJetFile opens the
 * file, looks for a rollback journal, then lets Checker::Run go from the global usage map to the
 * catalogue and on to each table. While tables are walked, page claims build up in one map shared
 * by the whole run, which is how a page used by two owners shows up. The comparison with the
 * global free map comes last because it needs all the claims. Exceptions from parsing are caught
 * near where they arise and turned into problems, so one bad structure seldom hides the others.
 */
#include "data/jet/check/JetCheck.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>

#include "base/Exception.h"
#include "data/jet/pages/JetPagesBytes.h"
#include "data/jet/pages/JetPagesCatalog.h"
#include "data/jet/pages/JetPagesDataPage.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/pages/JetPagesLongValue.h"
#include "data/jet/pages/JetPagesRow.h"
#include "data/jet/pages/JetPagesTableDef.h"
#include "data/jet/writer/LongValueWriter.h"
#include "data/jet/pages/UsageMap.h"

namespace data::jet {
namespace {

// Good for a single Run: claims and report entries are only added, not cleared. It keeps
// references to the file and the report, so both must outlive it.
class Checker {
 public:
  Checker(const JetPageFile& file, JetCheckReport& report) : file_(file), pages_(file), report_(report) {}

  void Run() {
    report_.pages = pages_.PageCount();
    // Stays null when the global map cannot be read. The tables are still checked then, and only
    // the closing comparison with the free map is skipped.
    std::unique_ptr<UsageMap> global;
    try {
      global = std::make_unique<UsageMap>(UsageMap::Read(pages_, kGlobalUsageMap, UsageMap::Role::Global, report_.pages));
      for (std::uint32_t p : global->BitmapPages()) Claim(p, "global usage map bitmap");
    } catch (const base::Exception& e) {
      Problem("global usage map: " + e.Detail());
    }
    std::vector<JetCatalogTable> catalog;
    try {
      catalog = ReadCatalog(pages_);
    } catch (const base::Exception& e) {
      Problem("catalogue (MSysObjects): " + e.Detail());
      // Without the catalogue there are no table definitions to follow, so the run ends here with
      // the table count still 0.
      return;
    }
    report_.tables = static_cast<std::uint32_t>(catalog.size());
    for (const auto& entry : catalog) CheckTable(entry);
    if (global) {
      for (const auto& [page, owner] : claims_) {
        if (global->Contains(page)) Problem("page " + std::to_string(page) + " (" + owner + ") is free in the global map");
      }
    }
  }

 private:
  void Problem(const std::string& s) { report_.problems.push_back(s); }
  void Note(const std::string& s) { report_.notes.push_back(s); }

  // Records that `owner` uses `page`; a second, different owner is a fault.
  void Claim(std::uint32_t page, const std::string& owner, bool shareable = false) {
    // The first claimant stays on record, so with three different owners both later ones are
    // reported against the first. A repeated claim under the same text is accepted, which makes
    // the exact wording of the owner strings part of the check.
    auto it = claims_.find(page);
    if (it == claims_.end()) {
      claims_.emplace(page, owner);
      if (shareable) shareable_.insert(page);
      return;
    }
    if (it->second == owner) return;
    if (shareable && shareable_.count(page)) return;
    Problem("page " + std::to_string(page) + " is used twice: by " + it->second + " and by " + owner);
  }

  // Reads a usage map and returns the pages it lists that lie inside the file. A failure is
  // reported and gives back what was gathered so far, possibly nothing, so callers go on with a
  // smaller set.
  std::set<std::uint32_t> ReadMap(JetRowAddress where, UsageMap::Role role, const std::string& what) {
    std::set<std::uint32_t> out;
    try {
      UsageMap m = UsageMap::Read(pages_, where, role, report_.pages);
      // Several maps can be rows of one page, so that page is claimed under one common name and
      // marked shareable. Bitmap pages belong to a single map and are claimed under its own name.
      Claim(where.page, "usage-map rows", true);
      for (std::uint32_t p : m.BitmapPages()) Claim(p, what + " bitmap");
      for (std::uint32_t p : m.Pages()) {
        // Page numbers start at 0, so in a file of 50 pages 49 is the last good one and 50 is
        // reported. Leaving such pages out keeps callers from trying to read them.
        if (p >= report_.pages) {
          Problem(what + " lists page " + std::to_string(p) + " past the end of the file");
          continue;
        }
        out.insert(p);
      }
    } catch (const base::Exception& e) {
      Problem(what + ": " + e.Detail());
    }
    return out;
  }

  // Parses a page the map says is a data page of `owner`.
  bool CheckDataPage(std::uint32_t pn, std::uint32_t owner, const std::string& what) {
    try {
      JetDataPage page = JetDataPage::Parse(pages_.Format(), pages_.ReadPage(pn), pn);
      if (page.Type() != kPageData) {
        Problem(what + ": page " + std::to_string(pn) + " is of type " + std::to_string(page.Type()));
        return false;
      }
      if (page.Owner() != owner) {
        Problem(what + ": page " + std::to_string(pn) + " belongs to " + std::to_string(page.Owner()));
        return false;
      }
      return true;
    } catch (const base::Exception& e) {
      Problem(what + ": " + e.Detail());
      return false;
    }
  }

  // The order matters: the owned map is read first, because the free-space map and the moved rows
  // are judged against it, and the column maps are read before CheckRows, which needs each
  // column's pages. An unreadable definition ends the check of this table only.
  void CheckTable(const JetCatalogTable& entry) {
    const std::string name = "table " + entry.name;
    JetTableDef t;
    try {
      t = ReadTableDef(file_, entry.tdefPage);
    } catch (const base::Exception& e) {
      Problem(name + ": " + e.Detail());
      return;
    }
    for (std::uint32_t p : t.pages) Claim(p, name + " definition");
    const std::set<std::uint32_t> owned = ReadMap(t.ownedMap, UsageMap::Role::Owned, name + " owned map");
    for (std::uint32_t p : owned) {
      Claim(p, name + " data");
      CheckDataPage(p, t.page, name);
    }
    // A stored address of 0 is taken as no free-space map, so nothing is read for it.
    if (t.freeMap.Stored() != 0) {
      for (std::uint32_t p : ReadMap(t.freeMap, UsageMap::Role::FreeSpace, name + " free-space map")) {
        if (!owned.count(p)) Problem(name + ": free-space map lists page " + std::to_string(p) + " it does not own");
      }
    }
    // Pages of long values by column number. CheckRows uses it to test where a value's rows lie
    // and, afterwards, to look for rows nothing refers to.
    std::map<std::uint16_t, std::set<std::uint32_t>> columnPages;
    for (const auto& cm : t.columnMaps) {
      // Remains null when the definition has no column of that number; the number then stands in
      // for the name in messages. The map is still read, so its pages are claimed all the same.
      const JetColumn* col = nullptr;
      for (const auto& c : t.columns) {
        if (c.number == cm.column) col = &c;
      }
      const std::string cname = name + " column " + (col ? col->name : std::to_string(cm.column));
      if (!col || (!col->IsLongValue() && !col->IsCalculated())) {
        Problem(cname + ": usage maps for a column that holds no long values");
      }
      std::set<std::uint32_t> cp = ReadMap(cm.owned, UsageMap::Role::Owned, cname + " owned map");
      for (std::uint32_t p : cp) {
        Claim(p, cname + " long values");
        CheckDataPage(p, kLongValueOwner, cname);
      }
      if (cm.hasFree) {
        for (std::uint32_t p : ReadMap(cm.free, UsageMap::Role::FreeSpace, cname + " free-space map")) {
          if (!cp.count(p)) Problem(cname + ": free-space map lists page " + std::to_string(p) + " it does not own");
        }
      }
      // The set is moved away here, so every use of cp has to come before this line.
      columnPages[cm.column] = std::move(cp);
    }
    for (const auto& c : t.columns) {
      if (c.IsLongValue() && !t.MapsFor(c.number)) Problem(name + " column " + c.name + ": no usage maps");
    }
    CheckRows(t, name, owned, columnPages);
  }

  // Works in two passes: the first visits the table's rows and records each long-value row they
  // reach, the second goes over the column pages and counts rows that were not recorded. The
  // second pass depends on the first having filled the set.
  void CheckRows(const JetTableDef& t, const std::string& name, const std::set<std::uint32_t>& owned,
                 const std::map<std::uint16_t, std::set<std::uint32_t>>& columnPages) {
    std::vector<const JetColumn*> longColumns;
    for (const auto& c : t.columns) {
      if (c.IsLongValue()) longColumns.push_back(&c);
    }
    // With no variable columns the rows are not cracked, and only the lookup check below applies
    // to them.
    const bool crack = t.varColumns > 0;
    std::set<std::uint32_t> referenced;  // long-value rows of this table
    try {
      ForEachTableRow(pages_, t, [&](const JetTableRow& row) {
        // The two addresses differ only for a row reached through a lookup row, so rows that were
        // not moved skip this test.
        if (!(row.dataAddress == row.address) && !owned.count(row.dataAddress.page)) {
          Problem(name + ": lookup row points at page " + std::to_string(row.dataAddress.page) + " outside the table");
        }
        if (!crack) return;
        const std::string where = name + " row " + std::to_string(row.dataAddress.page) + ":" +
                                  std::to_string(row.dataAddress.row);
        JetRowView parts;
        // Caught per row, so a row that cannot be cracked is reported and the walk goes on. An
        // exception from the walk itself reaches the outer handler and ends it for this table.
        try {
          CrackRow(pages_.Format(), row.bytes, true, parts);
        } catch (const base::Exception& e) {
          Problem(where + ": " + e.Detail());
          return;
        }
        for (const JetColumn* c : longColumns) {
          auto slot = ColumnBytes(parts, *c);
          if (!slot) continue;
          ++report_.longValues;
          try {
            JetLongValue v = ReadLongValue(pages_, *slot, false);
            const auto it = columnPages.find(c->number);
            for (const auto& r : v.rows) {
              if (it == columnPages.end() || !it->second.count(r.page)) {
                Problem(where + " column " + c->name + ": long value on page " + std::to_string(r.page) +
                        ", which the column does not own");
              }
              // insert reports false when the address is already in the set, meaning another
              // value, or an earlier link of this one, has used that row. The set spans all long
              // columns of the table.
              if (!referenced.insert(r.Stored()).second) {
                Problem(where + " column " + c->name + ": long-value row " + std::to_string(r.page) + ":" +
                        std::to_string(r.row) + " serves two values");
              }
            }
            JetLongValueHeader h = JetLongValueHeader::Parse(*slot);
            if (h.kind == JetLongValueKind::SingleRow) {
              JetDataPage p = JetDataPage::Parse(pages_.Format(), pages_.ReadPage(h.first.page), h.first.page);
              // A value in a single row must fill it exactly: with a declared length of 100, a row
              // of 104 bytes is a problem.
              if (p.Row(h.first.row).bytes.size() != h.length) {
                Problem(where + " column " + c->name + ": single long-value row longer than its value");
              }
            }
          } catch (const base::Exception& e) {
            Problem(where + " column " + c->name + ": " + e.Detail());
          }
        }
      });
    } catch (const base::Exception& e) {
      Problem(name + " rows: " + e.Detail());
    }
    // Live long-value rows nobody points at are leaked space (Access leaves
    // some too): worth a note, not a fault.
    size_t leaked = 0;
    for (const auto& [col, set] : columnPages) {
      for (std::uint32_t pn : set) {
        // A page that does not parse was already reported by CheckDataPage when the column's map
        // was read, so it is passed over quietly here.
        try {
          JetDataPage p = JetDataPage::Parse(pages_.Format(), pages_.ReadPage(pn), pn);
          for (size_t r = 0; r < p.RowCount(); ++r) {
            // Only rows with no flag bits count as live; deleted, lookup and overflow rows are
            // left out. The row number fits one byte because a page holds at most 255 rows.
            if (p.Row(r).flags == 0 && !referenced.count(JetRowAddress{pn, static_cast<std::uint8_t>(r)}.Stored())) ++leaked;
          }
        } catch (const base::Exception&) {
        }
      }
    }
    if (leaked > 0) Note(name + ": " + std::to_string(leaked) + " long-value rows no row points at");
  }

  const JetPageFile& file_;
  JetFilePageSource pages_;
  JetCheckReport& report_;
  std::map<std::uint32_t, std::string> claims_;
  std::set<std::uint32_t> shareable_;
};

}  // namespace

// Problems come first, then notes, then one summary line such as "120 pages, 8 tables, 3 long
// values: clean". Notes do not affect that verdict; two problems would end the line with "2
// problems".
std::string JetCheckReport::Text() const {
  std::string out;
  for (const auto& p : problems) out += "problem: " + p + "\n";
  for (const auto& n : notes) out += "note: " + n + "\n";
  out += std::to_string(pages) + " pages, " + std::to_string(tables) + " tables, " + std::to_string(longValues) +
         " long values: " + (Clean() ? "clean" : std::to_string(problems.size()) + " problems") + "\n";
  return out;
}

// An exception from opening the file passes to the caller, since there is nothing to check yet. A
// journal beside the file is reported as a problem but does not stop the structure check.
JetCheckReport CheckJetFile(const std::string& path) {
  JetCheckReport report;
  std::unique_ptr<JetPageFile> file = JetPageFile::Open(path, JetPageFile::Mode::Read);
  struct stat st {};
  if (::stat(JournalPathFor(path).c_str(), &st) == 0) {
    report.problems.push_back("a rollback journal is present: an interrupted change has not been rolled back");
  }
  Checker(*file, report).Run();
  return report;
}

}  // namespace data::jet

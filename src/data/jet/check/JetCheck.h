// The structure checker: walks an Access file's pages and reports every
// place where they break the rules the readers and the writer rely on.
//
// Checked: the header page (format, no encryption); every table definition
// parses to its stated length; each table's owned pages are data pages of
// that table and each column's owned pages are long-value pages, with offset
// tables and free-space fields that agree with their rows; free-space maps
// list only owned pages; no page is claimed by two owners (tables, columns,
// table definitions, usage-map rows); no claimed page is free in the global
// map; every long value of every row resolves to rows on its own column's
// pages, no long-value row serves two values, and chains hold exactly their
// declared length; lookup rows point at moved rows of their own table; no
// rollback journal is left beside the file.
//
// CheckJetFile only reads (no lock is taken) and never throws for a fault in
// the file: faults are problems in the report. It throws base::Exception
// only when the file cannot be opened at all. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace data::jet {

struct JetCheckReport {
  std::vector<std::string> problems;  // rule breaks, one line each
  std::vector<std::string> notes;     // tolerated oddities (leaked rows, stale pages)
  std::uint32_t pages = 0;
  std::uint32_t tables = 0;
  std::uint64_t longValues = 0;
  bool Clean() const { return problems.empty(); }
  std::string Text() const;
};

JetCheckReport CheckJetFile(const std::string& path);

}  // namespace data::jet

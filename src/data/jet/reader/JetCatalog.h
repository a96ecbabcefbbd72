// The catalogue of an Access file for the reader: which user tables there
// are, and how each one's columns are laid out.
//
// The rows of MSysObjects, the list of objects, are read by the page layer's
// one catalogue scan (ReadCatalog in JetPagesCatalog.h): libmdb's catalogue
// reader also follows every object's property value through its long-value
// chain, without any check, and a damaged chain makes it loop until memory
// runs out. JetCatalog opens the file read-only with libmdb too and keeps the
// handle for reading table definitions (TDEF pages: column entries, names,
// usage maps) on demand; the agreement tests hold libmdb's definitions
// against ours for every table of every test file. What JetCatalog hands out
// is our own plain data (JetTableLayout), never a libmdb pointer.
//
// libmdb keeps state in its handle (a page buffer, a cached page number) and
// a little in the process (its option flags); every call into it is made
// under one process-wide mutex, so several catalogues (files) may be open at
// once, on any threads. A JetCatalog itself is used from one thread at a
// time. Failures are base::Exception naming the file (Corrupt when libmdb
// cannot read the catalogue or a table definition).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/jet/pages/JetPageFile.h"
#include "data/jet/pages/JetPagesTableDef.h"
#include "data/jet/pages/JetText.h"

namespace data::jet {

// One live column of a table definition, as the row layout needs it.
struct JetColumnDef {
  std::string name;            // UTF-8
  std::uint8_t type = 0;       // Access column type code (0x01 Boolean ... 0x12 complex)
  std::uint16_t number = 0;    // column number: the null-mask bit (deleted columns leave gaps)
  std::uint16_t varIndex = 0;  // slot in the row's variable-offset table
  std::uint16_t fixedOffset = 0;  // offset in the row's fixed area
  std::uint16_t size = 0;      // stored size of a fixed column; maximum for text
  bool fixed = false;
  bool autoNumber = false;     // Long Integer AutoNumber
  bool autoGuid = false;       // GUID AutoNumber
  std::uint8_t precision = 0;  // Numeric (decimal) columns
  std::uint8_t scale = 0;

  JetColumnPlace Place() const { return {number, fixed, type == kColumnBoolean, fixedOffset, size, varIndex}; }
};

// The reader's view of a table definition: its live columns as a row is cut
// into values. The page layer's whole definition, deleted columns and column
// maps included, is JetTableDef (JetPagesTableDef.h).
struct JetTableLayout {
  std::string name;  // UTF-8, as the catalogue spells it
  std::uint32_t tdefPage = 0;
  std::vector<JetColumnDef> columns;  // live columns in column-number order
  // Whether rows carry a variable-offset table: the definition counts a
  // variable column (deleted ones included).
  bool rowsHaveVarTable = false;
  // The table's owned-pages usage map (the row the TDEF points at).
  std::vector<std::uint8_t> usageMap;
};

class JetCatalog {
 public:
  // Opens the file of `pages` read-only through libmdb and reads its
  // catalogue. `pages` and `codePage` must outlive the catalogue.
  JetCatalog(const JetPageFile& pages, const JetCodePage& codePage);
  ~JetCatalog();
  JetCatalog(const JetCatalog&) = delete;
  JetCatalog& operator=(const JetCatalog&) = delete;

  // User tables in catalogue order; system tables (flagged as such, or named
  // MSys...) left out.
  const std::vector<std::string>& TableNames() const { return tableNames_; }

  // The definition of a user table, read from the file now; an exact name
  // first, else the one whose name differs only in ASCII case (Access names
  // are case-insensitive). Empty when there is no such table.
  std::optional<JetTableLayout> ReadTable(const std::string& name);

 private:
  struct Impl;
  const JetPageFile& pages_;
  const JetCodePage& codePage_;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> tableNames_;
};

}  // namespace data::jet

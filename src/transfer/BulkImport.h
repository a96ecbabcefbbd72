// Import of a folder of files into one field of many records: the inverse of
// the batch export with a name field (BatchExport.h).
//
// Each regular file in the folder whose name, less its last extension, is
// the name a record gets from the name field (SafeFileStem of the field's
// text, the mapping the export uses, compared in normalisation form C so
// that a name read back from a volume that stores NFD still matches) has
// its bytes stored as that record's value of the field. Files whose names
// begin with '.' (hidden files, our temporary files) and anything that is
// not a regular file (folders, symbolic links) are not considered. A record
// whose name is null or empty after the mapping matches no file.
//
// Everything is checked before anything is written, and the import is
// refused (ImportPlan::Refused()) with nothing written when:
//  - a file matches no record, a file's name matches several records, or a
//    record is matched by several files - unless `skipUnmatched`, which
//    leaves those files (and those records) out and reports them;
//  - a file cannot be opened for reading;
//  - the provider would refuse writing the field (Table::CheckWritable:
//    for Access, a file the writer cannot change safely).
// Errors that stop the run before that (an unknown field, a field that is not
// a large object, a folder that cannot be read) are thrown as
// base::Exception.
//
// Writing: where the provider has transactions (SQLite, SQL Server and other
// ODBC databases) all values are stored in one: the run ends with all of
// them stored or, after any failure, cancellation or a crash, none. Without
// (Access), each record is stored by itself, crash-safe, one after another,
// and the run stops at the first failure; the records already replaced are
// those reported as written before it. Cancellation is asked for between
// records. Memory holds one value at a time, and the plan: a file name and
// a record number per file, and the name of each record while matching.
//
// The table must be open; the run moves its current record. After a rolled
// back run the table is closed. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace data {
class Table;
}  // namespace data

namespace transfer {

struct BulkImportOptions {
  std::string directory;
  std::string fieldName;   // the field whose values are replaced
  std::string nameField;   // the field whose text names each record's file
  bool skipUnmatched = false;
};

// One file to store into one record.
struct ImportItem {
  std::uint64_t position = 0;  // the record, 1 = the first
  std::string fileName;        // in the folder
  std::uint64_t size = 0;      // the file's size when checked
};

// What the checks found wrong.
struct ImportProblem {
  enum class Kind { NoRecord, SeveralRecords, SeveralFiles, Unreadable, NotWritable };
  Kind kind;
  std::string fileName;                // NoRecord, SeveralRecords, Unreadable
  std::vector<std::string> fileNames;  // SeveralFiles: all of them
  std::uint64_t position = 0;          // SeveralFiles: the record
  std::uint64_t count = 0;             // SeveralRecords: how many
  std::string error;                   // Unreadable, NotWritable: why
};

struct ImportPlan {
  std::string directory;
  std::vector<ImportItem> items;       // in record order
  std::vector<ImportProblem> problems;
  std::vector<ImportProblem> left;     // what skipUnmatched left out
  std::uint64_t skipped = 0;           // files left out by skipUnmatched
  // Whether the problems forbid writing.
  bool Refused() const;
  // The folder's path joined with the item's file name.
  std::string PathOf(const ImportItem& item) const;
};

// Lists, matches and checks; writes nothing. Throws base::Exception as above.
ImportPlan PlanImport(data::Table& table, const BulkImportOptions& options);

// What a dry run shows of each item, in order: the record's name (the name
// field's text) and the size of the value it holds now. Reads each value;
// moves the current record.
void DescribePlan(data::Table& table, const BulkImportOptions& options, const ImportPlan& plan,
                  const std::function<void(const ImportItem& item, const std::string& recordName,
                                           std::uint64_t oldSize)>& each);

class BulkImportObserver {
 public:
  virtual ~BulkImportObserver() = default;
  // After each record is stored (in a transaction: stored in it, kept only
  // if the whole run commits); `recordName` reads the record's name (the
  // name field's text), for an observer that shows it.
  virtual void OnStored(const ImportItem& /*item*/,
                        const std::function<std::string()>& /*recordName*/) {}
  virtual void OnProgress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
  // Asked before each record; true ends the run there.
  virtual bool Cancelled() { return false; }
};

struct BulkImportResult {
  bool inTransaction = false;  // the provider stored everything in one transaction
  std::uint64_t replaced = 0;  // records whose new value is kept
  std::uint64_t bytes = 0;     // their new values' bytes
  bool cancelled = false;
  std::string error;           // the failure that ended the run, if any
  std::uint64_t failedPosition = 0;  // ... at this record (0: not at a record)
  bool Complete() const { return !cancelled && error.empty(); }
};

// Stores the plan's items. REQUIRES: !plan.Refused(). A failure does not
// throw: it ends the run and is in the result.
BulkImportResult RunImport(data::Table& table, const BulkImportOptions& options,
                           const ImportPlan& plan, BulkImportObserver* observer = nullptr);

}  // namespace transfer

// Export of every record's value of one field into a folder.
//
// For each record of the open table, in its order (position 1 = the first),
// the value of the field is written as its own file in the folder, named
// after the record + "." + the format name of its content (RecordValue.h):
//  - the record's name is its position, or with a name field the text of
//    that field in the record, made safe and unique (SafeFileName.h); a
//    record whose name is empty after that is named by its position;
//  - a null value writes no file and is counted;
//  - an empty value writes an empty file;
//  - each file is written whole and given its name only where that name is
//    free (ExportDirectory::WriteNew): a file that was in the folder before
//    the run is replaced, as the window's export replaces one, but a file of
//    this run never is (nor one that appeared during the run): where the file
//    system takes two names for one, the record takes the next unique name,
//    and the summary counts it.
// A record whose value cannot be read or written is reported with its
// position and the run goes on; an error that every further file would meet
// as well (no space left, the folder gone or read-only) ends the run after
// reporting it. Cancellation is asked for between records.
//
// What is checked before anything is written, and thrown as
// base::Exception: the field and the name field exist ("ADOTable1: Field
// 'x' not found"), the field is a large object ("Invalid class typecast"),
// the folder can be opened (or created) and is not used by another run.
//
// The table must be open; the run moves its current record and leaves the
// last record visited current. Memory holds one value at a time (and, with a
// name field, the names handed out). Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/TextCodec.h"

namespace data {
class Table;
}  // namespace data

namespace transfer {

struct BatchExportOptions {
  std::string directory;   // created when missing (its parent must exist)
  std::string fieldName;   // the field whose values are written
  std::string nameField;   // empty: files are named by the record's position
  bool unwrapOle = false;  // write the file inside an Access OLE object
  base::TextEncoding encoding = base::TextEncoding::Gb18030;  // of a text column's files
  // Test seam: see ExportDirectory::SetBeforePlaceForTesting.
  std::function<void(const std::string&)> beforePlaceForTesting;
};

// What happened to one record.
struct BatchExportItem {
  enum class Outcome { Written, Null, Failed };
  Outcome outcome = Outcome::Written;
  std::uint64_t position = 0;  // 1 = the first record
  std::string fileName;        // Written: the name in the folder
  std::string path;            // Written: the folder's path joined with the name
  std::string format;          // Written: the format name
  std::uint64_t bytes = 0;     // Written: the file's size
  bool unwrapped = false;      // Written: the file was taken out of an OLE object
  std::string error;           // Failed: why, in the tool's words
};

struct BatchExportSummary {
  std::uint64_t records = 0;   // records in the table
  std::uint64_t files = 0;     // files written
  std::uint64_t bytes = 0;     // bytes written
  std::uint64_t nulls = 0;     // null values skipped
  std::uint64_t failures = 0;  // records that failed
  std::uint64_t leftoversRemoved = 0;  // temporary files of earlier runs removed
  std::uint64_t namesTaken = 0;  // names found taken in the folder and passed over
  bool stopped = false;        // the run ended before the last record
  bool cancelled = false;      // ... because cancellation was asked for
  std::string stopReason;      // ... or because of this error
};

class BatchExportObserver {
 public:
  virtual ~BatchExportObserver() = default;
  // After each record.
  virtual void OnItem(const BatchExportItem& /*item*/) {}
  // After each record: `done` of `total` records dealt with.
  virtual void OnProgress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
  // Asked before each record; true ends the run there.
  virtual bool Cancelled() { return false; }
};

BatchExportSummary ExportAllRecords(data::Table& table, const BatchExportOptions& options,
                                    BatchExportObserver* observer = nullptr);

}  // namespace transfer

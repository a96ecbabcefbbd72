/*
 * Walks the open table once and writes the chosen field's value of each record through an
 * ExportDirectory, which lives for the whole run and holds the folder's lock. Each pass reads one
 * value, builds a name, writes, then reports to the observer. Errors inside a pass become part of
 * that record's item, so the caller learns of them from the observer and the summary instead of an
 * exception.
 */
#include "transfer/BatchExport.h"

#include <optional>

#include "base/Exception.h"
#include "data/Field.h"
#include "data/Table.h"
#include "transfer/ExportDirectory.h"
#include "transfer/RecordValue.h"
#include "transfer/SafeFileName.h"

namespace transfer {

BatchExportSummary ExportAllRecords(data::Table& table, const BatchExportOptions& options,
                                    BatchExportObserver* observer) {
  BatchExportObserver none;
  BatchExportObserver& watch = observer ? *observer : none;

  data::Field& field = table.FieldByName(options.fieldName);
  // The field checks come before ExportDirectory is built, because its constructor may create the
  // folder and removes leftovers: a wrong field name leaves the disk untouched.
  RequireLargeObject(field);
  data::Field* nameField = options.nameField.empty() ? nullptr : &table.FieldByName(options.nameField);

  ExportDirectory directory(options.directory, /*create=*/true);
  // Must come before the first WriteNew, which replaces a file only when its device and inode were
  // remembered here.
  directory.RememberExistingFiles();
  if (options.beforePlaceForTesting) directory.SetBeforePlaceForTesting(options.beforePlaceForTesting);
  BatchExportSummary summary;
  summary.leftoversRemoved = directory.LeftoversRemoved();
  const std::uint64_t total = static_cast<std::uint64_t>(table.RecordCount());
  summary.records = total;

  // Positions never repeat, so only names taken from a field need keeping.
  std::optional<UniqueFileNames> names;
  if (nameField) names.emplace();

  for (std::uint64_t row = 0; row < total; ++row) {
    if (watch.Cancelled()) {
      summary.stopped = summary.cancelled = true;
      break;
    }
    BatchExportItem item;
    item.position = row + 1;
    bool stop = false;
    try {
      table.MoveTo(static_cast<size_t>(row));
      const RecordValue value = ReadRecordValue(table, field, options.unwrapOle, options.encoding);
      if (value.IsNull()) {
        item.outcome = BatchExportItem::Outcome::Null;
        ++summary.nulls;
      } else {
        const std::string position = std::to_string(item.position);
        std::string stem = nameField ? SafeFileStem(nameField->DisplayText()) : position;
        if (stem.empty()) stem = position;
        item.format = std::string(value.FormatName());
        // Where the name turns out to be taken (see ExportDirectory::WriteNew),
        // the next unique one: a name field's names are remembered; a
        // position's further names cannot meet another position's.
        unsigned long again = 1;
        // Called by WriteNew each time a name is taken. Without a name field the counter starts at
        // 1 and is raised before use, so record 7 with format "bin" tries 7.bin, then 7~2.bin,
        // then 7~3.bin.
        const auto next = [&] {
          return names ? names->Claim(stem, item.format)
                       : stem + "~" + std::to_string(++again) + "." + item.format;
        };
        item.fileName = directory.WriteNew(
            names ? names->Claim(stem, item.format) : stem + "." + item.format, value.Head(),
            value.Body(), next);
        item.path = directory.PathOf(item.fileName);
        item.bytes = value.Size();
        item.unwrapped = value.Unwrapped();
        ++summary.files;
        summary.bytes += item.bytes;
      }
    } catch (const ExportFileError& e) {
      // ExportFileError is a base::Exception, so its handler has to stand first; otherwise the
      // stop flag would never be set and a full disk would fail every remaining record in turn.
      item.outcome = BatchExportItem::Outcome::Failed;
      item.error = e.Message() + "：" + e.Detail();
      stop = e.AffectsEveryFile();
    } catch (const base::Exception& e) {
      item.outcome = BatchExportItem::Outcome::Failed;
      item.error = e.Message();
    } catch (const std::bad_alloc&) {
      item.outcome = BatchExportItem::Outcome::Failed;
      item.error = "内存不足，无法读取该记录的值";
    }
    if (item.outcome == BatchExportItem::Outcome::Failed) ++summary.failures;
    watch.OnItem(item);
    watch.OnProgress(row + 1, total);
    if (stop) {
      summary.stopped = true;
      summary.stopReason = item.error;
      break;
    }
  }
  summary.namesTaken = directory.NamesTaken();
  return summary;
}

}  // namespace transfer

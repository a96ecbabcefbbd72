// The jet provider: Access files (Jet 3, Jet 4, ACE 12 and later).
//
// The catalogue and table definitions are read through libmdb; rows and long
// values through our own checked page reader (JetPageFile, JetRow,
// JetLongValue), and long values are written by our own writer
// (LongValueWriter.h). The file is opened read-only for reading; a rollback
// journal left by an interrupted write is rolled back first.
//
// The Provider lists user tables (system tables left out) in catalogue order,
// their fields in column order, and opens tables as snapshots (JetTable.h;
// the TableSource is also a JetTableSource). Several files
// may be open at once. A provider and its tables are used from one thread at
// a time; tables may outlive their provider.
#pragma once

#include <memory>
#include <string>

#include "data/Provider.h"

namespace data::jet {

// Opens the Access database file. Throws base::Exception with a Chinese
// message naming the file when it cannot be opened: NotFound (missing), IO
// (unreadable, or a journal that cannot be rolled back), Unsupported (not an
// Access file, an unknown version, encrypted, password protected), Corrupt
// (cut short, a catalogue or definition that cannot be read).
std::unique_ptr<Provider> OpenJetDatabase(const std::string& path);

}  // namespace data::jet

// The jet provider: Access files (Jet 3, Jet 4, ACE) read through libmdb.
#pragma once

#include <memory>
#include <string>

#include "data/Provider.h"

namespace data::jet {

// Opens the Access database file. Throws base::Exception naming the file
// when it cannot be opened (missing, unreadable, encrypted, not Access).
std::unique_ptr<Provider> OpenJetDatabase(const std::string& path);

}  // namespace data::jet

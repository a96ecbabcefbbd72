/*
 * Gives the data module's connection its starting string without opening it, and publishes the
 * module through a global pointer.
 */
#include "db/dbReceivables.h"

#include "db/ConnectionStrings.h"
#include "platform/SampleDatabase.h"

db::TDataModule1* DataModule1 = nullptr;

namespace db {

std::string DesignConnectionString() { return JetConnectionString(platform::SampleDatabasePath()); }

TDataModule1::TDataModule1() {
  // A second instance leaves the pointer alone, and the destructor clears it only for its holder.
  if (!DataModule1) DataModule1 = this;
  ADOConnMDB.SetConnectionString(DesignConnectionString());
  // Every run starts without a database connection.
  ADOConnMDB.SetConnected(false);
}

TDataModule1::~TDataModule1() {
  if (DataModule1 == this) DataModule1 = nullptr;
}

}  // namespace db

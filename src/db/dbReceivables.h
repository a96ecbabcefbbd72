// TDataModule1: the data module that holds the program's one database
// connection, ADOConnMDB.
//
// The connection starts closed. Its string before the operator first
// connects is the Jet string for the sample database that the run script
// makes (platform::SampleDatabasePath), so a table name typed before any
// connection lists that database's fields; when the file is missing, that
// listing fails with the data layer's own error.
//
// The global DataModule1 points at the one instance while it lives; the
// application object creates it before the main window and destroys it
// after. GUI thread only.
#pragma once

#include "data/Connection.h"

namespace db {

class TDataModule1 {
 public:
  TDataModule1();
  ~TDataModule1();
  TDataModule1(const TDataModule1&) = delete;
  TDataModule1& operator=(const TDataModule1&) = delete;

  data::Connection ADOConnMDB;
};

// The connection string the connection holds before the first connect.
std::string DesignConnectionString();

}  // namespace db

extern db::TDataModule1* DataModule1;

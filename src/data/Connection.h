// data::Connection: the one database connection of the program (ADOConnMDB).
//
// It holds a connection string and, while open, one Provider. The string's
// `Provider` keyword picks the provider, by the list in ProviderNames.h:
//  - the Jet and ACE names: `Data Source` names a database file; its first
//    bytes decide between the jet provider (Jet 3, Jet 4, ACE) and the
//    sqlite provider. Anything else is refused.
//  - the SQL Server names: SQL Server through the odbc provider (FreeTDS).
//  - MSDASQL: any ODBC data source through the odbc provider.
//  - anything else: refused with an error naming the provider.
//
// Every failure is a base::Exception whose message is Chinese text naming the
// file or provider; it never contains the password. A failed open leaves the
// connection closed.
//
// Tables attached to the connection (data::Table) are closed when the
// connection closes or changes its string. Open and close are synchronous.
// Single-threaded: use from one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/ConnectionString.h"
#include "data/Provider.h"

namespace data {

class Table;

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& ConnectionString() const { return connectionString_; }
  // Closes the connection first when it is open (the string of an open
  // connection cannot change underneath its tables).
  void SetConnectionString(const std::string& text);

  bool Connected() const { return provider_ != nullptr; }
  // true opens with the current string (no-op when open); false closes
  // (no-op when closed).
  void SetConnected(bool open);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Tables and views without system tables, in the provider's order. Opens
  // the connection first when it is closed.
  std::vector<std::string> GetTableNames();
  // Column names of a table in catalogue order; empty for an unknown table.
  // Opens the connection first when it is closed.
  std::vector<std::string> GetFieldNames(const std::string& table);

  // The data-access layer's own version text (shown as the "ADO" version).
  static std::string Version();

  // The open provider. Throws base::Exception(Closed) when closed.
  Provider& OpenProvider();

  // Called by Table: registration so that closing the connection closes it.
  void Attach(Table* table);
  void Detach(Table* table);

  // Test seam: replaces the way a provider is made from a connection string
  // (nullptr restores the real one). The factory may return nullptr, which
  // leaves the connection closed without an error.
  using ProviderFactory =
      std::function<std::unique_ptr<Provider>(const data::ConnectionString&)>;
  static void SetProviderFactoryForTesting(ProviderFactory factory);

 private:
  std::string connectionString_;
  std::unique_ptr<Provider> provider_;
  std::vector<Table*> tables_;
};

// The real factory: picks and opens the provider named by the string.
std::unique_ptr<Provider> OpenProviderFor(const data::ConnectionString& cs);

}  // namespace data

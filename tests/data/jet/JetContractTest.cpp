// The contract cases on the Access provider, against copies of real Access
// files: Northwind's employees (Jet 3, nine rows, their photos) and the
// one-row project table of a Jet 4 and an ACE file. Only long values can be written
// there, and a new row only into a table without indexes; the test files
// have no such table with a binary long value, nor an empty, exactly
// three-row or keyless one, so the cases that need those are skipped.
// Refusals come from a planted lock file, as another Access program holding
// the file leaves it. What is stored is read back with mdb-export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "../SqliteTestDb.h"
#include "../TableContract.h"
#include "JetTestSupport.h"

namespace data::jet {
namespace {

size_t ColumnOf(const std::vector<std::string>& columns, const std::string& name) {
  return static_cast<size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
}

struct AccessTable {
  const char* file;
  const char* table;
  bool many;  // the table has three rows or more (else one)
  const char* key;
  const char* text;
  const char* data;
};

contract::Backend AccessBackend(const std::string& name, const AccessTable& t) {
  auto path = std::make_shared<std::string>();
  contract::Backend b;
  b.name = name;
  (t.many ? b.many : b.one) = t.table;
  b.keyColumn = t.key;
  b.textColumn = t.text;
  b.dataColumn = t.data;
  b.make = [path, t](const std::string& dir) {
    *path = dir + "/" + t.file;
    testsupport::WriteFile(*path, testsupport::ReadFile(jettest::AccessDataDir() + "/" + t.file));
    return data::testing::JetConnectionString(*path);
  };
  b.storedRows = [path, t](const std::string& table) {
    const jettest::ExportedTable exported = jettest::MdbExport(*path, table);
    const size_t key = ColumnOf(exported.columns, t.key);
    const size_t text = ColumnOf(exported.columns, t.text);
    const size_t data = ColumnOf(exported.columns, t.data);
    std::vector<contract::StoredRow> rows;
    for (const auto& r : exported.rows) {
      // mdb-export prints an empty long value as it prints a null; none of
      // the test files' values in these columns is null.
      rows.push_back({r.at(key).value_or(""), r.at(text), testsupport::HexDecode(r.at(data).value_or(""))});
    }
    return rows;
  };
  b.refuseUpdates = [path](const std::string&) {
    const std::filesystem::path file(*path);
    const std::string lock = file.extension() == ".accdb" ? ".laccdb" : ".ldb";
    testsupport::WriteFile((file.parent_path() / file.stem()).string() + lock, std::string(64, 'u'));
  };
  b.refusalText = "锁定文件";
  return b;
}

// The one-row project table of a Jet 4 file and of an ACE file.
contract::Backend OneRowBackend(const std::string& name, const char* file) {
  return AccessBackend(name, {file, "MSP_PROJECTS", false, "PROJ_ID", "PROJ_NAME", "RESERVED_BINARY_DATA"});
}

using contract::TableContractTest;
INSTANTIATE_TEST_SUITE_P(
    Access, TableContractTest,
    ::testing::Values(
        AccessBackend("jet3", {"nwind.mdb", "Employees", true, "EmployeeID", "LastName", "Photo"}),
        OneRowBackend("jet4", "test2V2000.mdb"), OneRowBackend("ace", "test2V2010.accdb")),
    contract::BackendName);

}  // namespace
}  // namespace data::jet

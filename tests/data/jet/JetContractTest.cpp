// The contract cases on the Access provider, against a copy of a real
// Access file. Only long values can be written there, and a new row only
// into a table without indexes; the test files have no such table with a
// binary long value, nor an empty, three-row or keyless one, so the
// back end offers its one-row table and the cases that need the others are
// skipped. Refusals come from a planted lock file, as another Access program
// holding the file leaves it. What is stored is read back with mdb-export.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "../SqliteTestDb.h"
#include "../TableContract.h"
#include "JetTestSupport.h"

namespace data::jet {
namespace {

constexpr const char* kFile = "test2V2000.mdb";
constexpr const char* kTable = "MSP_PROJECTS";
constexpr const char* kKey = "PROJ_ID";
constexpr const char* kText = "PROJ_NAME";
constexpr const char* kData = "RESERVED_BINARY_DATA";

size_t ColumnOf(const std::vector<std::string>& columns, const std::string& name) {
  return static_cast<size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
}

contract::Backend AccessBackend() {
  auto path = std::make_shared<std::string>();
  contract::Backend b;
  b.name = "access";
  b.one = kTable;
  b.keyColumn = kKey;
  b.textColumn = kText;
  b.dataColumn = kData;
  b.make = [path](const std::string& dir) {
    *path = dir + "/" + kFile;
    testsupport::WriteFile(*path, testsupport::ReadFile(jettest::AccessDataDir() + "/" + kFile));
    return data::testing::JetConnectionString(*path);
  };
  b.storedRows = [path](const std::string& table) {
    const jettest::ExportedTable exported = jettest::MdbExport(*path, table);
    const size_t key = ColumnOf(exported.columns, kKey);
    const size_t text = ColumnOf(exported.columns, kText);
    const size_t data = ColumnOf(exported.columns, kData);
    std::vector<contract::StoredRow> rows;
    for (const auto& r : exported.rows) {
      // mdb-export prints an empty long value as it prints a null; none of
      // the fixture's values is null.
      rows.push_back({r.at(key).value_or(""), r.at(text), testsupport::HexDecode(r.at(data).value_or(""))});
    }
    return rows;
  };
  b.refuseUpdates = [path](const std::string&) {
    testsupport::WriteFile(path->substr(0, path->size() - 4) + ".ldb", std::string(64, 'u'));
  };
  b.refusalText = "锁定文件";
  b.knownFaults["ValuesWithZeroBytesRoundTripExactly"] =
      "after a post that makes the file grow, the connection that posted reports the file damaged "
      "when it reads the new value (a new connection reads it whole)";
  return b;
}

using contract::TableContractTest;
INSTANTIATE_TEST_SUITE_P(Access, TableContractTest, ::testing::Values(AccessBackend()), contract::BackendName);

}  // namespace
}  // namespace data::jet

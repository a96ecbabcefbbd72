// Replacing long values on copies of real Access files, read back with
// mdb-export (a program that did not write them), every other value of the
// file compared before and after, and the structure checker run after every
// write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "JetWriterTestSupport.h"
#include "base/Exception.h"
#include "data/jet/LongValueWriter.h"

namespace jetwriter_test {
namespace {

using data::jet::JetRowAddress;
using data::jet::ReplaceLongValue;

constexpr const char* kProjects = "MSP_PROJECTS";
constexpr const char* kBinary = "RESERVED_BINARY_DATA";

// "" when equal; otherwise where the two first differ (large values are not
// printed whole).
std::string Difference(const std::string& want, const std::string& got) {
  if (want == got) return {};
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  return "sizes " + std::to_string(want.size()) + " / " + std::to_string(got.size()) + ", first difference at " +
         std::to_string(i);
}

// Every table but `table` exports exactly as before; `table` does, except
// for `column`.
void ExpectOnlyColumnChanged(const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after, const std::string& table,
                             const std::string& column) {
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [name, text] : before) {
    SCOPED_TRACE("table " + name);
    auto it = after.find(name);
    ASSERT_NE(it, after.end());
    if (name == table) {
      EXPECT_TRUE(RowsWithout(text, column) == RowsWithout(it->second, column));
    } else {
      EXPECT_EQ(Difference(text, it->second), "");
    }
  }
}

std::optional<std::string> ExportedBinary(const std::string& db, const std::string& table, const std::string& column,
                                          const std::string& key = {}, const std::string& keyValue = {}) {
  auto v = ExportedValue(db, table, column, key, keyValue);
  if (!v) return v;
  return HexDecode(*v);
}

class ReplaceSizes : public ::testing::TestWithParam<const char*> {};

TEST_P(ReplaceSizes, EachSizeReadsBackExactlyAndNothingElseChanges) {
  TempDir dir;
  const std::string db = dir.CopyIn(GetParam());
  const std::vector<JetRowAddress> rows = RowAddresses(db, kProjects);
  ASSERT_EQ(rows.size(), 1u);
  // Growing through every storage form, then shrinking back, so that each
  // form also gets deleted once.
  const size_t sizes[] = {0, 1, 64, 4000, 4100, 1u << 20, 20u << 20, 22970, 2100, 1, 0};
  std::uint32_t seed = 1;
  for (size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const auto before = ExportAllTables(db);
    const std::string value = PatternBytes(size, seed++);
    EXPECT_EQ(ReplaceLongValue(db, kProjects, rows[0], kBinary, value), rows[0]);
    auto got = ExportedBinary(db, kProjects, kBinary);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(Difference(value, *got), "");
    ExpectOnlyColumnChanged(before, ExportAllTables(db), kProjects, kBinary);
    EXPECT_EQ(CheckProblems(db), "");
    EXPECT_FALSE(FileExists(data::jet::JournalPathFor(db)));
  }
}

INSTANTIATE_TEST_SUITE_P(AccessFiles, ReplaceSizes,
                         ::testing::Values("test2V2000.mdb", "test2V2003.mdb", "test2V2007.accdb", "test2V2010.accdb",
                                           "test2V1997.mdb"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace jetwriter_test

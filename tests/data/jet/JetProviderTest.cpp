// The Access reader against the real test files, checked value by value
// against mdbtools' own programs run on the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "JetTestSupport.h"
#include "base/Exception.h"
#include "data/jet/reader/JetProvider.h"
#include "data/jet/reader/JetTableSource.h"

namespace {

using data::TFieldType;
using data::Value;
using jettest::ScratchDir;

// Runs two parameterised tests over the names in AccessFileNames(). Each copies its file into a
// scratch directory, opens the copy with OpenJetDatabase and has the mdbtools helpers read the
// same copy. The first compares table lists, the second field names and cells. Cells of both sides
// go through Normalised, which uses Canonical for decimals, so that differences in spelling alone
// do not count; only then are the rows sorted and compared by position.
std::string Canonical(const std::string& s) {
  // A decimal number without trailing zeros after the point.
  if (s.find('.') == std::string::npos) return s;
  std::string t = s;
  while (!t.empty() && t.back() == '0') t.pop_back();
  // Zeros go first, so "3.00" becomes "3." and then "3". A text without a point has already
  // returned, which keeps "100" from becoming "1".
  if (!t.empty() && t.back() == '.') t.pop_back();
  // ".00" ends up empty and "-.00" ends up as "-"; both count as zero.
  if (t.empty() || t == "-") t = "0";
  return t;
}

// Our value and mdb-export's, brought to one form per field type.
std::string Normalised(TFieldType type, const Value& v, bool ours) {
  // The marker keeps a null apart from an empty string, which would otherwise compare equal.
  if (!v) return "<null>";
  const std::string& s = *v;
  switch (type) {
    case TFieldType::ftBoolean:
      if (ours) return s == "True" ? "1" : "0";
      return s;
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
      return Canonical(s);
    case TFieldType::ftFloat: {
      char buf[64];
      // Six significant digits absorb differences in how the two sides print a float: 0.1 and
      // 0.100000001 both become "0.1".
      std::snprintf(buf, sizeof buf, "%.6g", std::strtod(s.c_str(), nullptr));
      return buf;
    }
    case TFieldType::ftDateTime: {
      // libmdb prints only days 0 to 1e6 (1899-12-30 to 4637-11-26); outside
      // it leaves this placeholder.
      const std::string outside = "<outside libmdb's dates>";
      if (!ours) return s == "1900-01-00 00:00:00" ? outside : s;
      std::string t = s;
      if (t.size() == 10) t += " 00:00:00";
      // Eight characters are a time alone, which belongs to day zero: "12:30:00" becomes
      // "1899-12-30 12:30:00".
      if (t.size() == 8) t = "1899-12-30 " + t;
      // Comparing text works because the date is written year first at fixed width. The upper
      // bound is the day after the last one printed, so every time on 4637-11-26 still counts as
      // inside.
      if (t < "1899-12-30" || t >= "4637-11-27") return outside;
      return t;
    }
    case TFieldType::ftBlob:
    case TFieldType::ftVarBytes:
      return ours ? s : jettest::HexDecode(s);
    default:
      return s;
  }
}

struct FileCase {
  std::string file;
};

class EveryAccessFile : public ::testing::TestWithParam<std::string> {
 protected:
  ScratchDir dir_;
};

TEST_P(EveryAccessFile, TableNamesAreMdbTablesWithoutSystemTables) {
  const std::string path = dir_.Copy(GetParam());
  auto db = data::jet::OpenJetDatabase(path);
  std::vector<std::string> expected;
  for (const auto& name : jettest::MdbTables(path)) {
    // rfind with position 0 matches at the start only, so a name with "MSys" further in stays in
    // the list.
    if (name.rfind("MSys", 0) != 0) expected.push_back(name);
  }
  EXPECT_EQ(db->TableNames(), expected);
  EXPECT_FALSE(expected.empty());
}

TEST_P(EveryAccessFile, FieldNamesAndEveryValueMatchMdbExport) {
  const std::string path = dir_.Copy(GetParam());
  auto db = data::jet::OpenJetDatabase(path);
  for (const auto& table : db->TableNames()) {
    SCOPED_TRACE(table);
    const auto exported = jettest::MdbExport(path, table);
    ASSERT_EQ(db->FieldNames(table), exported.columns);

    auto source = db->OpenTable(table);
    const auto& columns = source->Columns();
    ASSERT_EQ(columns.size(), exported.columns.size());
    // Equal row counts are required here because the last loop indexes both lists with one r.
    ASSERT_EQ(source->RowCount(), exported.rows.size());

    // Rows are compared as sets: libmdb lists a moved row where its copy
    // lies, we list it at its home slot, as Access does.
    std::vector<std::vector<std::string>> ours, theirs;
    for (size_t r = 0; r < source->RowCount(); ++r) {
      std::vector<std::string> row;
      for (size_t c = 0; c < columns.size(); ++c) {
        const Value v = columns[c].isLong ? source->LongValue(r, c) : source->Cell(r, c);
        row.push_back(Normalised(columns[c].type, v, true));
      }
      ours.push_back(std::move(row));
    }
    for (const auto& exportedRow : exported.rows) {
      ASSERT_EQ(exportedRow.size(), columns.size());
      std::vector<std::string> row;
      for (size_t c = 0; c < columns.size(); ++c) {
        row.push_back(Normalised(columns[c].type, exportedRow[c], false));
      }
      theirs.push_back(std::move(row));
    }
    // Sorting has to follow normalising, or two spellings of one value could put equal rows at
    // different positions.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    for (size_t r = 0; r < ours.size(); ++r) {
      for (size_t c = 0; c < columns.size(); ++c) {
        if (ours[r][c] != theirs[r][c]) {
          ADD_FAILURE() << "row " << r << " column " << columns[c].name << ": ours "
                        << ours[r][c].substr(0, 200) << " (" << ours[r][c].size()
                        << " bytes), mdb-export " << theirs[r][c].substr(0, 200) << " ("
                        << theirs[r][c].size() << " bytes)";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AccessTestData, EveryAccessFile,
                         ::testing::ValuesIn(jettest::AccessFileNames()),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) {
                             // GoogleTest accepts only letters, digits and underscores here:
                             // "test2V2000.mdb" becomes "test2V2000_mdb". The cast matters because
                             // isalnum is undefined for negative char values.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

}  // namespace

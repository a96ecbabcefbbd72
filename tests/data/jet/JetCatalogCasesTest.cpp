// The catalogue as the reader, the writer and the checker see it: a table
// name that is not quite text, and a catalogue that has lost its objects.
#include <gtest/gtest.h>

#include <algorithm>

#include "JetTestSupport.h"
#include "base/Exception.h"
#include "data/jet/check/JetCheck.h"
#include "data/jet/pages/JetPagesCatalog.h"
#include "data/jet/pages/JetPagesDataPage.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/pages/JetPagesSource.h"
#include "data/jet/pages/JetPagesTableDef.h"
#include "data/jet/reader/JetProvider.h"

namespace {

using namespace data::jet;
using jettest::ScratchDir;

std::string Utf16(const std::u16string& s) {
  std::string out;
  for (char16_t u : s) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// Rewrites the stored name of `table` in the copy's catalogue row, in place
// and at the same length: the first characters of the old name then one
// unpaired UTF-16 surrogate. Returns the new name as every reader shows it
// (the surrogate as U+FFFD).
std::string NameWithLoneSurrogate(const std::string& path, const std::string& table) {
  std::string bytes = jettest::ReadFile(path);
  auto file = JetPageFile::Open(path, JetPageFile::Mode::Read);
  JetFilePageSource source(*file);
  const JetCatalogTable entry = FindCatalogTable(source, table);
  const std::uint32_t pageSize = file->PageSize();
  const JetPageLayout layout =
      ReadPageLayout(file->Format(), file->ReadPage(entry.catalogRow.page), entry.catalogRow.page);
  file.reset();
  const JetRowExtent& row = layout.rows.at(entry.catalogRow.row);
  const size_t rowStart = size_t{entry.catalogRow.page} * pageSize + row.start;
  std::u16string name16(table.begin(), table.end());
  // Stored plainly, the name keeps its length in units; compressed (FF FE
  // and a byte per character), the same bytes hold two characters fewer.
  const std::string plain = Utf16(name16);
  const std::string compressed = "\xFF\xFE" + table;
  std::string_view rowBytes(bytes.data() + rowStart, row.length);
  size_t at = rowBytes.find(plain);
  std::u16string replacement;
  if (at != std::string_view::npos) {
    replacement = name16.substr(0, name16.size() - 1);
  } else {
    at = rowBytes.find(compressed);
    EXPECT_NE(at, std::string_view::npos) << "name not found in its catalogue row";
    if (at == std::string_view::npos) return {};
    replacement = name16.substr(0, (compressed.size() - 2) / 2);
  }
  replacement.push_back(u'\xD83D');
  const std::string stored = Utf16(replacement);
  bytes.replace(rowStart + at, stored.size(), stored);
  jettest::WriteFile(path, bytes);
  return std::string(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(replacement.size() - 1)) +
         "\xEF\xBF\xBD";
}

// A table whose stored name holds an unpaired surrogate is listed, opened,
// written to, checked and read back under one name everywhere in this tool,
// and mdb-export reads the value written under its spelling of the name. (The writer once looked the table up again by a name its own
// decoder spelled differently, and refused with "no such table".)
TEST(JetCatalogCases, NameWithALoneSurrogateIsTheSameEverywhere) {
  for (const char* fileName : {"test2V2000.mdb", "test2V2010.accdb"}) {
    SCOPED_TRACE(fileName);
    ScratchDir dir;
    const std::string path = dir.Copy(fileName);
    const std::string name = NameWithLoneSurrogate(path, "MSP_PROJECTS");
    ASSERT_FALSE(name.empty());

    auto db = OpenJetDatabase(path);
    const auto names = db->TableNames();
    ASSERT_NE(std::find(names.begin(), names.end(), name), names.end());
    // libmdb prints a unit it cannot convert as '?'; we show U+FFFD, which
    // no real character in a name can be mistaken for.
    const std::string theirName = name.substr(0, name.size() - 3) + "?";
    const auto theirNames = jettest::MdbTables(path);
    ASSERT_NE(std::find(theirNames.begin(), theirNames.end(), theirName), theirNames.end());

    auto t = db->OpenTable(name);
    size_t col = 0;
    while (col < t->Columns().size() && t->Columns()[col].name != "RESERVED_BINARY_DATA") ++col;
    ASSERT_LT(col, t->Columns().size());
    const std::string value = "a new value for a table with an odd name";
    ASSERT_NO_THROW(t->Update(0, {{col, value}}));
    EXPECT_TRUE(t->LongValue(0, col) == data::Value(value));

    const auto exported = jettest::MdbExport(path, theirName);
    ASSERT_FALSE(exported.rows.empty());
    ASSERT_TRUE(exported.rows[0][col]);
    EXPECT_EQ(jettest::HexDecode(*exported.rows[0][col]), value);
    const auto report = data::jet::CheckJetFile(path);
    EXPECT_TRUE(report.Clean()) << report.Text();
  }
}

// The same for a column: its stored name (in the table definition) holds
// an unpaired surrogate. The field list shows it as the writer and the
// checker read it, and a value is written to the column and read back by
// mdb-export (which spells it with '?').
TEST(JetCatalogCases, ColumnNameWithALoneSurrogateIsTheSameEverywhere) {
  ScratchDir dir;
  const std::string path = dir.Copy("test2V2000.mdb");
  std::vector<std::uint32_t> definitionPages;
  {
    auto file = JetPageFile::Open(path, JetPageFile::Mode::Read);
    JetFilePageSource source(*file);
    definitionPages = ReadTableDef(*file, FindCatalogTable(source, "MSP_PROJECTS").tdefPage).pages;
  }
  std::string bytes = jettest::ReadFile(path);
  const std::string stored = Utf16(u"RESERVED_BINARY_DATA");
  size_t at = std::string::npos;
  for (std::uint32_t page : definitionPages) {
    const size_t found = bytes.substr(size_t{page} * 4096, 4096).find(stored);
    if (found != std::string::npos) at = size_t{page} * 4096 + found;
  }
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + stored.size() - 2, 2, Utf16(u"\xD83D"));
  jettest::WriteFile(path, bytes);
  const std::string name = "RESERVED_BINARY_DAT\xEF\xBF\xBD";

  auto db = OpenJetDatabase(path);
  const auto fields = db->FieldNames("MSP_PROJECTS");
  const auto it = std::find(fields.begin(), fields.end(), name);
  ASSERT_NE(it, fields.end());
  const size_t col = static_cast<size_t>(it - fields.begin());
  auto t = db->OpenTable("MSP_PROJECTS");
  EXPECT_EQ(t->Columns()[col].name, name);
  const std::string value = "a new value for a column with an odd name";
  ASSERT_NO_THROW(t->Update(0, {{col, value}}));
  const auto exported = jettest::MdbExport(path, "MSP_PROJECTS");
  ASSERT_EQ(exported.columns.at(col), "RESERVED_BINARY_DAT?");
  ASSERT_TRUE(exported.rows.at(0).at(col));
  EXPECT_EQ(jettest::HexDecode(*exported.rows[0][col]), value);
  const auto report = data::jet::CheckJetFile(path);
  EXPECT_TRUE(report.Clean()) << report.Text();
  EXPECT_EQ(report.Text().find("RESERVED_BINARY_DAT?"), std::string::npos);
}

// A catalogue page zeroed: what is left lists none of the system objects,
// which every catalogue has. Listing the tables is a clear error, not an
// empty list, and the checker reports it.
TEST(JetCatalogCases, ZeroedCataloguePageIsDamage) {
  for (const char* fileName : {"test2V2000.mdb", "test2V1997.mdb"}) {
    SCOPED_TRACE(fileName);
    ScratchDir dir;
    const std::string path = dir.Copy(fileName);
    std::string bytes = jettest::ReadFile(path);
    const size_t pageSize = static_cast<unsigned char>(bytes[0x14]) == 0 ? 2048 : 4096;
    // The first data page of MSysObjects (definition on page 2).
    size_t page = 3;
    while (page * pageSize < bytes.size() &&
           !(bytes[page * pageSize] == 0x01 && bytes.compare(page * pageSize + 4, 4, std::string("\2\0\0\0", 4)) == 0)) {
      ++page;
    }
    ASSERT_LT(page * pageSize, bytes.size());
    bytes.replace(page * pageSize, pageSize, std::string(pageSize, '\0'));
    jettest::WriteFile(path, bytes);

    try {
      auto db = OpenJetDatabase(path);
      const auto names = db->TableNames();
      ADD_FAILURE() << "listed " << names.size() << " tables";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::Corrupt);
      EXPECT_NE(e.Message().find("已损坏"), std::string::npos) << e.Message();
    }
    const auto report = data::jet::CheckJetFile(path);
    EXPECT_FALSE(report.Clean());
    EXPECT_NE(report.Text().find("system objects are lost"), std::string::npos) << report.Text();
  }
}

}  // namespace

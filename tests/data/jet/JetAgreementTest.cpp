// The reader (the provider's page code, libmdb's table definitions) and the
// writer's page code read the same files: they must read them the same way.
// Every text unit and byte, every row, every long value and every table
// definition of every Access test file is read by both and compared. Where
// the two once differed, the case says which reading is right and why (the
// file Access wrote is the judge, mdb-export the witness).
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "JetTestSupport.h"
#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/jet/reader/JetCatalog.h"
#include "data/jet/reader/JetLongValue.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/pages/JetPagesCatalog.h"
#include "data/jet/pages/JetPagesLongValue.h"
#include "data/jet/pages/JetPagesRow.h"
#include "data/jet/pages/JetPagesSource.h"
#include "data/jet/pages/JetPagesTableDef.h"
#include "data/jet/reader/JetRow.h"
#include "data/jet/pages/JetText.h"
#include "data/jet/pages/UsageMap.h"

namespace {

using namespace data::jet;

std::span<const std::uint8_t> Span(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string Utf16(std::initializer_list<std::uint16_t> units) {
  std::string s;
  for (auto u : units) {
    s.push_back(static_cast<char>(u & 0xFF));
    s.push_back(static_cast<char>(u >> 8));
  }
  return s;
}

// Every UTF-16 unit, alone and between two letters, through the decoding of
// cell values (JetUnicodeToUtf8) and of names (DecodeJetText). A unit that is
// no character by itself (an unpaired surrogate) reads as U+FFFD in its place
// and leaves its neighbours as they are: that is how mdb-export shows such a
// name, and a name must read the same wherever it is looked up. (The writer
// had a decoder of its own that turned such a whole text into one U+FFFD, so
// a table named with one could be listed but not written to.)
TEST(JetAgreement, EveryUtf16Unit) {
  for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
    const std::string alone = Utf16({static_cast<std::uint16_t>(u)});
    const std::string between = Utf16({'A', static_cast<std::uint16_t>(u), 'B'});
    std::string expected;
    base::AppendUtf8(expected, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    // U+FEFF first is the bytes FF FE: the mark of compressed text, not a character.
    const std::string aloneExpected = u == 0xFEFF ? "" : expected;
    ASSERT_EQ(JetUnicodeToUtf8(Span(alone)), aloneExpected) << "unit " << u;
    ASSERT_EQ(DecodeJetText(false, 0, alone), aloneExpected) << "unit " << u;
    ASSERT_EQ(JetUnicodeToUtf8(Span(between)), "A" + expected + "B") << "unit " << u;
    ASSERT_EQ(DecodeJetText(false, 0, between), "A" + expected + "B") << "unit " << u;
  }
  // Pairs, and halves of pairs in the wrong order.
  const std::string pair = Utf16({0xD83D, 0xDE00});
  const std::string reversed = Utf16({0xDE00, 0xD83D});
  EXPECT_EQ(JetUnicodeToUtf8(Span(pair)), "\xF0\x9F\x98\x80");
  EXPECT_EQ(DecodeJetText(false, 0, pair), "\xF0\x9F\x98\x80");
  EXPECT_EQ(JetUnicodeToUtf8(Span(reversed)), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(DecodeJetText(false, 0, reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // An odd byte at the end is one more U+FFFD, in both plain and compressed text.
  const std::string odd = Utf16({'A'}) + "B";
  EXPECT_EQ(JetUnicodeToUtf8(Span(odd)), "A\xEF\xBF\xBD");
  EXPECT_EQ(DecodeJetText(false, 0, odd), "A\xEF\xBF\xBD");
  const std::string compressed = std::string("\xFF\xFE" "a\0", 4) + Utf16({0xD83D}) + std::string("\0b", 2);
  EXPECT_EQ(JetUnicodeToUtf8(Span(compressed)), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(DecodeJetText(false, 0, compressed), "a\xEF\xBF\xBD" "b");
}

// Every byte of the code pages the test files and Chinese Jet 3 files use,
// alone and between two letters. A byte the code page leaves undefined (or a
// lead byte with nothing after it) is one U+FFFD in its place. (The two
// decoders agreed here, the writer's only because it replaced each invalid
// UTF-8 byte of the unconverted text.)
TEST(JetAgreement, EveryCodePageByte) {
  for (std::uint16_t codePage : {1252, 936}) {
    JetCodePage reader(codePage);
    for (unsigned b = 0; b < 256; ++b) {
      const std::string alone(1, static_cast<char>(b));
      const std::string between = "a" + alone + "b";
      ASSERT_EQ(reader.ToUtf8(Span(alone)), DecodeJetText(true, codePage, alone)) << codePage << " byte " << b;
      ASSERT_EQ(reader.ToUtf8(Span(between)), DecodeJetText(true, codePage, between)) << codePage << " byte " << b;
    }
    if (codePage == 1252) {
      EXPECT_EQ(reader.ToUtf8(Span("a\x81" "b")), "a\xEF\xBF\xBD" "b");
    }
  }
  JetCodePage chinese(936);
  EXPECT_EQ(DecodeJetText(true, 936, "\xD6\xD0\xCE\xC4"), chinese.ToUtf8(Span("\xD6\xD0\xCE\xC4")));
  EXPECT_EQ(DecodeJetText(true, 936, "\x80"), "\xE2\x82\xAC");
}

// One Access test file read by both families.
struct BothReaders {
  explicit BothReaders(const std::string& path)
      : pages(path),
        codePage(pages.Header().codePage),
        catalog(pages, codePage),
        file(JetPageFile::Open(path, JetPageFile::Mode::Read)),
        source(*file) {
    for (const auto& t : ReadCatalog(source)) tdefPages[t.name] = t.tdefPage;
  }
  data::jet::JetPageFile pages;
  JetCodePage codePage;
  data::jet::JetCatalog catalog;
  std::unique_ptr<JetPageFile> file;
  JetFilePageSource source;
  std::map<std::string, std::uint32_t> tdefPages;
};

class EveryFile : public ::testing::TestWithParam<std::string> {};

void RowsAgree(const std::string& fileName);

// The table definitions libmdb reads and ours: the same columns in the same
// order with the same layout, the same owned-pages map. (Column names: the
// catalogue takes them from our text codec, since libmdb spells a unit that
// is no character '?'; on these files the two spell every name alike.)
TEST_P(EveryFile, TableDefinitionsAgree) {
  BothReaders both(jettest::AccessDataDir() + "/" + GetParam());
  ASSERT_FALSE(both.catalog.TableNames().empty());
  for (const auto& name : both.catalog.TableNames()) {
    SCOPED_TRACE(name);
    auto mdb = both.catalog.ReadTable(name);
    ASSERT_TRUE(mdb);
    ASSERT_TRUE(both.tdefPages.count(name)) << "the writer's catalogue does not list the table";
    EXPECT_EQ(both.tdefPages[name], mdb->tdefPage);
    const JetTableDef ours = ReadTableDef(*both.file, mdb->tdefPage);
    EXPECT_EQ(ours.varColumns > 0, mdb->rowsHaveVarTable);
    ASSERT_EQ(ours.columns.size(), mdb->columns.size());
    for (size_t i = 0; i < ours.columns.size(); ++i) {
      const auto& a = ours.columns[i];
      const auto& b = mdb->columns[i];
      SCOPED_TRACE(b.name);
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.type, b.type);
      EXPECT_EQ(a.number, b.number);
      EXPECT_EQ(a.IsFixed(), b.fixed);
      if (a.type == data::jet::kColumnBoolean) {
        // A Boolean has no bytes in the row (its null-mask bit is the value).
        // The file stores a length of 1 for it, which libmdb reports as 0;
        // neither reader takes bytes for it, so both readings hold.
        EXPECT_EQ(b.size, 0);
      } else if (a.IsFixed()) {
        EXPECT_EQ(a.fixedOffset, b.fixedOffset);
        EXPECT_EQ(a.length, b.size);
      } else {
        EXPECT_EQ(a.varIndex, b.varIndex);
      }
    }
    // The owned-pages map row libmdb hands over is the one the pointer names.
    JetDataPage mapPage = JetDataPage::Parse(both.file->Format(), both.file->ReadPage(ours.ownedMap.page),
                                                   ours.ownedMap.page);
    const std::string& row = mapPage.Row(ours.ownedMap.row).bytes;
    EXPECT_EQ(std::string(mdb->usageMap.begin(), mdb->usageMap.end()), row);
  }
}

// Every row of every user table: both scans list the same rows at the same
// places, both crackers cut every column the same way, and both long-value
// readers give the same bytes for every long value (or both refuse it).
TEST_P(EveryFile, RowsAndLongValuesAgree) {
  try {
    RowsAgree(GetParam());
  } catch (const base::Exception& e) {
    FAIL() << e.Message() << " / " << e.Detail();
  }
}

void RowsAgree(const std::string& fileName) {
  BothReaders both(jettest::AccessDataDir() + "/" + fileName);
  size_t rows = 0, longValues = 0;
  for (const auto& name : both.catalog.TableNames()) {
    SCOPED_TRACE(name);
    auto def = both.catalog.ReadTable(name);
    ASSERT_TRUE(def);
    const JetTableDef ours = ReadTableDef(*both.file, def->tdefPage);
    struct Seen {
      data::jet::JetRowAddress home, data;
      std::string bytes;
    };
    std::vector<Seen> readerRows;
    data::jet::ForEachJetRow(both.pages, *def, [&](auto home, auto at, auto bytes) {
      readerRows.push_back({home, at, std::string(bytes.begin(), bytes.end())});
    });
    std::vector<JetTableRow> writerRows;
    ForEachTableRow(both.source, ours, [&](const JetTableRow& r) { writerRows.push_back(r); });
    ASSERT_EQ(readerRows.size(), writerRows.size());
    for (size_t r = 0; r < readerRows.size(); ++r) {
      const Seen& a = readerRows[r];
      const JetTableRow& b = writerRows[r];
      ASSERT_EQ(a.home.page, b.address.page);
      ASSERT_EQ(a.home.row, b.address.row);
      ASSERT_EQ(a.data.page, b.dataAddress.page);
      ASSERT_EQ(a.data.row, b.dataAddress.row);
      ASSERT_EQ(a.bytes, b.bytes);
      const auto slices = data::jet::SliceRow(both.pages, *def, Span(a.bytes));
      // A table without variable columns has rows without an offset table;
      // the writer's cracker once read one there all the same.
      const JetRowView parts = CrackRow(both.file->Format(), b.bytes, ours.varColumns > 0);
      for (size_t c = 0; c < def->columns.size(); ++c) {
        const auto& col = ours.columns[c];
        SCOPED_TRACE(col.name);
        const auto& s = slices[c];
        const std::optional<std::string_view> bytes = ColumnBytes(parts, col);
        if (col.type == data::jet::kColumnBoolean) {
          EXPECT_EQ(s.boolValue, !parts.IsNull(col.number));
          continue;
        }
        ASSERT_EQ(s.isNull, !bytes.has_value());
        if (s.isNull) continue;
        const std::string_view readerBytes = std::string_view(a.bytes).substr(s.start, s.length);
        ASSERT_EQ(readerBytes, *bytes);
        if (!col.IsLongValue()) continue;
        ++longValues;
        std::optional<std::string> fromReader, fromWriter;
        try {
          fromReader = data::jet::ReadWholeLongValue(both.pages, Span(readerBytes));
        } catch (const base::Exception&) {
        }
        try {
          fromWriter = ReadLongValue(both.source, *bytes).bytes;
        } catch (const base::Exception&) {
        }
        ASSERT_EQ(fromReader.has_value(), fromWriter.has_value()) << "row " << r;
        if (fromReader) {
          ASSERT_EQ(*fromReader, *fromWriter);
        }
      }
      ++rows;
    }
  }
  EXPECT_GT(rows, 0u);
  ::testing::Test::RecordProperty("rows", static_cast<int>(rows));
  ::testing::Test::RecordProperty("longValues", static_cast<int>(longValues));
}

INSTANTIATE_TEST_SUITE_P(AccessFiles, EveryFile, ::testing::ValuesIn(jettest::AccessFileNames()),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

// The one moved-row rule, as both scans apply it: a lookup row leads one hop
// to a row flagged as moved on a page of its own table. overflowTestV2000.mdb
// keeps the lookup row of Table1 at page 27 row 2 (pointing at page 28 row
// 0); each case points it elsewhere.
TEST(JetAgreement, OneMovedRowRule) {
  struct Case {
    const char* what;
    std::uint32_t page;
    std::uint8_t row;
  } cases[] = {
      {"at another lookup row (a second hop)", 27, 4},
      {"at a row that is not there", 28, 9},
      {"at a page that is no data page of the table", 2, 0},
      {"past the end of the file", 0xFFFFFF, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    jettest::ScratchDir dir;
    const std::string path = dir.Copy("overflowTestV2000.mdb");
    std::string bytes = jettest::ReadFile(path);
    const size_t entry = 27 * 4096 + 14 + 2 * 2;
    const size_t start = 27 * 4096 + ((static_cast<std::uint8_t>(bytes[entry]) | (static_cast<std::uint8_t>(bytes[entry + 1]) << 8)) & 0x1FFF);
    bytes[start] = static_cast<char>(c.row);
    bytes[start + 1] = static_cast<char>(c.page & 0xFF);
    bytes[start + 2] = static_cast<char>((c.page >> 8) & 0xFF);
    bytes[start + 3] = static_cast<char>(c.page >> 16);
    jettest::WriteFile(path, bytes);

    BothReaders both(path);
    auto def = both.catalog.ReadTable("Table1");
    ASSERT_TRUE(def);
    try {
      data::jet::ForEachJetRow(both.pages, *def, [](auto, auto, auto) {});
      ADD_FAILURE() << "the reader's scan took it";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::Corrupt);
    }
    const JetTableDef ours = ReadTableDef(*both.file, def->tdefPage);
    try {
      ForEachTableRow(both.source, ours, [](const JetTableRow&) {});
      ADD_FAILURE() << "the writer's scan took it";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::Corrupt);
    }
  }
}

}  // namespace

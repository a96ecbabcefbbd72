// The 8-bit form of text fields: Memo AsString / BlobSize / LoadFromFile in
// GB18030 over a real Access file (a copy of nwind.mdb), and a SQLite text
// column written from its 8-bit form.
#include <gtest/gtest.h>

#include <filesystem>

#include "SqliteTestDb.h"
#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/Connection.h"
#include "data/Table.h"

namespace data {
namespace {

using testing::TempDir;

class MemoFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    copy = dir.File("nwind.mdb");
    std::filesystem::copy_file(std::string(VARNOOK_TESTDATA) + "/access/nwind.mdb", copy);
    conn.SetConnectionString(testing::JetConnectionString(copy));
    table.SetTableName("Categories");
    table.Open();
  }
  TempDir dir;
  std::string copy;
  Connection conn;
  Table table{&conn};
};

TEST_F(MemoFieldTest, MemoIsALargeObjectReadAsEightBitText) {
  Field& memo = table.FieldByName("Description");
  ASSERT_EQ(memo.DataType(), TFieldType::ftMemo);
  EXPECT_TRUE(memo.IsLargeObject());
  EXPECT_EQ(memo.AsString(), "Soft drinks, coffees, teas, beers, and ales");
  EXPECT_EQ(memo.BlobSize(), 43);
  const std::string out = dir.File("memo.Other");
  memo.SaveToFile(out);
  EXPECT_EQ(testing::ReadFileBytes(out), memo.AsString());
}

TEST_F(MemoFieldTest, LoadFromFileReadsTheFileAsGb18030) {
  Field& memo = table.FieldByName("Description");
  const std::string text = "Umsätze 中文 €";
  const std::string ansi = base::Utf8ToAnsi(text);
  const std::string source = dir.File("memo.txt");
  testing::WriteFileBytes(source, ansi);
  table.Edit();
  memo.LoadFromFile(source);
  // The pending value is the text: its 8-bit form is the file's bytes again.
  EXPECT_EQ(memo.AsString(), ansi);
  EXPECT_EQ(memo.DisplayText(), text);
  EXPECT_EQ(memo.BlobSize(), static_cast<std::int64_t>(ansi.size()));

  // Bytes that are not GB18030 text are refused, and the pending value stays.
  for (const std::string& bad : {std::string("\x81\x20", 2), std::string("ok\xFF"),
                                std::string("\x84\x31\xA4", 3)}) {
    SCOPED_TRACE(testing::Hex(bad));
    testing::WriteFileBytes(source, bad);
    try {
      memo.LoadFromFile(source);
      ADD_FAILURE() << "took invalid text";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::InvalidArgument);
      EXPECT_NE(e.Message().find(source), std::string::npos) << e.Message();
    }
    EXPECT_EQ(memo.AsString(), ansi);
  }
  table.Cancel();
  EXPECT_EQ(memo.AsString(), "Soft drinks, coffees, teas, beers, and ales");
}

TEST_F(MemoFieldTest, FilesInUtf8AreReadAsAskedAndAskedAbout) {
  Field& memo = table.FieldByName("Description");
  const std::string source = dir.File("memo.txt");
  const std::string text = "Umsätze 中文";
  table.Edit();
  // Read as UTF-8: the text itself, given back the same way.
  testing::WriteFileBytes(source, text);
  EXPECT_TRUE(memo.LoadFromFile(source, base::TextEncoding::Utf8));
  EXPECT_EQ(memo.DisplayText(), text);
  EXPECT_EQ(memo.AsFileContent(base::TextEncoding::Utf8), text);
  EXPECT_EQ(memo.AsFileContent(base::TextEncoding::Gb18030), base::Utf8ToAnsi(text));
  testing::WriteFileBytes(source, "ok\xFF");
  EXPECT_THROW(memo.LoadFromFile(source, base::TextEncoding::Utf8), base::Exception);
  EXPECT_EQ(memo.DisplayText(), text);

  // Read as GB18030, a UTF-8 file beyond ASCII is asked about; an answer of
  // no stores nothing.
  int asked = 0;
  bool answer = false;
  auto ask = [&] {
    ++asked;
    return answer;
  };
  testing::WriteFileBytes(source, "中文");
  EXPECT_FALSE(memo.LoadFromFile(source, base::TextEncoding::Gb18030, ask));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(memo.DisplayText(), text);
  answer = true;
  EXPECT_TRUE(memo.LoadFromFile(source, base::TextEncoding::Gb18030, ask));
  EXPECT_EQ(memo.DisplayText(), base::AnsiToUtf8("中文"));
  // ASCII and GB18030 text are not asked about.
  for (const std::string& plain : {std::string("plain"), base::Utf8ToAnsi("中文")}) {
    testing::WriteFileBytes(source, plain);
    EXPECT_TRUE(memo.LoadFromFile(source, base::TextEncoding::Gb18030, ask));
  }
  EXPECT_EQ(asked, 2);
  // UTF-8 that is no GB18030 text is refused with the advice; other bytes
  // without it.
  testing::WriteFileBytes(source, "中");
  try {
    memo.LoadFromFile(source, base::TextEncoding::Gb18030, ask);
    ADD_FAILURE() << "took invalid text";
  } catch (const base::Exception& e) {
    EXPECT_NE(e.Message().find(Utf8FileAdvice()), std::string::npos) << e.Message();
  }
  testing::WriteFileBytes(source, "ok\xFF");
  try {
    memo.LoadFromFile(source);
    ADD_FAILURE() << "took invalid text";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Message().find("UTF-8"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(memo.DisplayText(), base::AnsiToUtf8(base::Utf8ToAnsi("中文")));
  table.Cancel();
}

TEST(SqliteTextFieldTest, TextIsStoredAsUtf8FromItsEightBitForm) {
  TempDir dir;
  const std::string path = dir.File("text.sqlite");
  {
    testing::SqliteDb db(path);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'x');");
  }
  Connection conn;
  conn.SetConnectionString(testing::JetConnectionString(path));
  Table table(&conn);
  table.SetTableName("t");
  table.Open();
  Field& name = table.FieldByName("name");
  table.Edit();
  name.SetAsString(base::Utf8ToAnsi("Umsätze 中文"));
  EXPECT_THROW(name.SetAsString("\x81\x20"), base::Exception);
  table.Post();
  EXPECT_EQ(testing::Sqlite3Query(path, "SELECT typeof(name) || ':' || name FROM t"),
            "text:Umsätze 中文");
  EXPECT_EQ(table.CellDisplayText(0, 1), "Umsätze 中文");
  table.Edit();
  name.SetNull();
  table.Post();
  EXPECT_EQ(testing::Sqlite3Query(path, "SELECT typeof(name) FROM t"), "null");
  EXPECT_TRUE(name.IsNull());
}

}  // namespace
}  // namespace data

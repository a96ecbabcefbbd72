// export and replace, run as a script runs them, against real databases:
// copies of the Access test files and SQLite files the tests write.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef VARNOOK_TEST_WITH_QTGUI
#include <QImage>
#endif

#include "CliRunner.h"
#include "TransferTestSupport.h"

using cli_test::CliOptions;
using cli_test::Lines;
using cli_test::RunCli;
using transfer_test::Hex;
using transfer_test::ListDir;
using transfer_test::MdbExportColumn;
using transfer_test::Random;
using transfer_test::ReadFile;
using transfer_test::RunCommand;
using transfer_test::ScratchDir;
using transfer_test::ShellQuote;
using transfer_test::SqliteDb;
using transfer_test::WriteFile;
namespace fs = std::filesystem;

namespace {

std::uint32_t U32(std::string_view b, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::string Summary(std::uint64_t files, std::uint64_t bytes, std::uint64_t nulls,
                    std::uint64_t failures) {
  return "已写出 " + std::to_string(files) + " 个文件，共 " + std::to_string(bytes) +
         " 字节；跳过空值 " + std::to_string(nulls) + " 个；失败 " + std::to_string(failures) +
         " 个\n";
}

// The value sqlite3 (a program that is not ours) reads from a database.
std::string SqliteHex(const std::string& db, const std::string& sql) {
  std::string out = RunCommand("sqlite3 " + ShellQuote(db) + " " + ShellQuote(sql));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class NwindExport : public ::testing::Test {
 protected:
  void SetUp() override { db_ = transfer_test::CopyAccessFile("nwind.mdb", dir_); }
  ScratchDir dir_;
  std::string db_;
};

// Without unwrapping, each file holds exactly the bytes Access stored, as
// mdb-export (a reader that is not ours) gives them.
TEST_F(NwindExport, EveryPhotoAsStored) {
  const auto expected = MdbExportColumn(db_, "Employees", "Photo");
  ASSERT_EQ(expected.size(), 9u);
  const std::string out = dir_.File("photos");
  const auto r = RunCli({"export", db_, "Employees", "Photo", "--all", "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  std::uint64_t bytes = 0;
  std::vector<std::string> names;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string name = std::to_string(i + 1) + ".Other";  // 15 1C names no format
    names.push_back(name);
    ASSERT_EQ(ReadFile(out + "/" + name), *expected[i]);
    bytes += expected[i]->size();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListDir(out), names);
  EXPECT_EQ(r.out, Summary(9, bytes, 0, 0));
  EXPECT_EQ(r.err, "");

  // detect --unwrap-ole looks through the wrapper of such a file.
  const auto d = RunCli({"detect", "--unwrap-ole", out + "/1.Other"});
  EXPECT_EQ(d.out, "BMP\t" + std::to_string(U32(*expected[0], 78 + 2)) + "\t" + out + "/1.Other\n");
  EXPECT_EQ(RunCli({"detect", out + "/1.Other"}).out.substr(0, 6), "Other\t");
}

// Unwrapped, each file is the BMP picture inside the wrapper: a picture
// decoder reads it, and its bytes are those at offset 78, to the size the
// BMP states.
TEST_F(NwindExport, UnwrappedPicturesAreBmpFiles) {
  struct Column {
    const char* table;
    const char* field;
    const char* nameField;
    size_t rows;
  } columns[] = {{"Employees", "Photo", "LastName", 9}, {"Categories", "Picture", "CategoryName", 8}};
  for (const Column& c : columns) {
    SCOPED_TRACE(c.table);
    const auto raw = MdbExportColumn(db_, c.table, c.field);
    ASSERT_EQ(raw.size(), c.rows);
    const auto names = transfer_test::MdbExportTextColumn(db_, c.table, c.nameField);
    const std::string out = dir_.File(std::string(c.table) + "-bmp");
    const auto r = RunCli({"export", db_, c.table, c.field, "--all", "-o", out, "--unwrap-ole",
                           "--name-field", c.nameField});
    ASSERT_EQ(r.code, 0) << r.err;
    std::uint64_t bytes = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      SCOPED_TRACE(i);
      std::string name = *names[i];  // "Grains/Cereals" is a category
      for (char& ch : name) {
        if (ch == '/') ch = '_';
      }
      const std::string path = out + "/" + name + ".BMP";
      const std::string file = ReadFile(path);
      ASSERT_EQ(file, raw[i]->substr(78, U32(*raw[i], 78 + 2)));
      bytes += file.size();
#ifdef VARNOOK_TEST_WITH_QTGUI
      QImage image;
      ASSERT_TRUE(image.load(QString::fromStdString(path), "BMP"));
      EXPECT_EQ(static_cast<std::uint32_t>(image.width()), U32(file, 18));
      EXPECT_EQ(static_cast<std::uint32_t>(image.height()), U32(file, 22));
#endif
    }
    EXPECT_EQ(r.out, Summary(c.rows, bytes, 0, 0));
  }
#ifdef VARNOOK_TEST_WITH_QTGUI
  QImage first(QString::fromStdString(dir_.File("Employees-bmp/Davolio.BMP")));
  EXPECT_EQ(first.width(), 192);
  EXPECT_EQ(first.height(), 223);
#endif
}

TEST_F(NwindExport, OneRecordGoesToTheNamedFile) {
  const auto raw = MdbExportColumn(db_, "Employees", "Photo");
  const std::string name = dir_.File("photo.jpg");
  auto r = RunCli({"export", db_, "Employees", "Photo", "--row", "3", "-o", name});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, name + ".Other\n");
  EXPECT_EQ(ReadFile(name + ".Other"), *raw[2]);

  r = RunCli({"export", db_, "Employees", "Photo", "--row", "3", "-o", name, "--unwrap-ole", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(name + ".BMP"), raw[2]->substr(78, U32(*raw[2], 80)));
  EXPECT_NE(r.out.find("\"format\":\"BMP\""), std::string::npos);
  EXPECT_NE(r.out.find("\"unwrapped\":true"), std::string::npos);
}

// replace then export on copies of Access files of each generation, read
// back by mdb-export: the new value where it was put, every other value as
// it was.
TEST(AccessReplace, RoundTripReadBackByMdbExport) {
  struct Case {
    const char* file;
    const char* table;
    const char* field;
    size_t row;
  } cases[] = {
      {"test2V1997.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 1},
      {"test2V2000.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 1},
      {"test2V2007.accdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 1},
      {"nwind.mdb", "Employees", "Photo", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    const std::string db = transfer_test::CopyAccessFile(c.file, dir);
    const auto before = MdbExportColumn(db, c.table, c.field);
    const std::string bytes = "\x89PNG" + Random(50000, 3);
    WriteFile(dir.File("new.png"), bytes);
    auto r = RunCli({"replace", db, c.table, c.field, "--row", std::to_string(c.row), dir.File("new.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto after = MdbExportColumn(db, c.table, c.field);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(after[i], i + 1 == c.row ? std::optional<std::string>(bytes) : before[i]);
    }
    r = RunCli({"export", db, c.table, c.field, "--row", std::to_string(c.row), "-o", dir.File("back")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.File("back.PNG")), bytes);
  }
}

// A memo field's text through files: GB18030 by default, UTF-8 on request;
// without --encoding a UTF-8 file is refused with advice rather than stored
// as other characters. Read back by mdb-export; export and replace with the
// same encoding give back the same text.
TEST(MemoEncoding, ReplaceAndExportInEitherEncoding) {
  ScratchDir dir;
  const std::string db = transfer_test::CopyAccessFile("test2V2000.mdb", dir);
  auto description = [&] { return *transfer_test::MdbExportTextColumn(db, "MSP_PROJECTS", "PROJ_PROP_AUTHOR")[0]; };
  const std::string original = description();
  const std::string utf8 = "中文 Umsätze";
  // The UTF-8 bytes read as GB18030 (one of the characters is a private one).
  const std::string misread = "\xE6\xB6\x93\xEE\x85\x9F\xE6\x9E\x83 Ums\xE7\x9B\xB2tze";
  const std::string gb18030 = "\xD6\xD0\xCE\xC4 Ums\x81\x30\x8A\x31tze";  // the same text in GB18030
  WriteFile(dir.File("utf8.txt"), utf8);
  WriteFile(dir.File("gb.txt"), gb18030);
  WriteFile(dir.File("bad.txt"), "\xD6\xD0\xFF");
  auto replace = [&](const std::string& file, std::vector<std::string> extra) {
    std::vector<std::string> words{"replace", db, "MSP_PROJECTS", "PROJ_PROP_AUTHOR", "--row", "1", dir.File(file)};
    words.insert(words.end(), extra.begin(), extra.end());
    return RunCli(words);
  };
  auto exported = [&](std::vector<std::string> extra) {
    std::vector<std::string> words{"export", db, "MSP_PROJECTS", "PROJ_PROP_AUTHOR", "--row", "1", "-o",
                                   dir.File("back")};
    words.insert(words.end(), extra.begin(), extra.end());
    const auto r = RunCli(words);
    EXPECT_EQ(r.code, 0) << r.err;
    return ReadFile(dir.File("back.Other"));
  };

  // Refused: a UTF-8 file without --encoding, a file that is not text in
  // the encoding given, an encoding of another name.
  auto r = replace("utf8.txt", {});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("iconv -f UTF-8 -t GB18030"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--encoding utf-8"), std::string::npos) << r.err;
  EXPECT_EQ(replace("bad.txt", {"--encoding", "utf-8"}).code, 1);
  EXPECT_EQ(replace("gb.txt", {"--encoding=latin1"}).code, 2);
  EXPECT_EQ(RunCli({"export", db, "MSP_PROJECTS", "PROJ_PROP_AUTHOR", "--row", "1", "-o", dir.File("x"),
                    "--encoding", "ucs2"}).code, 2);
  EXPECT_EQ(description(), original);

  struct Case {
    const char* file;
    std::vector<std::string> encoding;
    std::string stored;
  } cases[] = {
      {"gb.txt", {}, utf8},
      {"gb.txt", {"--encoding", "gb18030"}, utf8},
      {"utf8.txt", {"--encoding", "UTF-8"}, utf8},
      {"utf8.txt", {"--encoding=utf8"}, utf8},
      // Asked for by name, the UTF-8 bytes are read as GB18030 after all.
      {"utf8.txt", {"--encoding", "gb18030"}, misread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.encoding.empty() ? "" : " " + c.encoding.back()));
    r = replace(c.file, c.encoding);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(description(), c.stored);
    EXPECT_EQ(exported(c.encoding), ReadFile(dir.File(c.file)));
  }
  EXPECT_EQ(exported({"--encoding", "utf-8"}), misread);
  EXPECT_EQ(exported({}), utf8);
}

class SqliteExport : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("t.db");
    SqliteDb db(db_);
    db.Exec("CREATE TABLE pics(id INTEGER PRIMARY KEY, name TEXT, data BLOB, n INTEGER)");
  }
  void Add(const std::optional<std::string>& name, const std::optional<std::string>& data) {
    SqliteDb db(db_);
    db.Run("INSERT INTO pics(name, data, n) VALUES(?1, ?2, 7)", {name, data});
  }
  ScratchDir dir_;
  std::string db_;
};

// Names from a field never leave the folder, never hide, never clash.
TEST_F(SqliteExport, NamesFromAFieldAreSafeAndUnique) {
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "图片";  // 600 bytes
  const std::vector<std::optional<std::string>> names = {
      "a", "a", "A", "../x", "/etc/passwd", "..", ".", "a\nb", "", std::nullopt,
      ".varnook-export-1-1.part", "中文", longName, "x:y*z?", "3",
  };
  for (size_t i = 0; i < names.size(); ++i) Add(names[i], "\xFF\xD8" + std::to_string(i));
  const std::string out = dir_.File("out");
  const auto r = RunCli({"export", db_, "pics", "data", "--all", "-o", out, "--name-field", "name"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> listed = ListDir(out);
  const std::set<std::string> files(listed.begin(), listed.end());
  const std::string cut = longName.substr(0, 249);  // 83 whole characters + ".JPEG"
  const std::set<std::string> expected = {
      "a.JPEG", "a~2.JPEG", "A~3.JPEG", "_._x.JPEG", "_etc_passwd.JPEG", "_..JPEG", "_.JPEG",
      "a_b.JPEG", "9.JPEG", "10.JPEG", "_varnook-export-1-1.part.JPEG", "中文.JPEG",
      cut + ".JPEG", "x_y_z_.JPEG", "3.JPEG",
  };
  EXPECT_EQ(files, expected);
  for (const std::string& f : files) EXPECT_LE(f.size(), 255u) << f;
  // Each file holds its own record's bytes: "a~2" is the second record.
  EXPECT_EQ(ReadFile(out + "/a~2.JPEG"), "\xFF\xD8" "1");
  EXPECT_EQ(ReadFile(out + "/9.JPEG"), "\xFF\xD8" "8");  // empty name: its position
  // Nothing was written outside the folder.
  EXPECT_EQ(ListDir(dir_.Path().string()), (std::vector<std::string>{"out", "t.db"}));
}

// A view whose third value cannot be read (the expression overflows): that
// record is reported and the run goes on; a null writes no file and is
// counted; an empty value writes an empty file.
TEST_F(SqliteExport, NullsEmptyValuesAndAnUnreadableRecord) {
  Add("bmp", std::string("BM\0", 3));
  Add("jpeg", "\xFF\xD8\xFF");
  Add("bad", "x");
  Add("null", std::nullopt);
  Add("empty", "");
  {
    SqliteDb db(db_);
    db.Exec(
        "CREATE VIEW v AS SELECT id, name, CASE WHEN id = 3 THEN abs(-9223372036854775807 - 1) "
        "ELSE data END AS data FROM pics");
  }
  const std::string out = dir_.File("out");
  const auto r = RunCli({"export", db_, "v", "data", "--all", "-o", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ListDir(out), (std::vector<std::string>{"1.BMP", "2.JPEG", "5.Other"}));
  EXPECT_EQ(ReadFile(out + "/5.Other"), "");
  EXPECT_EQ(r.out, Summary(3, 6, 1, 1));
  const auto errors = Lines(r.err);
  ASSERT_EQ(errors.size(), 1u) << r.err;
  EXPECT_EQ(errors[0].rfind("varnook-cli: 第 3 条记录：", 0), 0u) << errors[0];

  // The same run as JSON, read by an independent parser.
  const auto j = RunCli({"export", db_, "v", "data", "--all", "-o", out, "--json"});
  EXPECT_EQ(j.code, 1);
  WriteFile(dir_.File("out.json"), j.out);
  EXPECT_EQ(RunCommand("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                       "s=d[\"summary\"]; r=d[\"records\"]; "
                       "print(s[\"files\"], s[\"bytes\"], s[\"nulls\"], s[\"failures\"], "
                       "r[0][\"name\"], r[1][\"format\"], \"error\" in r[2], r[3][\"null\"], "
                       "r[4][\"size\"])' " +
                       ShellQuote(dir_.File("out.json"))),
            "3 6 1 1 1.BMP JPEG True True 0\n");
}

TEST_F(SqliteExport, OneRecordFollowsTheWindowsNamingAndReplacesWithoutAsking) {
  Add("p", "\xFF\xD8 new");
  Add("q", std::nullopt);
  const std::string name = dir_.File("photo.jpg");
  WriteFile(name + ".JPEG", "an older export, to be replaced");
  auto r = RunCli({"export", db_, "pics", "data", "--row", "1", "-o", name});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(name + ".JPEG"), "\xFF\xD8 new");
  // A null is an empty file, as the window writes it.
  r = RunCli({"export", db_, "pics", "data", "--row", "2", "-o", name});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(name + ".Other"), "");

  // Refusals leave no file behind.
  r = RunCli({"export", db_, "pics", "n", "--row", "1", "-o", dir_.File("num")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Invalid class typecast"), std::string::npos) << r.err;
  r = RunCli({"export", db_, "pics", "data", "--row", "3", "-o", dir_.File("three")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("第 3 条记录不存在"), std::string::npos) << r.err;
  r = RunCli({"export", db_, "pics", "nosuch", "--row", "1", "-o", dir_.File("none")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ADOTable1: Field 'nosuch' not found"), std::string::npos) << r.err;
  EXPECT_EQ(ListDir(dir_.Path().string()),
            (std::vector<std::string>{"photo.jpg.JPEG", "photo.jpg.Other", "t.db"}));
}

// --row N counts in the grid's order (rowid order, not the order of
// insertion, gaps left by deleted rows closed), and the record is found
// without the table's snapshot: the same record, the same errors.
TEST_F(SqliteExport, ARecordNumberCountsInTheGridsOrder) {
  {
    SqliteDb db(db_);
    db.Exec("INSERT INTO pics(id, data) VALUES (50, x'32'), (7, x'31'), (90, x'34'), (60, x'33'), (8, x'00');"
            "DELETE FROM pics WHERE id = 8;"
            "CREATE TABLE empty(id INTEGER PRIMARY KEY, data BLOB)");
  }
  for (int row = 1; row <= 4; ++row) {
    SCOPED_TRACE(row);
    const std::string name = dir_.File("r" + std::to_string(row));
    auto r = RunCli({"export", db_, "pics", "data", "--row", std::to_string(row), "-o", name});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(name + ".Other"), std::to_string(row));
  }
  WriteFile(dir_.File("new"), "new third");
  ASSERT_EQ(RunCli({"replace", db_, "pics", "data", "--row", "3", dir_.File("new")}).code, 0);
  EXPECT_EQ(SqliteHex(db_, "SELECT group_concat(id || '=' || CAST(data AS TEXT), ',') FROM pics"),
            "7=1,50=2,60=new third,90=4");
  const std::pair<std::vector<std::string>, const char*> refusals[] = {
      {{"export", db_, "pics", "data", "--row", "5", "-o", dir_.File("x")}, "第 5 条记录不存在：表“pics”有 4 条记录"},
      {{"replace", db_, "pics", "data", "--row", "5", dir_.File("new")}, "第 5 条记录不存在：表“pics”有 4 条记录"},
      {{"export", db_, "empty", "data", "--row", "1", "-o", dir_.File("x")}, "第 1 条记录不存在：表“empty”有 0 条记录"},
  };
  for (const auto& [args, words] : refusals) {
    SCOPED_TRACE(words);
    const auto r = RunCli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("x.Other")));
}

// replace, then export, read back by sqlite3: the same bytes each way; a
// refused replace leaves the stored value exactly as it was.
TEST_F(SqliteExport, ReplaceThenExportRoundTrip) {
  Add("a", "old one");
  Add("b", "old two");
  const std::string file = dir_.File("new.bin");
  const std::string bytes = Random(300000, 5);
  WriteFile(file, bytes);
  auto r = RunCli({"replace", db_, "pics", "data", "--row", "2", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(SqliteHex(db_, "SELECT hex(data) FROM pics WHERE id = 2"), Hex(bytes));
  EXPECT_EQ(SqliteHex(db_, "SELECT hex(data) FROM pics WHERE id = 1"), Hex("old one"));
  r = RunCli({"export", db_, "pics", "data", "--row", "2", "-o", dir_.File("back")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_.File("back.Other")), bytes);

  // An empty file makes the value empty (not null).
  WriteFile(dir_.File("empty"), "");
  ASSERT_EQ(RunCli({"replace", db_, "pics", "data", "--row", "1", dir_.File("empty")}).code, 0);
  EXPECT_EQ(SqliteHex(db_, "SELECT typeof(data) || ':' || length(data) FROM pics WHERE id = 1"),
            "blob:0");

  // Refused: the database's trigger, a field that is no large object, a
  // file that cannot be read, a record that does not exist.
  {
    SqliteDb db(db_);
    db.Exec("CREATE TRIGGER no_change BEFORE UPDATE ON pics WHEN NEW.id = 2 "
            "BEGIN SELECT RAISE(ABORT, 'locked by trigger'); END");
  }
  WriteFile(dir_.File("other"), "other bytes");
  struct Case {
    std::vector<std::string> args;
    const char* words;
  } cases[] = {
      {{"replace", db_, "pics", "data", "--row", "2", dir_.File("other")}, "locked by trigger"},
      {{"replace", db_, "pics", "n", "--row", "2", dir_.File("other")}, "Invalid class typecast"},
      {{"replace", db_, "pics", "data", "--row", "2", dir_.File("missing")}, "missing"},
      {{"replace", db_, "pics", "data", "--row", "9", dir_.File("other")}, "第 9 条记录不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    r = RunCli(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_EQ(SqliteHex(db_, "SELECT hex(data) FROM pics WHERE id = 2"), Hex(bytes));
  }
}

// A value of several pieces from a file and from standard input (read from
// the spooled copy while it is written) is stored exactly.
TEST_F(SqliteExport, ALargeValueFromAFileOrStandardInputIsStoredExactly) {
  Add("a", "old one");
  Add("b", "old two");
  const std::string fromFile = Random((3 << 20) + 5, 6);
  const std::string fromInput = Random((3 << 20) + 11, 7);
  WriteFile(dir_.File("big.bin"), fromFile);
  auto r = RunCli({"replace", db_, "pics", "data", "--row", "1", dir_.File("big.bin")});
  ASSERT_EQ(r.code, 0) << r.err;
  CliOptions o;
  o.input = fromInput;
  r = RunCli({"replace", db_, "pics", "data", "--row", "2", "-"}, o);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(SqliteHex(db_, "SELECT hex(data) FROM pics WHERE id = 1"), Hex(fromFile));
  EXPECT_EQ(SqliteHex(db_, "SELECT hex(data) FROM pics WHERE id = 2"), Hex(fromInput));
}

// Names reach SQL only as quoted identifiers.
TEST_F(SqliteExport, HostileTableAndFieldNamesAreOnlyNames) {
  {
    SqliteDb db(db_);
    db.Exec("CREATE TABLE \"a\"\"b; DROP TABLE pics;--\"(\"x\"\"y\" BLOB)");
    db.Run("INSERT INTO \"a\"\"b; DROP TABLE pics;--\" VALUES(?1)", {std::string("GIF89a")});
  }
  const std::string table = "a\"b; DROP TABLE pics;--";
  auto r = RunCli({"tables", db_});
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"pics", table}));
  r = RunCli({"fields", db_, table});
  EXPECT_EQ(r.out, "x\"y\t二进制数据\n");
  r = RunCli({"export", db_, table, "x\"y", "--all", "-o", dir_.File("out")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_.File("out/1.GIF")), "GIF89a");
  EXPECT_EQ(SqliteHex(db_, "SELECT count(*) FROM sqlite_schema WHERE name = 'pics'"), "1");
}

// A kill at any moment of a run leaves only whole files under final names
// (new ones, or the old ones a run replaces); the next run removes what an
// interrupted one left under temporary names and completes.
// The disk fills up or fails at the Nth file (the file door's fault seam,
// armed from the environment): the run reports the failure and stops, every
// file under a final name is whole (new, or the old one as it was), no
// temporary file is left; the same holds for one record.
TEST_F(SqliteExport, AFullOrFailingDiskFailsTheRunAndLeavesOnlyWholeFiles) {
  const size_t count = 5;
  std::vector<std::string> values;
  for (size_t i = 0; i < count; ++i) {
    values.push_back("BM" + Random(3000 + i, static_cast<unsigned>(i)));
    Add("p", values.back());
  }
  const std::string out = dir_.File("out");
  const auto old = [](size_t row) { return "old file " + std::to_string(row); };
  for (size_t n = 1; n <= count; ++n) {
    for (const char* error : {"ENOSPC", "EIO"}) {
      SCOPED_TRACE("write " + std::to_string(n) + " fails with " + error);
      fs::remove_all(out);
      fs::create_directory(out);
      for (size_t row = 1; row <= count; ++row) WriteFile(out + "/" + std::to_string(row) + ".BMP", old(row));
      CliOptions fault;
      fault.env["VARNOOK_FILE_FAULT"] = "write:" + std::to_string(n) + ":" + error;
      const auto r = RunCli({"export", db_, "pics", "data", "--all", "-o", out}, fault);
      EXPECT_EQ(r.code, 1) << r.err;
      const std::string reason = std::string(error) == "EIO" ? std::strerror(EIO) : std::strerror(ENOSPC);
      EXPECT_NE(r.err.find(out + "/" + std::to_string(n) + ".BMP"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
      std::vector<std::string> names;
      for (size_t row = 1; row <= count; ++row) {
        SCOPED_TRACE(row);
        names.push_back(std::to_string(row) + ".BMP");
        // The files before the failure are written, the rest as they were:
        // a disk that is full or failing fails every further file alike.
        EXPECT_EQ(ReadFile(out + "/" + names.back()), row < n ? values[row - 1] : old(row));
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(ListDir(out), names);
    }
  }

  // One record: the old file stays whole.
  const std::string one = dir_.File("one");
  WriteFile(one + ".BMP", "the old export");
  CliOptions fault;
  fault.env["VARNOOK_FILE_FAULT"] = "write:1:ENOSPC";
  const auto r = RunCli({"export", db_, "pics", "data", "--row", "2", "-o", one}, fault);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(one + ".BMP"), "the old export");
  EXPECT_EQ(ListDir(dir_.Path().string()), (std::vector<std::string>{"one.BMP", "out", "t.db"}));
  // A value the seam does not read leaves it off.
  fault.env["VARNOOK_FILE_FAULT"] = "write:1:ENOSUCHERROR";
  EXPECT_EQ(RunCli({"export", db_, "pics", "data", "--row", "2", "-o", one}, fault).code, 0);
  EXPECT_EQ(ReadFile(one + ".BMP"), values[1]);
}

TEST_F(SqliteExport, AKilledRunLeavesOnlyWholeFilesAndTheNextRunClearsUp) {
  const size_t count = 24;
  std::vector<std::string> values;
  {
    SqliteDb db(db_);
    db.Exec("BEGIN");
    for (size_t i = 0; i < count; ++i) {
      values.push_back("BM" + Random(2 * 1024 * 1024, static_cast<unsigned>(i)));
      db.Run("INSERT INTO pics(name, data) VALUES('p', ?1)", {values.back()});
    }
    db.Exec("COMMIT");
  }
  const std::string out = dir_.File("out");
  const auto old = [](size_t row) { return "old file " + std::to_string(row); };
  std::mt19937 gen(11);
  size_t killedWithFilesWritten = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    SCOPED_TRACE(attempt);
    fs::remove_all(out);
    const bool replacing = attempt % 2 == 1;  // over the files of an earlier run
    if (replacing) {
      fs::create_directory(out);
      for (size_t row = 1; row <= count; ++row) {
        WriteFile(out + "/" + std::to_string(row) + ".BMP", old(row));
      }
    }
    const pid_t pid = cli_test::StartCli({"export", db_, "pics", "data", "--all", "-o", out}, {});
    // Once the run has written its first file, kill it a moment later, so
    // that the kill lands inside the run however fast the machine is.
    const auto started = std::chrono::steady_clock::now();
    const auto wroteAFile = [&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(out, ec)) {
        const std::string name = e.path().filename().string();
        if (name[0] != '.' && e.file_size(ec) > 1000) return true;  // a new file, not an old one
      }
      return false;
    };
    while (!wroteAFile() && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(gen() % 5000));
    ::kill(pid, SIGKILL);
    cli_test::WaitCli(pid);

    size_t fresh = 0;
    for (const std::string& name : ListDir(out)) {
      SCOPED_TRACE(name);
      if (name.rfind(".varnook-export-", 0) == 0) continue;  // a leftover, cleared below
      const size_t row = std::stoul(name.substr(0, name.find('.')));
      ASSERT_EQ(name, std::to_string(row) + ".BMP");
      const std::string bytes = ReadFile(out + "/" + name);
      if (bytes == values.at(row - 1)) {
        ++fresh;
      } else {
        ASSERT_TRUE(replacing && bytes == old(row)) << "a partial file, " << bytes.size() << " bytes";
      }
    }
    if (fresh > 0 && fresh < count) ++killedWithFilesWritten;
  }
  EXPECT_GT(killedWithFilesWritten, 0u) << "no kill landed inside a run";

  // What an interrupted run leaves under a temporary name: half a file.
  WriteFile(out + "/.varnook-export-999999-7.part", values[0].substr(0, 1000));
  const auto r = RunCli({"export", db_, "pics", "data", "--all", "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("已删除上次中断的导出留下的"), std::string::npos) << r.err;
  const auto names = ListDir(out);
  ASSERT_EQ(names.size(), count);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const size_t row = std::stoul(name.substr(0, name.find('.')));
    EXPECT_EQ(ReadFile(out + "/" + name), values.at(row - 1));
  }
}

}  // namespace

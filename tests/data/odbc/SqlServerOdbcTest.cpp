// The SQL Server path: the provider through FreeTDS's real ODBC driver (the
// client under test) against our TDS test server; what the server received
// is checked on its control port and read back with pytds, a second client
// that shares no code with FreeTDS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../SelectionCheck.h"
#include "../TableContract.h"
#include "TdsTestServer.h"
#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/Table.h"
#include "data/odbc/OdbcProvider.h"

namespace data::odbc {
namespace {

using testing::Pattern;
using testing::Server;
using testing::TdsTestServer;

// Opens a new provider, with its own connection, on the shared test server. Load the scenario
// first, as the server answers from what was loaded last.
std::unique_ptr<Provider> Open() {
  return OpenSqlServer(ConnectionString::Parse(Server().ConnectionString()));
}

// Escapes only the quote and the backslash: a"b becomes "a\"b". That is enough for the labels
// built here; control characters would need escapes of their own. UTF-8 bytes pass through as they
// are.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The parameters the server received: one per line, "<rpc> <name> <type>
// <length> <sha256>".
struct ReceivedParam {
  // The number of the call the parameter came with; parameters of one statement share it.
  int rpc = 0;
  std::string type;
  long long length = 0;
};
// Asks the test server what reached it, in the order of arrival. A test that looks at one write
// sends CLEAR before it, so that earlier calls are not in the list.
std::vector<ReceivedParam> ReceivedParams() {
  std::vector<ReceivedParam> out;
  for (const std::string& line : Server().Command("PARAMS")) {
    std::istringstream in(line);
    ReceivedParam p;
    // Name and digest are read only to step over their columns; the length stands between them.
    std::string name, digest;
    in >> p.rpc >> name >> p.type >> p.length >> digest;
    out.push_back(p);
  }
  return out;
}

// The parameters of the last UPDATE or INSERT the server received.
std::vector<ReceivedParam> LastWriteParams() {
  const auto params = ReceivedParams();
  // The write is the last RPC that carried a long value.
  std::vector<ReceivedParam> out;
  if (params.empty()) return out;
  int lastWrite = 0;
  for (const auto& p : params) {
    // Later calls overwrite the number, so the last long one wins. With lengths 4 in call 1,
    // 20971523 and 4 in call 2, and 4 in call 3, the result is call 2. A write of 64 bytes or less
    // is not recognised.
    if (p.length > 64) lastWrite = p.rpc;
  }
  // A second pass, so that the short parameters of the write, such as its key, are returned with
  // the long one.
  for (const auto& p : params) {
    if (p.rpc == lastWrite) out.push_back(p);
  }
  return out;
}

// Reads one value with the second client and compares it there. A mistake that FreeTDS made alike
// in writing and in reading back would go unnoticed without this. The size in the answer is
// counted in bytes: "新的" gives "OK 6".
void ExpectPytdsReads(const std::string& sql, const std::string& expected) {
  const auto r = Server().CheckWithPytds(sql, expected);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "OK " + std::to_string(expected.size()) + "\n");
}

using testsupport::MessageOf;

class SqlServerOdbcTest : public ::testing::Test {
 protected:
  // The factory is static state of Connection and would outlive the test, so it is cleared after
  // each one.
  void TearDown() override { Connection::SetProviderFactoryForTesting(nullptr); }
  std::string TempFile(const std::string& name) { return dir_.File(name); }
  // GoogleTest builds a new fixture object for each test, so each test has its own ScratchDir.
  testsupport::ScratchDir dir_{"varnook-odbc"};
};

// Made for the listing tests: a view placed among the tables, a second schema, a capitalised name,
// names outside ASCII, and a table marked as shipped with the server, which must stay hidden.
const char* kCatalogue = R"json({"tables": [
 {"name": "pictures", "columns": [
   {"name": "id", "type": "int", "identity": true, "nullable": false},
   {"name": "name", "type": "nvarchar(50)"}, {"name": "data", "type": "varbinary(max)"},
   {"name": "pic", "type": "image"}],
  "primary_key": ["id"], "rows": [[1, "one", {"pattern": [1, 1000]}, null]]},
 {"name": "picture_names", "type": "V", "columns": [
   {"name": "id", "type": "int"}, {"name": "name", "type": "nvarchar(50)"}]},
 {"schema": "sales", "name": "orders", "columns": [
   {"name": "order_no", "type": "int", "nullable": false}, {"name": "note", "type": "text"}],
  "primary_key": ["order_no"]},
 {"name": "Zeta", "columns": [{"name": "z", "type": "int"}]},
 {"name": "sysdiagrams", "ms_shipped": true, "columns": [{"name": "definition", "type": "varbinary(max)"}]},
 {"name": "设备", "columns": [{"name": "照片", "type": "image"}, {"name": "编号", "type": "int"}]}
]})json";


// The contract cases check what every login failure shows; here what only
// this path does.
TEST_F(SqlServerOdbcTest, LoginFailureNamesTheServerAndBadPasswordsAreRefusedBeforeSending) {
  Server().Load(kCatalogue);
  const std::string wrong = "Wr0ng;Pa55{x}";  // braces, so it is refused before it is sent
  // Holds ";", "{" and "=" but no "}", so it can be sent whole, and it is the server that refuses
  // it.
  const std::string wrongSendable = "Wr0ng;Pa55{x=y";
  // MessageOf fills this in; each later call overwrites it, so it is checked right after the call
  // it belongs to.
  base::ErrorKind kind{};
  const std::string text = MessageOf(
      [&] { OpenSqlServer(ConnectionString::Parse(Server().ConnectionString(wrongSendable))); }, &kind);
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  // Refused marks a server that answered and said no. A server that cannot be reached gives IO, as
  // the next test shows.
  EXPECT_EQ(kind, base::ErrorKind::Refused);
  // A password FreeTDS cannot receive intact is refused before connecting.
  const std::string refused = MessageOf(
      [&] { OpenSqlServer(ConnectionString::Parse(Server().ConnectionString(wrong))); }, &kind);
  EXPECT_EQ(kind, base::ErrorKind::InvalidArgument);
  EXPECT_EQ(refused.find("Wr0ng"), std::string::npos);
  // A database the server does not have: the server says so.
  const std::string cs = std::string(Server().ConnectionString());
  const std::string noDb = MessageOf([&] {
    OpenSqlServer(ConnectionString::Parse(cs + "Initial Catalog=nosuchdb;"));
  });
  // The server's own sentence has to come through to the user, not just a general login error.
  EXPECT_NE(noDb.find("Cannot open database \"nosuchdb\""), std::string::npos) << noDb;
}

TEST_F(SqlServerOdbcTest, ServerThatCannotBeReachedIsAClearError) {
  // A loopback port with nothing listening on it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // The port stays 0 from the initialiser, so bind lets the system choose a free one, and
  // getsockname then tells which it was. The socket never listens and is closed before use, so a
  // connection to that port is turned away.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is kept in network byte order and has to be turned round before it is written as
  // "host,port".
  const std::string server = "127.0.0.1," + std::to_string(ntohs(addr.sin_port));
  base::ErrorKind kind{};
  const std::string text = MessageOf(
      [&] {
        OpenSqlServer(ConnectionString::Parse("Provider=SQLOLEDB.1;Data Source=" + server +
                                              ";User ID=u;Password=secret"));
      },
      &kind);
  EXPECT_NE(text.find("无法连接到数据库服务器"), std::string::npos) << text;
  // The message shows the server as the user wrote it, with the port.
  EXPECT_NE(text.find("服务器“" + server + "”"), std::string::npos) << text;
  EXPECT_EQ(kind, base::ErrorKind::IO);
}

// "pictures" before "Zeta" shows that the order ignores case, as in byte order "Z" comes first.
// The view is last although its name sorts near the front.
TEST_F(SqlServerOdbcTest, ListsTablesAndViewsWithoutSystemObjects) {
  Server().Load(kCatalogue);
  Connection c;
  c.SetConnectionString(Server().ConnectionString());
  // Tables before views, each by schema and name; "dbo" is left out of the
  // names, other schemas are named.
  EXPECT_EQ(c.GetTableNames(),
            (std::vector<std::string>{"pictures", "Zeta", "设备", "sales.orders", "picture_names"}));
}

TEST_F(SqlServerOdbcTest, ListsColumnsInCatalogueOrder) {
  Server().Load(kCatalogue);
  auto p = Open();
  // The order is the one in which the columns were declared, not the alphabetical one.
  EXPECT_EQ(p->FieldNames("pictures"), (std::vector<std::string>{"id", "name", "data", "pic"}));
  EXPECT_EQ(p->FieldNames("sales.orders"), (std::vector<std::string>{"order_no", "note"}));
  // Schema and table names are matched without regard to case.
  EXPECT_EQ(p->FieldNames("SALES.Orders"), (std::vector<std::string>{"order_no", "note"}));
  EXPECT_EQ(p->FieldNames("设备"), (std::vector<std::string>{"照片", "编号"}));
  EXPECT_EQ(p->FieldNames("picture_names"), (std::vector<std::string>{"id", "name"}));
  // Asking for the fields of an unknown table gives an empty list, while opening it below throws
  // NotFound.
  EXPECT_TRUE(p->FieldNames("nosuch").empty());
  // A system table is treated like a missing one, although it has a column to report.
  EXPECT_TRUE(p->FieldNames("sysdiagrams").empty());
  base::ErrorKind kind{};
  const std::string text = MessageOf([&] { p->OpenTable("nosuch"); }, &kind);
  EXPECT_EQ(kind, base::ErrorKind::NotFound);
  EXPECT_NE(text.find("“nosuch”"), std::string::npos) << text;
}

// One row with one column for each type. The values stand in the order of the columns, so a new
// column needs its value at the same place. Decimals and dates are given as text to keep their
// exact digits.
const char* kAllTypes = R"json({"tables": [
 {"name": "alltypes", "columns": [
   {"name": "id", "type": "int", "nullable": false},
   {"name": "c_image", "type": "image"}, {"name": "c_varbinmax", "type": "varbinary(max)"},
   {"name": "c_text", "type": "text"}, {"name": "c_varcharmax", "type": "varchar(max)"},
   {"name": "c_ntext", "type": "ntext"}, {"name": "c_nvarcharmax", "type": "nvarchar(max)"},
   {"name": "c_xml", "type": "xml"},
   {"name": "c_int", "type": "int"}, {"name": "c_smallint", "type": "smallint"},
   {"name": "c_tinyint", "type": "tinyint"}, {"name": "c_bigint", "type": "bigint"},
   {"name": "c_bit", "type": "bit"}, {"name": "c_float", "type": "float"}, {"name": "c_real", "type": "real"},
   {"name": "c_money", "type": "money"}, {"name": "c_smallmoney", "type": "smallmoney"},
   {"name": "c_decimal", "type": "decimal(10,2)"}, {"name": "c_numeric", "type": "numeric(18,4)"},
   {"name": "c_datetime", "type": "datetime"}, {"name": "c_smalldatetime", "type": "smalldatetime"},
   {"name": "c_datetime2", "type": "datetime2(7)"}, {"name": "c_dto", "type": "datetimeoffset(7)"},
   {"name": "c_date", "type": "date"}, {"name": "c_time", "type": "time(7)"},
   {"name": "c_guid", "type": "uniqueidentifier"}, {"name": "c_ts", "type": "timestamp"},
   {"name": "c_binary", "type": "binary(4)"}, {"name": "c_varbinary", "type": "varbinary(10)"},
   {"name": "c_variant", "type": "sql_variant"},
   {"name": "c_varchar", "type": "varchar(20)"}, {"name": "c_char", "type": "char(5)"},
   {"name": "c_nvarchar", "type": "nvarchar(20)"}, {"name": "c_nchar", "type": "nchar(5)"}],
  "primary_key": ["id"],
  "rows": [[1, {"hex": "89504e470d0a"}, {"hex": "00ff00"}, "文本", "长文本", "ntext 文字", "nvarchar 文字",
            "<a>x</a>", 42, -7, 200, 1099511627776, true, 1.5, 0.25, "12.3456", "-5.0000", "1234.50",
            "-1234.5678", "2024-02-29 13:45:30.500", "2024-02-29 13:45:00", "2024-02-29 13:45:30.1234560",
            "2024-02-29 13:45:30.1234560 +08:00", "2024-02-29", "13:45:30.1234560",
            "6F9619FF-8B86-D011-B42D-00C04FC964FF", {"hex": "0000000000000007"}, {"hex": "00010203"},
            {"hex": "0a0b"}, 17, "汉字abc", "ab", "宽字符", "xy"]]}
]})json";

TEST_F(SqlServerOdbcTest, EverySqlServerTypeReachesItsFieldTypeTextAndValue) {
  Server().Load(kAllTypes);
  Connection c;
  c.SetConnectionString(Server().ConnectionString());
  Table t(&c);
  t.SetTableName("alltypes");
  t.Open();
  struct Case {
    const char* field;
    TFieldType type;
    const char* label;  // what the field-type label shows
    std::string value;  // AsString: raw bytes, or text in its 8-bit form
  };
  using enum TFieldType;
  // Binary values with zero bytes need their length spelled out: std::string("\0\xff\0") without
  // the 3 would end at the first zero and be empty. The char(5) and nchar(5) columns were given
  // two letters and come back padded to five.
  const Case cases[] = {
      {"c_image", ftBlob, "二进制数据", std::string("\x89PNG\r\n", 6)},
      {"c_varbinmax", ftBlob, "二进制数据", std::string("\0\xff\0", 3)},
      {"c_text", ftMemo, "二进制数据", base::Utf8ToAnsi("文本")},
      {"c_varcharmax", ftMemo, "二进制数据", base::Utf8ToAnsi("长文本")},
      {"c_ntext", ftWideMemo, "未知的数据类型", base::Utf8ToAnsi("ntext 文字")},
      {"c_nvarcharmax", ftWideMemo, "未知的数据类型", base::Utf8ToAnsi("nvarchar 文字")},
      {"c_xml", ftWideMemo, "未知的数据类型", "<a>x</a>"},
      {"c_int", ftInteger, "16位整数无符号整数", "42"},
      {"c_smallint", ftSmallint, "16位整数", "-7"},
      {"c_tinyint", ftWord, "字", "200"},
      {"c_bigint", ftLargeint, "大整数", "1099511627776"},
      {"c_bit", ftBoolean, "布尔", "1"},
      {"c_float", ftFloat, "浮点数", "1.5"},
      {"c_real", ftFloat, "浮点数", "0.25"},
      {"c_money", ftBCD, "可转换BCD二进制编码", "12.3456"},
      {"c_smallmoney", ftBCD, "可转换BCD二进制编码", "-5.0000"},
      {"c_decimal", ftFMTBcd, "Binary-Coded Decimal", "1234.50"},
      {"c_numeric", ftFMTBcd, "Binary-Coded Decimal", "-1234.5678"},
      {"c_datetime", ftDateTime, "日期时间", "2024-02-29 13:45:30.500"},
      {"c_smalldatetime", ftDateTime, "日期时间", "2024-02-29 13:45:00"},
      {"c_datetime2", ftDateTime, "日期时间", "2024-02-29 13:45:30.1234560"},
      {"c_dto", ftDateTime, "日期时间", "2024-02-29 13:45:30.1234560 +08:00"},
      {"c_date", ftDate, "日期", "2024-02-29"},
      {"c_time", ftTime, "时间", "13:45:30.1234560"},
      {"c_guid", ftGuid, "globally unique identifier (GUID) values", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {"c_ts", ftBytes, "二进制存储的字节", std::string("\0\0\0\0\0\0\0\x07", 8)},
      {"c_binary", ftBytes, "二进制存储的字节", std::string("\0\x01\x02\x03", 4)},
      {"c_varbinary", ftVarBytes, "二进制存储的数量可变字节", "\x0a\x0b"},
      {"c_variant", ftVariant, "未知的数据类型", "17"},
      {"c_varchar", ftString, "字串", base::Utf8ToAnsi("汉字abc")},
      {"c_char", ftFixedChar, "固定字串", "ab   "},
      {"c_nvarchar", ftWideString, "宽字符串", base::Utf8ToAnsi("宽字符")},
      {"c_nchar", ftFixedWideChar, "未知的数据类型", "xy   "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field);
    Field& f = t.FieldByName(k.field);
    // Compared by name, so that a mismatch is reported in readable words.
    EXPECT_EQ(FieldTypeName(f.DataType()), std::string(FieldTypeName(k.type)));
    EXPECT_EQ(FieldTypeText(f.DataType()), k.label);
    EXPECT_EQ(f.AsString(), k.value);
  }
  // Every column but id has a case. A column added to kAllTypes without one makes this count fail.
  EXPECT_EQ(t.Fields().size(), std::size(cases) + 1);
}

TEST_F(SqlServerOdbcTest, WalksAThousandRowsInKeyOrder) {
  // Rows stored in reverse order; the snapshot comes in key order.
  std::string rows;
  // Builds the rows from 1000 down to 1. The first is [1000, "行1000", {"pattern": [1000, 31]}], as
  // 1000 % 97 is 30. Seed and length both follow from the id, so a value read from a wrong row is
  // noticed.
  for (int i = 1000; i >= 1; --i) {
    // The std::string around "[" is needed: two plain literals cannot be joined with "+".
    rows += (rows.empty() ? "" : ", ") + std::string("[") + std::to_string(i) + ", " +
            JsonString("行" + std::to_string(i)) + ", {\"pattern\": [" + std::to_string(i) + ", " +
            std::to_string(i % 97 + 1) + "]}]";
  }
  Server().Load(R"json({"tables": [{"name": "walk", "columns": [
      {"name": "id", "type": "int", "nullable": false}, {"name": "label", "type": "nvarchar(30)"},
      {"name": "data", "type": "varbinary(max)"}], "primary_key": ["id"], "rows": [)json" +
                rows + "]}]}");
  Connection c;
  c.SetConnectionString(Server().ConnectionString());
  Table t(&c);
  t.SetTableName("walk");
  t.Open();
  ASSERT_EQ(t.RecordCount(), 1000);
  int seen = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    ++seen;
    // Comparing the id with the counter proves order and completeness at once: a skipped, repeated
    // or misplaced row fails at the first step where it shows.
    ASSERT_EQ(t.FieldByName("id").DisplayText(), std::to_string(seen));
    ASSERT_EQ(t.FieldByName("label").DisplayText(), "行" + std::to_string(seen));
    // Compares the long value on every fiftieth row with the pattern made from the same numbers as
    // above; for row 50 that is 51 bytes.
    if (seen % 50 == 0 || seen == 1000) {
      ASSERT_EQ(t.FieldByName("data").AsString(),
                Pattern(static_cast<unsigned>(seen), static_cast<size_t>(seen % 97 + 1)));
    }
  }
  EXPECT_EQ(seen, 1000);
  // Walking back from the end reaches the first row again.
  int back = 0;
  // The loop ends on Bof, which is set by the step after the first row is reached: 999 moves and
  // that one make 1000.
  for (t.Last(); !t.Bof(); t.Prior()) ++back;
  EXPECT_EQ(back, 1000);  // Prior on the first row sets Bof without moving
  EXPECT_EQ(t.FieldByName("id").DisplayText(), "1");
}

// 20 << 20 is 20971520, the length written out in the scenario below; the two must change
// together.
constexpr size_t k20MiB = size_t(20) << 20;

TEST_F(SqlServerOdbcTest, ReadsAndReplacesTwentyMebibytesByteForByte) {
  Server().Load(R"json({"tables": [{"name": "big", "columns": [
      {"name": "id", "type": "int", "nullable": false}, {"name": "data", "type": "varbinary(max)"}],
      "primary_key": ["id"], "rows": [[1, {"pattern": [7, 20971520]}], [2, null]]}]})json");
  Connection c;
  c.SetConnectionString(Server().ConnectionString());
  Table t(&c);
  t.SetTableName("big");
  t.Open();
  Field& data = t.FieldByName("data");
  // The size is that of the whole value, with nothing cut at a driver buffer.
  EXPECT_EQ(data.BlobSize(), static_cast<std::int64_t>(k20MiB));
  const std::string out = TempFile("out.bin");
  data.SaveToFile(out);
  {
    std::ifstream in(out, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    // EXPECT_TRUE with "==" instead of EXPECT_EQ: a mismatch would otherwise print both values of
    // 20 MiB.
    EXPECT_TRUE(ss.str() == Pattern(7, k20MiB)) << "read back differs";
  }
  // Replace from a file, as the replace command does.
  const std::string replacement = Pattern(8, k20MiB + 3);
  const std::string in = TempFile("in.bin");
  {
    // The inner scope closes the stream, so the file is complete before LoadFromFile reads it.
    std::ofstream f(in, std::ios::binary);
    f.write(replacement.data(), static_cast<std::streamsize>(replacement.size()));
  }
  // Forgets the calls made so far, among them those of the reading above, so that the parameters
  // looked at come from the write.
  Server().Command("CLEAR");
  t.Edit();
  t.FieldByName("data").LoadFromFile(in);
  // Post is what sends the change; until then the loaded bytes belong only to the record being
  // edited.
  t.Post();
  // Post may make more calls than the write itself, so the one with the long value is picked out.
  const auto params = LastWriteParams();
  ASSERT_FALSE(params.empty());
  EXPECT_EQ(params[0].type, "0xa5");  // varbinary(max), sent as long binary
  EXPECT_EQ(params[0].length, static_cast<long long>(replacement.size()));
  ExpectPytdsReads("SELECT [data] FROM [dbo].[big] WHERE [id] = 1", replacement);
  // The table reads the new value; the other row is untouched.
  t.Close();
  // Opening again takes a new snapshot, so the value comes from the server and not from the edit.
  t.Open();
  EXPECT_TRUE(t.FieldByName("data").AsString() == replacement);
  t.Next();
  EXPECT_TRUE(t.FieldByName("data").IsNull());
}

TEST_F(SqlServerOdbcTest, BinaryValuesAroundEightThousandBytesArriveWhole) {
  Server().Load(R"json({"tables": [{"name": "b", "columns": [
      {"name": "id", "type": "int", "nullable": false}, {"name": "img", "type": "image"},
      {"name": "vb", "type": "varbinary(max)"}], "primary_key": ["id"], "rows": [[1, null, null]]}]})json");
  auto p = Open();
  auto t = p->OpenTable("b");
  // The column's index in the table, with id as 0, next to its name for the SQL text.
  const struct {
    size_t col;
    const char* name;
  } columns[] = {{1, "img"}, {2, "vb"}};
  for (const auto& col : columns) {
    // SQL Server's varbinary(n) ends at 8,000 bytes, so the sizes lie just below, on and above
    // that limit. Size 0 checks that an empty value is sent as a value of no bytes.
    for (size_t size : {size_t(0), size_t(7999), size_t(8000), size_t(8001), size_t(100000)}) {
      SCOPED_TRACE(std::string(col.name) + " " + std::to_string(size));
      // The size is also the seed, so each value differs from the one written before it and a
      // write that did nothing would show.
      const std::string value = Pattern(static_cast<unsigned>(size), size);
      Server().Command("CLEAR");
      t->Update(0, {{col.col, value}});
      // All parameters, not LastWriteParams: that one looks for more than 64 bytes and would miss
      // the empty value.
      const auto params = ReceivedParams();
      ASSERT_FALSE(params.empty());
      // The value travels first, as a whole, never cut at 8,000 bytes.
      EXPECT_EQ(params.front().type, "0xa5");
      EXPECT_EQ(params.front().length, static_cast<long long>(size));
      // The table object that made the write must give the new value back itself, without being
      // opened again.
      EXPECT_EQ(t->LongValue(0, col.col), value);
      ExpectPytdsReads(std::string("SELECT [") + col.name + "] FROM [b] WHERE [id] = 1", value);
    }
  }
}

TEST_F(SqlServerOdbcTest, MemoTextTravelsAsTextAndLandsInTheColumnsCodePage) {
  Server().Load(R"json({"tables": [{"name": "notes", "columns": [
      {"name": "id", "type": "int", "nullable": false}, {"name": "t", "type": "text"},
      {"name": "vm", "type": "varchar(max)"}, {"name": "nm", "type": "nvarchar(max)"}],
      "primary_key": ["id"], "rows": [[1, "旧", "旧", "旧"]]}]})json");
  auto p = Open();
  auto t = p->OpenTable("notes");
  // Grows beyond 60,000 bytes from pieces that carry their own offset, so a piece lost, repeated
  // or moved on the way changes the text.
  std::string text;
  while (text.size() < 60000) text += "中文备注 text 第" + std::to_string(text.size()) + "段；";
  // The three columns store text differently, but the parameter is of the same type for each; the
  // conversion to the column's type is left to the server.
  for (size_t col : {size_t(1), size_t(2), size_t(3)}) {
    SCOPED_TRACE(t->Columns()[col].name);
    Server().Command("CLEAR");
    t->Update(0, {{col, text}});
    const auto params = ReceivedParams();
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(params.front().type, "0xe7");  // nvarchar(max): text, never binary
    // What comes back is UTF-8 again, whichever of the three types stores it.
    EXPECT_EQ(t->LongValue(0, col), text);
    ExpectPytdsReads("SELECT [" + t->Columns()[col].name + "] FROM [notes] WHERE [id] = 1", text);
  }
}

// Rows 1 and 2 share label and n and differ only in the float and the data; row 3 has a null in n.
// ContractScenario cuts the table out of this text by its brackets and its rows are sorted by f
// there, so keep the single table and the distinct values of f.
const char* kLoose = R"json({"tables": [{"name": "loose", "columns": [
    {"name": "label", "type": "varchar(20)"}, {"name": "n", "type": "int"}, {"name": "f", "type": "float"},
    {"name": "data", "type": "image"}],
    "rows": [["a", 1, 1.0, {"pattern": [1, 20000]}], ["b", 2, 2.0, {"pattern": [2, 300]}],
             ["b", 2, 3.0, {"pattern": [3, 300]}], ["c", null, 4.0, {"pattern": [4, 50]}]]}]})json";

// The contract cases change rows of a keyless table; here what the provider
// does besides: it refuses to read a row it cannot tell apart, and changes a
// short value together with the long one.
TEST_F(SqlServerOdbcTest, KeylessTableReadsAndChangesOnlyARowItCanTellApart) {
  Server().Load(kLoose);
  auto p = Open();
  auto t = p->OpenTable("loose");
  ASSERT_EQ(t->RowCount(), 4u);
  // The label and n of row 0 occur once, which is enough to find its long value without a key.
  EXPECT_EQ(t->LongValue(0, 3), Pattern(1, 20000));
  EXPECT_EQ(t->LongValue(3, 3), Pattern(4, 50));  // matched with "n IS NULL"
  // Rows 1 and 2 differ only in a value that cannot be compared exactly (a
  // float): reading such a row is refused rather than showing the other one's.
  base::ErrorKind kind{};
  // Row 2 has label "b" and n 2, the same as row 1, and the float does not count. A query by these
  // values would match both.
  MessageOf([&] { t->LongValue(2, 3); }, &kind);
  EXPECT_EQ(kind, base::ErrorKind::Refused);

  // A short value and the long one together, on the row with a null.
  t->Update(3, {{0, std::string("d")}, {3, Pattern(13, 9000)}});
  ExpectPytdsReads("SELECT [data] FROM [loose] WHERE [label] = 'd'", Pattern(13, 9000));
  // The open snapshot follows its own write: the row is now told apart by "d" and no longer by
  // "c", and its long value is still found.
  EXPECT_EQ(t->Cell(3, 0), "d");
  EXPECT_EQ(t->LongValue(3, 3), Pattern(13, 9000));
}

TEST_F(SqlServerOdbcTest, LookupsAgreeWithTheSnapshot) {
  // A composite key in neither insertion nor case order, duplicate labels;
  // and a table without a key, in the server's own order.
  Server().Load(std::string(R"json({"tables": [{"name": "keyed", "columns": [
      {"name": "grp", "type": "varchar(10)", "nullable": false}, {"name": "id", "type": "int", "nullable": false},
      {"name": "label", "type": "nvarchar(30)"}, {"name": "n", "type": "int"},
      {"name": "data", "type": "varbinary(max)"}], "primary_key": ["grp", "id"],
      "rows": [["b", 2, "乙", 7, {"hex": "0b02"}], ["a", 10, "x", 7, null], ["B", 1, "x", null, {"hex": "0b01"}],
               ["a", 2, "it's; x", 8, {"pattern": [5, 3000]}], ["c", 1, null, 7, {"hex": ""}]]}]})json"));
  auto p = Open();
  // The result, 5 here and 4 for the second table, is the number of rows loaded. The data column
  // is not in the list because selecting by it is refused, as shown below.
  EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(*p, "keyed", {"grp", "id", "label", "n"}), 5u);
  // A text the int column cannot be compared with matches nothing, and "07"
  // is not the text of 7.
  EXPECT_EQ(p->OpenRows("keyed", RowSelection::Matching("n", "abc"))->RowCount(), 0u);
  EXPECT_EQ(p->OpenRows("keyed", RowSelection::Matching("n", "07"))->RowCount(), 0u);
  base::ErrorKind kind{};
  MessageOf([&] { p->OpenRows("keyed", RowSelection::Matching("data", "x")); }, &kind);
  // A column that exists but cannot be compared gives Unsupported; a column that does not exist
  // gives NotFound.
  EXPECT_EQ(kind, base::ErrorKind::Unsupported);
  MessageOf([&] { p->OpenRows("keyed", RowSelection::Matching("nosuch", "x")); }, &kind);
  EXPECT_EQ(kind, base::ErrorKind::NotFound);

  // The snapshot of the keyed table keeps the keys alone: a short value
  // changed through it is what the next read of the cell shows.
  auto whole = p->OpenTable("keyed");
  // All cells before the change, to compare with all cells after it.
  const auto before = data::testing::ImagesOf(*whole);
  // Row 1 in key order is grp "a", id 10: (a, 2) comes first, and the rows of "b" and "B" follow.
  // Column 2 is the label.
  whole->Update(1, {{2, std::string("新的")}});
  auto after = data::testing::ImagesOf(*whole);
  EXPECT_EQ(after[1][2], "新的");
  // Puts the old label back into the copy; if the two images are then equal, no other cell has
  // changed.
  after[1][2] = before[1][2];
  EXPECT_EQ(after, before);
  ExpectPytdsReads("SELECT [label] FROM [keyed] WHERE [grp] = 'a' AND [id] = 10", "新的");

  // The second scenario has no key, a label that occurs twice and a null in n. It gets a provider
  // of its own, opened after the load.
  Server().Load(R"json({"tables": [{"name": "keyless", "columns": [
      {"name": "label", "type": "varchar(20)"}, {"name": "n", "type": "int"}, {"name": "data", "type": "image"}],
      "rows": [["z", 1, {"hex": "01"}], ["a", 2, {"hex": "02"}], ["a", 3, null], ["m", null, {"hex": "04"}]]}]})json");
  auto q = Open();
  EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(*q, "keyless", {"label", "n"}), 4u);
}

TEST_F(SqlServerOdbcTest, UniqueIndexServesAsTheKeyWithoutAPrimaryKey) {
  // The rows agree on everything but the uniquely indexed code; the index
  // tells them apart, so each one can be changed on its own.
  Server().Load(R"json({"tables": [{"name": "coded", "columns": [
      {"name": "label", "type": "varchar(20)"}, {"name": "code", "type": "char(4)", "nullable": false},
      {"name": "data", "type": "image"}], "unique": [["code"]],
      "rows": [["same", "B002", {"hex": "02"}], ["same", "A001", {"hex": "01"}]]}]})json");
  auto p = Open();
  auto t = p->OpenTable("coded");
  ASSERT_EQ(t->RowCount(), 2u);
  // B002 was stored first, so A001 in row 0 shows that the unique index also sets the order of the
  // rows.
  EXPECT_EQ(t->Cell(0, 1), "A001");  // in key order
  // Row 1 is B002. Its label is the same as the other row's, so only the code can single it out
  // for the update.
  t->Update(1, {{2, Pattern(9, 9000)}});
  ExpectPytdsReads("SELECT [data] FROM [coded] WHERE [code] = 'B002'", Pattern(9, 9000));
  // The other row keeps its single byte: the update reached one row, not both rows labelled
  // "same".
  ExpectPytdsReads("SELECT [data] FROM [coded] WHERE [code] = 'A001'", "\x01");
  EXPECT_EQ(t->LongValue(1, 2), Pattern(9, 9000));
}

TEST_F(SqlServerOdbcTest, RefusedWritesCarryTheServerMessageAndChangeNothing) {
  Server().Load(R"json({"tables": [{"name": "strict", "columns": [
      {"name": "id", "type": "int", "nullable": false}, {"name": "must", "type": "varbinary(max)", "nullable": false},
      {"name": "stamp", "type": "timestamp"}],
      "primary_key": ["id"], "rows": [[1, {"hex": "0102"}, null]]}]})json");
  auto p = Open();
  auto t = p->OpenTable("strict");
  base::ErrorKind kind{};
  // std::nullopt stands for NULL. The column does not allow it, so the statement is sent and the
  // server turns it down.
  const std::string text = MessageOf([&] { t->Update(0, {{1, std::nullopt}}); }, &kind);
  EXPECT_NE(text.find("Cannot insert the value NULL into column 'must'"), std::string::npos) << text;
  // In front of the server's sentence the provider says which table was being saved.
  EXPECT_NE(text.find("保存表“strict”的记录时出错"), std::string::npos) << text;
  ExpectPytdsReads("SELECT [must] FROM [strict] WHERE [id] = 1", "\x01\x02");
  // Both sides still have the old value: the server, read by pytds above, and the open table,
  // which must not show a change that failed.
  EXPECT_EQ(t->LongValue(0, 1), "\x01\x02");
  // A column the server fills is not written at all.
  MessageOf([&] { t->Update(0, {{2, std::string("x")}}); }, &kind);
  // SQL Server generates timestamp values itself and takes none from a client.
  EXPECT_EQ(kind, base::ErrorKind::Refused);
}

TEST_F(SqlServerOdbcTest, AWriteCutOffOnTheWayChangesNothing) {
  Server().Load(R"json({"tables": [{"name": "big", "columns": [
      {"name": "id", "type": "int", "nullable": false}, {"name": "data", "type": "varbinary(max)"}],
      "primary_key": ["id"], "rows": [[1, {"pattern": [7, 300000]}]]}]})json");
  {
    // The block ends the provider and its broken connection before the server is asked what it
    // stored.
    auto p = Open();
    auto t = p->OpenTable("big");
    // The connection breaks while the new value is on its way.
    Server().Command("FAULT CUT 1000000");
    base::ErrorKind kind{};
    // The new value has 3 << 20 = 3145728 bytes and the connection is cut at 1000000, so the break
    // falls inside the value, not before or after it.
    const std::string text = MessageOf([&] { t->Update(0, {{1, Pattern(8, 3 << 20)}}); }, &kind);
    EXPECT_NE(text.find("保存表“big”的记录时出错"), std::string::npos) << text;
    EXPECT_NE(text.find("连接已中断"), std::string::npos) << text;
    EXPECT_EQ(kind, base::ErrorKind::IO);
  }
  // The old value must be there whole: neither the part that arrived nor a mixture of both.
  ExpectPytdsReads("SELECT [data] FROM [big] WHERE [id] = 1", Pattern(7, 300000));
}

// Inside brackets a "]" is doubled, so the table is written [we]]ird [name]]], and inside a string
// literal an apostrophe is doubled. Table, schema, column and key value each hold such a
// character, so one place that forgets it breaks the statement.
TEST_F(SqlServerOdbcTest, NamesWithBracketsAndQuotesAreQuoted) {
  Server().Load(R"json({"tables": [{"schema": "o'dd", "name": "we]ird [name]", "columns": [
      {"name": "k]ey", "type": "nvarchar(10)", "nullable": false}, {"name": "da'ta", "type": "image"}],
      "primary_key": ["k]ey"], "rows": [["x'y]", {"hex": "00"}]]}]})json");
  auto p = Open();
  // The listed name is plain, without brackets, and the same text is what OpenTable takes.
  ASSERT_EQ(p->TableNames(), std::vector<std::string>{"o'dd.we]ird [name]"});
  auto t = p->OpenTable("o'dd.we]ird [name]");
  ASSERT_EQ(t->RowCount(), 1u);
  EXPECT_EQ(t->Cell(0, 0), "x'y]");
  // The update has to find its row by the key x'y], so the value needs the same care as the names.
  t->Update(0, {{1, Pattern(5, 10000)}});
  EXPECT_EQ(t->LongValue(0, 1), Pattern(5, 10000));
}

TEST_F(SqlServerOdbcTest, ServerDroppingTheConnectionMidResultIsAClearError) {
  Server().Load(R"json({"tables": [{"name": "big", "columns": [
      {"name": "id", "type": "int", "nullable": false}, {"name": "data", "type": "varbinary(max)"}],
      "primary_key": ["id"], "rows": [[1, {"pattern": [7, 1000000]}]]}]})json");
  {
    // The table is opened before the fault is set, so the snapshot is complete and only the long
    // value's answer breaks off.
    auto p = Open();
    auto t = p->OpenTable("big");
    // The long value's answer breaks off after 30,000 bytes.
    Server().Command("FAULT DROP big 30000");
    base::ErrorKind kind{};
    const std::string text = MessageOf([&] { t->LongValue(0, 1); }, &kind);
    EXPECT_NE(text.find("读取表“big”的字段“data”时出错"), std::string::npos) << text;
    EXPECT_NE(text.find("连接已中断"), std::string::npos) << text;
    EXPECT_EQ(kind, base::ErrorKind::IO);
    // Longer than the fixed beginning, so a reason must follow the colon.
    EXPECT_GT(text.size(), std::string("读取表“big”的字段“data”时出错：").size());
    // The dead connection keeps failing cleanly.
    EXPECT_FALSE(MessageOf([&] { t->LongValue(0, 1); }).empty());
    EXPECT_FALSE(MessageOf([&] { p->TableNames(); }).empty());
  }
  {
    // The snapshot's answer breaks off inside its one row (packet header 8,
    // column description 16, row 6 bytes).
    auto p = Open();
    // 8 and 16 bytes come before the row, so 27 leaves 3 of its 6 bytes. A row cut in half must be
    // an error and not a shorter table.
    Server().Command("FAULT DROP big 27");
    EXPECT_NE(MessageOf([&] { p->OpenTable("big"); }).find("读取表“big”时出错"), std::string::npos);
  }
  // A new connection works.
  auto p = Open();
  // The faults ended with the connections they hit: the same table is now read in full.
  EXPECT_EQ(p->OpenTable("big")->LongValue(0, 1), Pattern(7, 1000000));
}

// The contract cases against the test server: the role tables and the
// keyless one in one scenario, read back with pytds.
std::string ContractScenario(const std::string& refused) {
  // Builds the tables "three", "one" and "empty" with as many rows as their names say, then adds
  // the keyless one. The table named in refused gets a "refuse" entry, with which the server turns
  // down its updates; an empty name refuses none.
  std::string tables;
  // The ids run from 1 to the count. For id 1 the row is [1, "name1", {"hex": ...}], with the
  // bytes of BlobFor(1), the same source the contract cases can compare with.
  for (auto [table, rows] : {std::pair{"three", 3}, {"one", 1}, {"empty", 0}}) {
    std::string values;
    for (int id = 1; id <= rows; ++id) {
      if (id > 1) values += ", ";
      values += "[" + std::to_string(id) + ", \"name" + std::to_string(id) + "\", {\"hex\": \"" +
                testsupport::Hex(contract::BlobFor(id)) + "\"}]";
    }
    // Each table ends with a comma, which is valid JSON only because the keyless table always
    // follows last.
    tables += std::string(R"json({"name": ")json") + table + R"json(", "columns": [
        {"name": "id", "type": "int", "identity": true, "nullable": false},
        {"name": "name", "type": "nvarchar(50)", "default": "无名"},
        {"name": "data", "type": "varbinary(max)"}], "primary_key": ["id"],)json" +
              (refused == table ? R"json( "refuse": "不许修改",)json" : "") + R"json( "rows": [)json" +
              values + "]},\n";
  }
  const std::string loose = kLoose;
  // Takes what stands between the "[" after "tables" and the last "]" of kLoose, which is its one
  // table object without the list around it.
  const size_t from = loose.find('[', loose.find("\"tables\"")) + 1;
  const size_t to = loose.rfind(']');
  std::string looseTable = loose.substr(from, to - from);
  // Position 1 is just after the opening brace; the entry brings its own comma because the table's
  // other entries follow.
  if (refused == "loose") looseTable.insert(1, R"json("refuse": "不许修改", )json");
  return "{\"tables\": [" + tables + looseTable + "]}";
}

// The parts of the contract that differ for SQL Server. SqlBackend gives the common ones, and
// these replace how a database is made, read from outside and told to refuse.
contract::Backend SqlServerBackend() {
  contract::Backend b = contract::SqlBackend("sqlserver");
  // Loads the whole scenario anew each time, so a contract case never sees the changes of the one
  // before. The argument is not needed, as the data live in the server and not in a file.
  b.make = [](const std::string&) {
    Server().Load(ContractScenario(""));
    return Server().ConnectionString();
  };
  b.storedRows = [](const std::string& table) {
    // The keyless table is sorted by its float, the only column with a different value in every
    // row, and that column takes the place of the id. The order must be fixed for the rows to be
    // compared.
    const std::string sql = table == "loose" ? "SELECT [f], [label], [data] FROM [loose] ORDER BY [f]"
                                             : "SELECT [id], [name], [data] FROM [" + table + "] ORDER BY [id]";
    std::vector<contract::StoredRow> rows;
    // A null in the first column becomes an empty text, while name and data keep null and empty
    // apart.
    for (const auto& r : Server().RowsWithPytds(sql)) rows.push_back({r.at(0).value_or(""), r.at(1), r.at(2)});
    return rows;
  };
  // Loading again also puts the original rows back, so changes made before this call are gone.
  b.refuseUpdates = [](const std::string& table) { Server().Load(ContractScenario(table)); };
  // Has to be the same text as the "refuse" entry in ContractScenario, as the cases look for it in
  // the message.
  b.refusalText = "不许修改";
  b.withPassword = [](const std::string& wrong) { return Server().ConnectionString(wrong); };
  b.loginRefusalText = "Login failed for user 'varnook'";
  return b;
}

using contract::TableContractTest;
// Runs every case of TableContractTest against this backend. The functions set above reach the
// server only when a case calls them, not while the tests are being registered.
INSTANTIATE_TEST_SUITE_P(SqlServer, TableContractTest, ::testing::Values(SqlServerBackend()),
                         contract::BackendName);

}  // namespace
}  // namespace data::odbc

// The dataset rules every provider must give data::Table: cursor flags,
// after-scroll, errors, edit / post / settle, insertion on an empty table,
// keyless tables, logins. The cases run once per back end (see
// TableContract.h); each provider's test program instantiates them with its
// own back end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "TableContract.h"
#include "base/Exception.h"
#include "base/FileIo.h"
#include "data/Connection.h"
#include "data/Table.h"

namespace data::contract {

// The id comes first, so rows differ, and then each byte value from 0 to 255 follows in order. For
// id 1 that is 6 + 1 + 255 = 262 bytes; a reader that stops at the zero byte would return just
// "blob-1".
std::string BlobFor(int id) {
  std::string s = "blob-" + std::to_string(id);
  s.push_back('\0');
  for (int i = 1; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

namespace {

using testsupport::AllByteValues;

// `size` bytes with a zero byte every seventh and pseudo-random ones between.
std::string ZeroRich(size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned x = seed;
  for (size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps without error, so a seed gives the same bytes on each run. The
    // output comes from bit 16 upwards because the low bits of such a generator repeat after a
    // short cycle.
    x = x * 1103515245u + 12345u;
    out[i] = (i % 7 == 0) ? '\0' : static_cast<char>(x >> 16);
  }
  return out;
}

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 characters pass through
// unchanged.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

// Runs before each case, so a case may change or refuse rows without affecting the next one. The
// tables are made before the connection string is set, because make returns that string, and the
// handler counts scrolls for the cases to compare.
void TableContractTest::SetUp() {
  backend = GetParam();
  conn.SetConnectionString(backend.make(dir.Path()));
  table.SetAfterScroll([this] { ++scrolls; });
}

// The factory is set through a static call and would outlive the fixture object. Clearing it here,
// which GoogleTest does after a failed case too, keeps one case's provider out of the next.
void TableContractTest::TearDown() { Connection::SetProviderFactoryForTesting(nullptr); }

void TableContractTest::OpenTable(const std::string& name) {
  table.SetTableName(name);
  table.Open();
}

// Each call writes a new numbered file, so an earlier source keeps its content. That matters
// because Post refuses a file that changed after LoadFromFile.
std::string TableContractTest::WriteSource(const std::string& bytes) {
  const std::string path = dir.File("source-" + std::to_string(++sources) + ".bin");
  testsupport::WriteFile(path, bytes);
  return path;
}

// Asks the back end afresh on each call instead of the table under test, so it shows what was
// really stored. The row is 0-based, and a row past the end gives a marker text, so that a missing
// row cannot pass for a null value.
std::optional<std::string> TableContractTest::StoredData(const std::string& name, size_t row) const {
  const std::vector<StoredRow> rows = backend.storedRows(name);
  if (row >= rows.size()) return "<no row>";
  return rows[row].data;
}

size_t TableContractTest::StoredCount(const std::string& name) const {
  return backend.storedRows(name).size();
}

namespace {

struct FlagCase {
  const char* role;  // "three", "one" or "empty"
  const char* calls;  // O open, C close, F First, L Last, P Prior, N Next
  bool bof, eof;
  int row;      // current row (0-based); -1 when closed or empty
  int scrolls;  // after-scroll calls over the whole sequence
};

// Plays each call string on a freshly closed table and compares flags, row and scroll count at the
// end. In "ONPP" on three rows, Open, Next and the first Prior scroll three times and end on row 0
// with Bof still false; the second Prior finds no row, sets Bof and scrolls a fourth time. On one
// row "ONP" is enough for Bof, since Next had nowhere to go. Close adds no scroll, so "ONNCO"
// counts four.
TEST_P(TableContractTest, CursorFlagsFollowTheDatasetRules) {
  const FlagCase cases[] = {
      {"three", "", true, true, -1, 0},
      {"three", "O", true, false, 0, 1},
      {"three", "ON", false, false, 1, 2},
      {"three", "ONN", false, false, 2, 3},
      {"three", "ONNN", false, true, 2, 4},     // a Next that finds no row still scrolls
      {"three", "ONNNN", false, true, 2, 5},
      {"three", "OL", false, true, 2, 2},
      {"three", "OLF", true, false, 0, 3},      // First clears the at-end flag
      {"three", "OFL", false, true, 2, 3},      // Last clears the at-beginning flag
      {"three", "OLP", false, false, 1, 3},
      {"three", "ONP", false, false, 0, 3},     // back on the first row, not yet at its edge
      {"three", "ONPP", true, false, 0, 4},
      {"three", "OP", true, false, 0, 2},
      {"three", "OLNP", false, false, 1, 4},
      {"three", "OF", true, false, 0, 2},
      {"three", "ONC", true, true, -1, 2},
      {"three", "ONNCO", true, false, 0, 4},
      {"one", "O", true, false, 0, 1},
      {"one", "ON", false, true, 0, 2},
      {"one", "OP", true, false, 0, 2},
      {"one", "OL", false, true, 0, 2},
      {"one", "OLF", true, false, 0, 3},
      {"one", "ONP", true, false, 0, 3},
      {"empty", "O", true, true, -1, 0},        // an empty table opens without a scroll
      {"empty", "OF", true, true, -1, 1},
      {"empty", "OL", true, true, -1, 1},
      {"empty", "ON", true, true, -1, 1},
      {"empty", "OP", true, true, -1, 1},
      {"empty", "ONPLF", true, true, -1, 4},
  };
  const std::map<std::string, std::string> names = {
      {"three", backend.three}, {"one", backend.one}, {"empty", backend.empty}};
  // Read before the table is opened, once per role. The sequences below only move the cursor, so
  // these rows stay valid for the whole loop.
  std::map<std::string, std::vector<StoredRow>> stored;
  for (const auto& [role, name] : names) {
    if (Has(name)) stored[role] = backend.storedRows(name);
  }
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(std::string(c.role) + " " + c.calls);
    const std::string& name = names.at(c.role);
    if (!Has(name)) continue;
    // The previous sequence may have left the table open. The counter is reset after this
    // clean-up, so it covers the calls of the current sequence alone.
    table.Close();
    table.SetTableName(name);
    scrolls = 0;
    for (const char* p = c.calls; *p; ++p) {
      switch (*p) {
        case 'O': table.Open(); break;
        case 'C': table.Close(); break;
        case 'F': table.First(); break;
        case 'L': table.Last(); break;
        case 'P': table.Prior(); break;
        case 'N': table.Next(); break;
      }
    }
    EXPECT_EQ(table.Bof(), c.bof);
    EXPECT_EQ(table.Eof(), c.eof);
    EXPECT_EQ(scrolls, c.scrolls);
    // A row of -1 means there is no record to compare. Values are compared inside EXPECT_TRUE so
    // that a failure does not print binary data, and a stored null is expected to read as an empty
    // string.
    if (c.row >= 0) {
      EXPECT_EQ(static_cast<int>(table.CurrentRow()), c.row);
      const StoredRow& row = stored.at(c.role).at(static_cast<size_t>(c.row));
      EXPECT_EQ(table.FieldByName(backend.keyColumn).AsString(), row.key);
      EXPECT_TRUE(table.FieldByName(backend.dataColumn).AsString() == row.data.value_or(""));
    }
  }
}

// Each call on a closed table has to fail with the same text and kind, and the failures must leave
// no trace: both flags stay true, the count stays 0 and no scroll is heard.
TEST_P(TableContractTest, ClosedTableErrorsCarryTheComponentName) {
  const std::string closed = "ADOTable1: Cannot perform this operation on a closed dataset";
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"First", [&] { table.First(); }}, {"Last", [&] { table.Last(); }},
      {"Prior", [&] { table.Prior(); }}, {"Next", [&] { table.Next(); }},
      {"Edit", [&] { table.Edit(); }},   {"Post", [&] { table.Post(); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Message(), closed);
      EXPECT_EQ(e.Kind(), base::ErrorKind::Closed);
    }
  }
  EXPECT_TRUE(table.Bof());
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(scrolls, 0);

  // The field look-up reports the missing field, open or closed.
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    if (open) OpenTable(Any());
    try {
      table.FieldByName("图片");
      ADD_FAILURE() << "no error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Message(), "ADOTable1: Field '图片' not found");
      EXPECT_EQ(e.Kind(), base::ErrorKind::NotFound);
    }
  }

  // A second table on the same connection shows that the prefix comes from the table's own name
  // and not from the connection.
  Table other(&conn, "ADOTable2");
  try {
    other.Last();
    ADD_FAILURE() << "no error";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Message(), "ADOTable2: Cannot perform this operation on a closed dataset");
  }
}

// Walks the table from the first row and compares it with what the back end reports. It relies on
// both giving the rows in the same order.
TEST_P(TableContractTest, FieldsReadTheCurrentRecord) {
  if (!Has(Many())) GTEST_SKIP() << "no table of three rows or more";
  const std::vector<StoredRow> stored = backend.storedRows(Many());
  ASSERT_GE(stored.size(), 3u);
  OpenTable(Many());
  EXPECT_EQ(table.RecordCount(), static_cast<int>(stored.size()));
  EXPECT_EQ(table.Fields().size(), conn.GetFieldNames(Many()).size());
  // Names compare without regard to case.
  Field& data = table.FieldByName(Upper(backend.dataColumn));
  EXPECT_EQ(data.FieldName(), backend.dataColumn);
  for (size_t row = 0; row < stored.size(); ++row) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(stored[row].data);
    EXPECT_TRUE(data.AsString() == *stored[row].data);
    EXPECT_EQ(data.BlobSize(), static_cast<std::int64_t>(stored[row].data->size()));
    EXPECT_EQ(table.FieldByName(backend.keyColumn).AsString(), stored[row].key);
    EXPECT_EQ(table.FieldByName(backend.textColumn).DisplayText(), stored[row].text.value_or(""));
    EXPECT_FALSE(data.IsNull());
    table.Next();
  }
}

TEST_P(TableContractTest, PostStoresTheLoadedFileAndDoesNotScroll) {
  if (!backend.writable || !Has(Many())) GTEST_SKIP() << "no writable table of three rows or more";
  const std::vector<StoredRow> before = backend.storedRows(Many());
  OpenTable(Many());
  table.Next();
  // The scrolls of Open and Next are already counted here, so the comparison after Post sees only
  // what the edit and the post add, which must be nothing.
  const int scrolled = scrolls;
  const std::string content = AllByteValues(70000);
  table.Edit();
  EXPECT_EQ(table.GetState(), Table::State::Edit);
  table.FieldByName(backend.dataColumn).LoadFromFile(WriteSource(content));
  // The pending value is what the field shows, before and after the post.
  EXPECT_TRUE(table.FieldByName(backend.dataColumn).AsString() == content);
  // Loading the file changes only the pending value; the database keeps the old one until Post.
  EXPECT_EQ(StoredData(Many(), 1), before[1].data);
  table.Post();
  EXPECT_EQ(table.GetState(), Table::State::Browse);
  EXPECT_EQ(scrolls, scrolled);
  EXPECT_EQ(table.CurrentRow(), 1u);
  const std::vector<StoredRow> after = backend.storedRows(Many());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after[1].data == content);
  EXPECT_EQ(table.FieldByName(backend.dataColumn).BlobSize(), static_cast<std::int64_t>(content.size()));
  // The other rows are untouched.
  for (size_t r = 0; r < after.size(); ++r) {
    if (r != 1) {
      EXPECT_EQ(after[r].data, before[r].data) << r;
    }
  }

  // An empty file makes the content empty (not null).
  table.Edit();
  table.FieldByName(backend.dataColumn).LoadFromFile(WriteSource(""));
  table.Post();
  // The expected side is an empty string, not an empty optional, so a stored null would fail here.
  EXPECT_EQ(StoredData(Many(), 1), std::string());
  EXPECT_EQ(table.FieldByName(backend.dataColumn).BlobSize(), 0);
  EXPECT_FALSE(table.FieldByName(backend.dataColumn).IsNull());
}

// Zero bytes all through a value of some hundred kilobytes travel both ways
// unchanged: read, replaced, read by another program and read again.
TEST_P(TableContractTest, ValuesWithZeroBytesRoundTripExactly) {
  if (!backend.writable) GTEST_SKIP() << "read-only back end";
  // The count is unsigned, so an empty table would wrap round to a huge index. Any() must
  // therefore name a table with at least one row.
  const size_t last = StoredCount(Any()) - 1;
  const std::string first = ZeroRich(300 * 1000, 1);
  // Another seed and 17 more bytes than the first value, so a leftover of the first one, or its
  // old length, cannot pass for the second.
  const std::string second = ZeroRich(300 * 1000 + 17, 2);
  OpenTable(Any());
  table.Last();
  for (const std::string* value : {&first, &second}) {
    SCOPED_TRACE(value->size());
    table.Edit();
    table.FieldByName(backend.dataColumn).LoadFromFile(WriteSource(*value));
    table.Post();
    EXPECT_TRUE(StoredData(Any(), last) == *value);
    // Reopening drops the record in hand, so the checks below see the value as it comes back from
    // the database and not the one just posted.
    table.Close();
    OpenTable(Any());
    table.Last();
    EXPECT_EQ(table.FieldByName(backend.dataColumn).BlobSize(), static_cast<std::int64_t>(value->size()));
    EXPECT_TRUE(table.FieldByName(backend.dataColumn).AsString() == *value);
  }
  const std::string out = dir.File("out.bin");
  table.FieldByName(backend.dataColumn).SaveToFile(out);
  EXPECT_TRUE(testsupport::ReadFile(out) == second);
}

// A value of several pieces (the providers send or write a large value a
// megabyte at a time, from the file) arrives whole; a file changed between
// LoadFromFile and Post is refused and the stored value stays.
TEST_P(TableContractTest, AFileOfSeveralPiecesIsStoredAndAChangedOneRefused) {
  if (!backend.writable) GTEST_SKIP() << "read-only back end";
  const size_t last = StoredCount(Any()) - 1;
  // That is 3145733 bytes: three full pieces of a megabyte and a last one of 5 bytes, which tests
  // the short remainder as well as the joins.
  const std::string value = ZeroRich((3 << 20) + 5, 3);
  OpenTable(Any());
  table.Last();
  table.Edit();
  table.FieldByName(backend.dataColumn).LoadFromFile(WriteSource(value));
  table.Post();
  EXPECT_TRUE(StoredData(Any(), last) == value);
  EXPECT_EQ(table.FieldByName(backend.dataColumn).BlobSize(), static_cast<std::int64_t>(value.size()));

  const std::string file = WriteSource(ZeroRich((3 << 20) + 9, 4));
  table.Edit();
  table.FieldByName(backend.dataColumn).LoadFromFile(file);
  // Appends five bytes after the file was chosen, so its length no longer matches what
  // LoadFromFile saw.
  testsupport::WriteFile(file, testsupport::ReadFile(file) + "grown");
  try {
    table.Post();
    ADD_FAILURE() << "post succeeded";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::IO) << e.Message();
    EXPECT_NE(e.Message().find("在读取期间被修改，未写入任何内容"), std::string::npos) << e.Message();
  }
  // The refused post keeps the edit open with its pending value, so the case has to cancel before
  // the field shows the stored value again.
  EXPECT_EQ(table.GetState(), Table::State::Edit);
  EXPECT_TRUE(StoredData(Any(), last) == value);
  table.Cancel();
  EXPECT_TRUE(table.FieldByName(backend.dataColumn).AsString() == value);
}

// Moving away from or closing an edited record posts it if it was changed and drops the edit if it
// was not. Each way of leaving starts from the second of at least three rows, so there is a row on
// either side to move to.
TEST_P(TableContractTest, LeavingAnEditedRecordSettlesIt) {
  if (!backend.writable || !Has(Many())) GTEST_SKIP() << "no writable table of three rows or more";
  struct Case {
    const char* name;
    bool change;
    std::function<void(Table&)> leave;
  };
  const Case cases[] = {
      {"changed, Next", true, [](Table& t) { t.Next(); }},
      {"changed, Prior", true, [](Table& t) { t.Prior(); }},
      {"changed, First", true, [](Table& t) { t.First(); }},
      {"changed, Last", true, [](Table& t) { t.Last(); }},
      {"changed, MoveTo", true, [](Table& t) { t.MoveTo(0); }},
      {"changed, Close", true, [](Table& t) { t.Close(); }},
      {"unchanged, Next", false, [](Table& t) { t.Next(); }},
      {"unchanged, Close", false, [](Table& t) { t.Close(); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table.Close();
    OpenTable(Many());
    table.Next();  // the second row
    // A new text for each round keeps one round from passing on the value of the one before. The
    // changed rounds store "settled 1" to "settled 6"; the unchanged ones then expect not to find
    // "settled 7" and "settled 8".
    const std::string content = "settled " + std::to_string(++n);
    table.Edit();
    if (c.change) table.FieldByName(backend.dataColumn).LoadFromFile(WriteSource(content));
    const int before = scrolls;
    c.leave(table);
    // After Close there is no state or scroll to check. For the moves exactly one more scroll is
    // expected: the move itself counts, the post it triggers does not.
    if (table.Active()) {
      EXPECT_EQ(table.GetState(), Table::State::Browse);
      EXPECT_EQ(scrolls, before + 1);
    }
    auto stored = StoredData(Many(), 1);
    if (c.change) {
      EXPECT_EQ(stored, content);
    } else {
      EXPECT_NE(stored, content);
    }
  }
}

// A post that the database refuses must lose nothing: the stored value stays, the new one remains
// pending and the table stays in edit mode until the user posts again or cancels.
TEST_P(TableContractTest, RefusedPostKeepsStoredValueAndEditMode) {
  if (!backend.writable) GTEST_SKIP() << "read-only back end";
  if (!backend.refuseUpdates) GTEST_SKIP() << "back end cannot refuse updates";
  // The second row where there is one.
  const bool many = Has(Many());
  // With several rows the edit is made on row 1, so a cursor that wrongly jumps to the start or
  // the end would be noticed.
  const size_t row = many ? 1 : 0;
  const std::optional<std::string> stored = StoredData(Any(), row);
  backend.refuseUpdates(Any());
  OpenTable(Any());
  if (many) table.Next();
  const std::string content = "never stored";
  table.Edit();
  table.FieldByName(backend.dataColumn).LoadFromFile(WriteSource(content));
  try {
    table.Post();
    ADD_FAILURE() << "post succeeded";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), backend.refusalKind) << e.Message();
    EXPECT_NE(e.Message().find(backend.refusalText), std::string::npos) << e.Message();
  }
  EXPECT_EQ(table.GetState(), Table::State::Edit);
  EXPECT_EQ(table.FieldByName(backend.dataColumn).AsString(), content);  // still pending
  EXPECT_EQ(StoredData(Any(), row), stored);

  // Leaving the record posts again; refused again, the cursor stays and no
  // scroll happens.
  const int before = scrolls;
  // Both calls first try to post the pending change and pass the refusal on. Close must fail too,
  // or the change would be lost without a word.
  EXPECT_THROW(table.Next(), base::Exception);
  EXPECT_THROW(table.Close(), base::Exception);
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.CurrentRow(), row);
  EXPECT_EQ(scrolls, before);
  EXPECT_EQ(table.GetState(), Table::State::Edit);
  EXPECT_EQ(StoredData(Any(), row), stored);

  // Cancel gives the stored value back and frees the cursor.
  table.Cancel();
  EXPECT_TRUE(table.FieldByName(backend.dataColumn).AsString() == stored.value_or(""));
  table.Next();
  // With three rows or more the cursor goes from row 1 to row 2. With a single row Next finds
  // nothing, so it stays on row 0 and sets Eof.
  EXPECT_EQ(table.CurrentRow(), many ? 2u : 0u);
  EXPECT_EQ(table.Eof(), !many);
}

// With no record to change, Edit begins a new one, and the first post inserts it. The case then
// edits the same row again, which works only if the table learned the key the database gave it.
TEST_P(TableContractTest, EditOnAnEmptyTableStartsAnInsertion) {
  if (!backend.writable || !Has(backend.empty)) GTEST_SKIP() << "no writable empty table";
  OpenTable(backend.empty);
  EXPECT_EQ(scrolls, 0);
  table.Edit();
  EXPECT_EQ(table.GetState(), Table::State::Insert);
  EXPECT_EQ(scrolls, 1);  // the new, empty record is shown
  Field& data = table.FieldByName(backend.dataColumn);
  EXPECT_TRUE(data.IsNull());
  EXPECT_EQ(data.AsString(), "");
  EXPECT_EQ(data.BlobSize(), 0);
  const std::string content = AllByteValues(70000);
  data.LoadFromFile(WriteSource(content));
  table.Post();
  EXPECT_EQ(table.GetState(), Table::State::Browse);
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_TRUE(table.FieldByName(backend.dataColumn).AsString() == content);
  // The new row got the table's defaults: its key, numbered by the
  // database, and (where the table has one) its text.
  const std::vector<StoredRow> stored = backend.storedRows(backend.empty);
  // Stops the case here if the row is missing, because the lines below index stored[0].
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FALSE(table.FieldByName(backend.keyColumn).IsNull());
  EXPECT_EQ(table.FieldByName(backend.keyColumn).AsString(), stored[0].key);
  EXPECT_TRUE(stored[0].data == content);
  if (backend.defaultText) {
    EXPECT_EQ(table.FieldByName(backend.textColumn).DisplayText(), *backend.defaultText);
    EXPECT_EQ(stored[0].text, *backend.defaultText);
  }
  // The new row is found again by that key: it can be changed at once.
  table.Edit();
  // A single zero byte has length 1, but code that treats the value as a C string would take it
  // for empty. The row count afterwards shows that this post updated the row and did not insert a
  // second one.
  table.FieldByName(backend.dataColumn).LoadFromFile(WriteSource(std::string(1, '\0')));
  table.Post();
  EXPECT_EQ(StoredData(backend.empty, 0), std::string(1, '\0'));
  EXPECT_EQ(StoredCount(backend.empty), 1u);
}

// Leaving a new record follows the same rule as leaving an edited one: without a change nothing is
// inserted and the table is empty again, with a change the row is stored.
TEST_P(TableContractTest, AnUnchangedInsertionIsAbandoned) {
  if (!backend.writable || !Has(backend.empty)) GTEST_SKIP() << "no writable empty table";
  OpenTable(backend.empty);
  table.Edit();
  table.Next();
  EXPECT_EQ(table.GetState(), Table::State::Browse);
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.Bof() && table.Eof());
  EXPECT_EQ(StoredCount(backend.empty), 0u);

  // A changed one is posted by leaving it.
  table.Edit();
  table.FieldByName(backend.dataColumn).LoadFromFile(WriteSource("x"));
  table.Next();
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(StoredCount(backend.empty), 1u);
}

// A refused insertion is kept like a refused edit. The pending record does not count in
// RecordCount, and after Cancel there is no row left, so the field reads as null.
TEST_P(TableContractTest, RefusedInsertionStaysPending) {
  if (!backend.writable || !Has(backend.empty)) GTEST_SKIP() << "no writable empty table";
  if (!backend.refuseUpdates) GTEST_SKIP() << "back end cannot refuse inserts";
  backend.refuseUpdates(backend.empty);
  OpenTable(backend.empty);
  table.Edit();
  table.FieldByName(backend.dataColumn).LoadFromFile(WriteSource("x"));
  EXPECT_THROW(table.Post(), base::Exception);
  EXPECT_EQ(table.GetState(), Table::State::Insert);
  EXPECT_EQ(table.FieldByName(backend.dataColumn).AsString(), "x");
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(StoredCount(backend.empty), 0u);
  table.Cancel();
  EXPECT_EQ(table.GetState(), Table::State::Browse);
  EXPECT_TRUE(table.FieldByName(backend.dataColumn).IsNull());
}

// Without a key the row is found by all its values; a change that cannot
// tell its row from another is refused and changes neither.
TEST_P(TableContractTest, AKeylessTableChangesOnlyARowItCanTellApart) {
  if (!Has(backend.keyless)) GTEST_SKIP() << "no keyless table";
  const std::vector<StoredRow> before = backend.storedRows(backend.keyless);
  ASSERT_EQ(before.size(), 4u);
  OpenTable(backend.keyless);
  ASSERT_EQ(table.RecordCount(), 4);
  std::map<std::string, size_t> rowOf;  // label -> its first row in the table
  for (size_t r = 0; r < 4; ++r) {
    table.MoveTo(r);
    // emplace does not replace an existing entry, so "b" keeps the first of its two rows.
    rowOf.emplace(table.FieldByName("label").AsString(), r);
  }
  // If Post throws, the table is left in edit mode with the bytes pending, so the caller has to
  // cancel, as is done after the refused change below.
  auto replace = [&](const std::string& label, const std::string& bytes) {
    table.MoveTo(rowOf.at(label));
    table.Edit();
    table.FieldByName("data").LoadFromFile(WriteSource(bytes));
    table.Post();
  };
  // The length is given because the text begins with a zero byte; without it the string would be
  // empty.
  const std::string forA("\0\x0a", 2);
  const std::string forC("\x05");
  replace("a", forA);
  replace("c", forC);  // the row with a null in it is matched too
  const std::vector<StoredRow> now = backend.storedRows(backend.keyless);
  EXPECT_EQ(now[0].data, forA);
  EXPECT_EQ(now[1].data, before[1].data);
  EXPECT_EQ(now[2].data, before[2].data);
  EXPECT_EQ(now[3].data, forC);
  base::ErrorKind kind{};
  const std::string text = testsupport::MessageOf([&] { replace("b", "zz"); }, &kind);
  EXPECT_EQ(kind, base::ErrorKind::Refused);
  // The message has to give the number of rows that matched, here the two labelled b.
  EXPECT_NE(text.find("2 条"), std::string::npos) << text;
  table.Cancel();
  const std::vector<StoredRow> after = backend.storedRows(backend.keyless);
  EXPECT_EQ(after[1].data, before[1].data);
  EXPECT_EQ(after[2].data, before[2].data);
}

// Tries a wrong password on a connection of its own, so the fixture's connection is not involved.
// The server's text may appear in the message or in the detail, so the two are searched together,
// while the password must be absent from both.
TEST_P(TableContractTest, ALoginFailureShowsTheServersWordsButNeverThePassword) {
  if (!backend.withPassword) GTEST_SKIP() << "no login";
  // The semicolon, brace and equals sign have a meaning of their own in a connection string. The
  // parts before and after the semicolon are looked for separately, so that a text showing just
  // one of them fails as well.
  const std::string wrong = "Wr0ng;Pa55{x=y";
  Connection other;
  other.SetConnectionString(backend.withPassword(wrong));
  base::ErrorKind kind{};
  std::string detail;
  const std::string text = testsupport::MessageOf([&] { other.Open(); }, &kind, &detail);
  EXPECT_NE((text + "\n" + detail).find(backend.loginRefusalText), std::string::npos) << text << "\n" << detail;
  EXPECT_EQ(kind, base::ErrorKind::Refused);
  for (const std::string& s : {text, detail}) {
    EXPECT_EQ(s.find("Wr0ng"), std::string::npos) << s;
    EXPECT_EQ(s.find("Pa55"), std::string::npos) << s;
    EXPECT_EQ(s.find("PWD"), std::string::npos) << s;
    EXPECT_EQ(s.find("Pwd"), std::string::npos) << s;
    EXPECT_EQ(s.find("Provider="), std::string::npos) << s;
  }
  EXPECT_FALSE(other.Connected());
}

TEST_P(TableContractTest, LargeObjectCallsOnOtherFieldsAreInvalidCasts) {
  OpenTable(Any());
  // LoadFromFile also fails outside edit mode. Editing first makes sure that the error seen below
  // comes from the kind of field.
  table.Edit();
  Field& key = table.FieldByName(backend.keyColumn);
  const std::string keyText = key.AsString();
  const std::string out = dir.File("out.bin");
  const std::string in = WriteSource("abc");
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"BlobSize", [&] { key.BlobSize(); }},
      {"SaveToFile", [&] { key.SaveToFile(out); }},
      {"LoadFromFile", [&] { key.LoadFromFile(in); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Message(), "Invalid class typecast");
      EXPECT_EQ(e.Kind(), base::ErrorKind::InvalidCast);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(out));  // refused before the file is made
  EXPECT_EQ(key.AsString(), keyText);
  table.Cancel();
}

// Covers a successful export over a longer file, two failures while writing and a path that cannot
// be created. After a failed write the folder must look exactly as before.
TEST_P(TableContractTest, SaveToFileWritesTheWholeContent) {
  OpenTable(Any());
  const std::string out = dir.File("导出.Other");
  testsupport::WriteFile(out, std::string(100000, 'x'));  // longer: must be truncated
  table.FieldByName(backend.dataColumn).SaveToFile(out);
  EXPECT_TRUE(testsupport::ReadFile(out) == StoredData(Any(), 0));

  // A disk that fills up or fails at the write: the error says so, the old
  // file stays as it was and no scratch file is left beside it.
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    testsupport::WriteFile(out, "the old export");
    const std::vector<std::string> before = dir.Names();
    base::FileFault fault;
    fault.steps = base::kFileWrite;
    fault.error = error;
    // The fault is armed just for the one call, after the old file has been written. MessageOf
    // catches the exception, so the disarming below is reached and later writes work normally.
    base::ArmFileFaultForTesting(fault);
    base::ErrorKind kind{};
    std::string detail;
    const std::string message = testsupport::MessageOf(
        [&] { table.FieldByName(backend.dataColumn).SaveToFile(out); }, &kind, &detail);
    base::DisarmFileFaultForTesting();
    EXPECT_EQ(message, "写入文件" + base::QuotedPath(out) + "时出错");
    EXPECT_EQ(kind, base::ErrorKind::IO);
    EXPECT_EQ(detail, std::strerror(error));
    EXPECT_EQ(testsupport::ReadFile(out), "the old export");
    EXPECT_EQ(dir.Names(), before);
  }

  const std::string bad = dir.File("no such folder/out.bin");
  try {
    table.FieldByName(backend.dataColumn).SaveToFile(bad);
    ADD_FAILURE() << "no error";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::IO);
    EXPECT_NE(e.Message().find(bad), std::string::npos) << e.Message();
  }
}

// Two loads that fail, one outside edit mode and one of a missing file. The second must leave the
// edit open but unchanged, so that moving on afterwards posts nothing.
TEST_P(TableContractTest, LoadFromFileFailureChangesNothing) {
  const std::optional<std::string> stored = StoredData(Any(), 0);
  OpenTable(Any());
  Field& data = table.FieldByName(backend.dataColumn);
  // Not in edit mode.
  EXPECT_THROW(data.LoadFromFile(WriteSource("x")), base::Exception);
  table.Edit();
  const std::string missing = dir.File("missing.bin");
  try {
    data.LoadFromFile(missing);
    ADD_FAILURE() << "no error";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::IO);
    EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
  }
  EXPECT_EQ(table.GetState(), Table::State::Edit);
  EXPECT_TRUE(data.AsString() == stored.value_or(""));
  table.Next();  // unchanged: abandoned
  EXPECT_EQ(StoredData(Any(), 0), stored);
}

TEST_P(TableContractTest, LongValuesAreReadForTheCurrentRecordOnly) {
  if (!backend.writable || !Has(Many())) GTEST_SKIP() << "needs a second writer";
  OpenTable(Many());
  const std::optional<std::string> first = StoredData(Many(), 0);
  // This read has to come before the other program's change: it fetches row 1's value, which the
  // check after the block expects to find still in place.
  EXPECT_TRUE(table.FieldByName(backend.dataColumn).AsString() == first.value_or(""));
  // Another program changes rows 1 and 3 behind the open snapshot.
  {
    Connection other;
    other.SetConnectionString(conn.ConnectionString());
    Table t(&other, "Other");
    t.SetTableName(Many());
    t.Open();
    t.Edit();
    t.FieldByName(backend.dataColumn).LoadFromFile(WriteSource("changed-1"));
    // Leaving the first record posts "changed-1", so no separate Post is needed for it. The last
    // record has no later move and is posted explicitly.
    t.Last();
    t.Edit();
    t.FieldByName(backend.dataColumn).LoadFromFile(WriteSource("changed-3"));
    t.Post();
  }
  // Row 1's value stays as read while row 1 is current...
  EXPECT_TRUE(table.FieldByName(backend.dataColumn).AsString() == first.value_or(""));
  // ...row 3's was never taken into the snapshot...
  table.Last();
  EXPECT_EQ(table.FieldByName(backend.dataColumn).AsString(), "changed-3");
  // ...and row 1's was released when it stopped being current.
  table.First();
  EXPECT_EQ(table.FieldByName(backend.dataColumn).AsString(), "changed-1");
}

TEST_P(TableContractTest, ListenersHearOpenScrollChangeAndClose) {
  if (!backend.writable || !Has(Many())) GTEST_SKIP() << "no writable table of three rows or more";
  std::vector<std::pair<Table::Change, size_t>> heard;
  // Records each notice with its row. Opening gives two, Opened and then Scrolled for row 0; Edit
  // and LoadFromFile give none, and the post is heard as RowChanged for row 1.
  const int id = table.AddListener([&](Table::Change c, size_t row) { heard.emplace_back(c, row); });
  OpenTable(Many());
  table.Next();
  table.Edit();
  table.FieldByName(backend.dataColumn).LoadFromFile(WriteSource("x"));
  table.Post();
  table.Close();
  using C = Table::Change;
  EXPECT_EQ(heard, (std::vector<std::pair<C, size_t>>{
                       {C::Opened, 0}, {C::Scrolled, 0}, {C::Scrolled, 1}, {C::RowChanged, 1},
                       {C::Closed, 0}}));
  // The listener refers to a local vector, while the table belongs to the fixture and outlives
  // this body. Removing it also keeps the count at five when the table is opened again.
  table.RemoveListener(id);
  OpenTable(Many());
  EXPECT_EQ(heard.size(), 5u);
}

// The count of two comes from the first Open and from Next. The repeated Open must neither scroll
// nor go back to the first row.
TEST_P(TableContractTest, OpeningAnOpenTableDoesNothing) {
  if (!Has(Many())) GTEST_SKIP() << "no table of three rows or more";
  OpenTable(Many());
  table.Next();
  table.Open();  // a second field choice: no new display, same record
  EXPECT_EQ(scrolls, 2);
  EXPECT_EQ(table.CurrentRow(), 1u);
  table.SetTableName("another");  // a new name closes the table
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.TableName(), "another");
}

// The after-scroll handler runs once the table has already moved, so an error in it reaches the
// caller but undoes nothing: the table is open after the failed Open and on row 1 after the failed
// Next.
TEST_P(TableContractTest, AHandlerErrorEndsTheCallButKeepsItsEffect) {
  if (!Has(Many())) GTEST_SKIP() << "no table of three rows or more";
  // Replaces the counting handler from SetUp, so scrolls does not change in this case. Looking up
  // a field that does not exist is a simple way to throw from inside the handler.
  table.SetAfterScroll([this] { table.FieldByName("no such field"); });
  table.SetTableName(Many());
  EXPECT_THROW(table.Open(), base::Exception);
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.CurrentRow(), 0u);
  EXPECT_THROW(table.Next(), base::Exception);
  EXPECT_EQ(table.CurrentRow(), 1u);
  EXPECT_FALSE(table.Bof());
}

}  // namespace
}  // namespace data::contract

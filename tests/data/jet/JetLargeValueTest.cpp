// Long values past libmdb's limits (a Memo over 16 MiB, an OLE value over
// 256 MiB) are read whole and exact. The test files hold no such value, so
// the test appends a chain of long-value pages to a copy of test2V2000.mdb,
// laid out as Access writes chains (one row per page: a 4-byte link to the
// next row, then 4072 data bytes), and points an existing field header at it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "JetTestSupport.h"
#include "data/jet/reader/JetProvider.h"

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kChunk = 4072;
// In test2V2000.mdb, MSP_PROJECTS' only row (page 60) holds the 12-byte
// field headers of RESERVED_BINARY_DATA (OLE) and PROJ_PROP_AUTHOR (Memo).
constexpr size_t kOleHeader = 249786;
constexpr size_t kMemoHeader = 249666;

void PutU16(std::string& b, size_t at, unsigned v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void PutU32(std::string& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Appends the value that `byteAt(i)` describes (i < length) as a chain of
// new pages, and points the header at `headerOffset` at it.
template <typename ByteAt>
void AppendChain(const std::string& path, size_t headerOffset, std::uint32_t length, ByteAt byteAt) {
  std::string file = jettest::ReadFile(path);
  const std::uint32_t first = static_cast<std::uint32_t>(file.size() / kPage);
  std::string header(12, '\0');
  PutU32(header, 0, length);  // storage type 0x00: a chain
  PutU32(header, 4, first << 8);
  file.replace(headerOffset, 12, header);
  jettest::WriteFile(path, file);
  file.clear();

  std::ofstream out(path, std::ios::binary | std::ios::app);
  std::string page(kPage, '\0');
  std::uint32_t number = first;
  for (std::uint64_t done = 0; done < length; ++number) {
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(kChunk, length - done));
    std::fill(page.begin(), page.end(), '\0');
    page[0] = 0x01;
    page[1] = 0x01;
    const size_t rowLen = 4 + n;
    PutU16(page, 2, static_cast<unsigned>(kPage - 14 - 2 - rowLen));
    page.replace(4, 4, "LVAL");
    PutU16(page, 12, 1);
    PutU16(page, 14, static_cast<unsigned>(kPage - rowLen));
    const bool last = done + n == length;
    PutU32(page, kPage - rowLen, last ? 0 : (number + 1) << 8);
    for (size_t i = 0; i < n; ++i) page[kPage - n + i] = byteAt(done + i);
    out.write(page.data(), kPage);
    done += n;
  }
}

size_t Column(const data::TableSource& t, const std::string& name) {
  for (size_t i = 0; i < t.Columns().size(); ++i) {
    if (t.Columns()[i].name == name) return i;
  }
  ADD_FAILURE() << name;
  return 0;
}

TEST(JetLargeValues, OleValueOver256MiBIsReadExactly) {
  jettest::ScratchDir dir;
  const std::string path = dir.Copy("test2V2000.mdb");
  const std::uint32_t length = 256u * 1024 * 1024 + 12345;
  auto byteAt = [](std::uint64_t i) { return static_cast<char>((i * 2654435761u) >> 13); };
  AppendChain(path, kOleHeader, length, byteAt);

  auto db = data::jet::OpenJetDatabase(path);
  auto t = db->OpenTable("MSP_PROJECTS");
  const auto v = t->LongValue(0, Column(*t, "RESERVED_BINARY_DATA"));
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), length);
  size_t wrong = 0;
  for (size_t i = 0; i < v->size(); ++i) wrong += (*v)[i] != byteAt(i);
  EXPECT_EQ(wrong, 0u);
}

TEST(JetLargeValues, MemoOver16MiBIsReadWhole) {
  jettest::ScratchDir dir;
  const std::string path = dir.Copy("test2V2000.mdb");
  // 9 Mi characters of UTF-16 (18 MiB stored): "ab中" repeated.
  const std::uint32_t chars = 9u * 1024 * 1024;
  auto byteAt = [](std::uint64_t i) -> char {
    static const char unit[6] = {'a', 0, 'b', 0, 0x2D, 0x4E};
    return unit[i % 6];
  };
  AppendChain(path, kMemoHeader, chars * 2, byteAt);

  auto db = data::jet::OpenJetDatabase(path);
  auto t = db->OpenTable("MSP_PROJECTS");
  const auto v = t->LongValue(0, Column(*t, "PROJ_PROP_AUTHOR"));
  ASSERT_TRUE(v);
  const std::string unit = "ab\xE4\xB8\xAD";
  ASSERT_EQ(v->size(), chars / 3 * unit.size());
  size_t wrong = 0;
  for (size_t i = 0; i < v->size(); ++i) wrong += (*v)[i] != unit[i % unit.size()];
  EXPECT_EQ(wrong, 0u);
}

}  // namespace

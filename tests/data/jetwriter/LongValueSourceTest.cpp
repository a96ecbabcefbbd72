// Values written from a byte source, as the command line hands a file to the
// writer (the by-number entry the data layer calls): read back by mdb-export
// byte for byte, the source read a bounded piece at a time and each byte
// once (Memo text whole, converted); the old value's pages released without
// their rows being rewritten; a source that fails part-way leaves the file as
// it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "JetWriterTestSupport.h"
#include "base/ByteSource.h"
#include "base/Exception.h"
#include "data/jet/writer/LongValueWriter.h"

namespace jetwriter_test {
namespace {

using data::jet::JetRowAddress;

constexpr const char* kProjects = "MSP_PROJECTS";
constexpr const char* kBinary = "RESERVED_BINARY_DATA";

// A file's bytes, counted as the writer reads them; throws, as a file changed
// under its reader does, once a read would take the bytes given past
// `failAfter`.
class CountingSource final : public base::ByteSource {
 public:
  explicit CountingSource(const std::string& path, std::uint64_t failAfter = UINT64_MAX)
      : file_(path), failAfter_(failAfter) {}
  std::uint64_t Size() const override { return file_.Size(); }
  void ReadAt(std::uint64_t offset, char* out, size_t n) const override {
    if (given_ + n > failAfter_) throw base::Exception("文件在读取过程中被修改", base::ErrorKind::IO);
    file_.ReadAt(offset, out, n);
    given_ += n;
    largest_ = std::max(largest_, n);
  }
  std::uint64_t Given() const { return given_; }
  size_t Largest() const { return largest_; }

 private:
  base::FileByteSource file_;
  std::uint64_t failAfter_;
  mutable std::uint64_t given_ = 0;
  mutable size_t largest_ = 0;
};

struct Format {
  const char* file;
  size_t chunk;     // data bytes of a full long-value page
  size_t rowTable;  // where a data page's row offsets start
};

class FromSource : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    db_ = dir_.CopyIn(GetParam().file);
    id_ = FindColumnId(db_, kProjects, kBinary);
    row_ = RowAddresses(db_, kProjects).at(0);
  }
  // A scratch file holding `bytes`, for a source.
  std::string ValueFile(const std::string& bytes) const {
    const std::string path = dir_.Path() + "/value.bin";
    WriteFileBytes(path, bytes);
    return path;
  }
  void Replace(const std::shared_ptr<const base::ByteSource>& source) {
    EXPECT_EQ(data::jet::ReplaceLongValues(db_, id_.tdefPage, row_, {{id_.number, std::nullopt, source}}), row_);
  }
  std::optional<std::string> Exported() const {
    auto v = ExportedValue(db_, kProjects, kBinary);
    if (v) v = HexDecode(*v);
    return v;
  }

  TempDir dir_;
  std::string db_;
  ColumnId id_;
  JetRowAddress row_;
};

// Single rows, chains whose last row holds one byte or a chunk less one, and
// chains across several of the writer's read batches.
TEST_P(FromSource, EveryTailLengthReadsBackAndEachByteIsReadOnceInPieces) {
  const size_t c = GetParam().chunk;
  std::uint32_t seed = 60;
  for (size_t size : {c, c + 1, 2 * c - 1, 2 * c, 700 * c + 13, (size_t{3} << 20) + 5}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string value = PatternBytes(size, seed++);
    auto source = std::make_shared<CountingSource>(ValueFile(value));
    Replace(source);
    EXPECT_EQ(source->Given(), size) << "every byte read once";
    EXPECT_LE(source->Largest(), size_t{1} << 20) << "read in bounded pieces";
    EXPECT_TRUE(Exported() == value) << "mdb-export reads another value";
    EXPECT_EQ(CheckProblems(db_), "");
  }
}

// Memo text from a source is converted whole to the column's encoding (the
// code page on Jet 3, UTF-16 or its compressed form otherwise).
TEST_P(FromSource, MemoTextFromASourceReadsBack) {
  const bool jet3 = GetParam().chunk == 2032;
  std::string text;
  for (int i = 0; text.size() < 9000; ++i) text += (jet3 ? "Zeile Grüße " : "第行文本 Grüße ") + std::to_string(i) + "\n";
  const ColumnId memo = FindColumnId(db_, kProjects, "PROJ_PROP_AUTHOR");
  auto source = std::make_shared<CountingSource>(ValueFile(text));
  EXPECT_EQ(data::jet::ReplaceLongValues(db_, memo.tdefPage, row_, {{memo.number, std::nullopt, source}}), row_);
  EXPECT_EQ(source->Given(), text.size());
  EXPECT_EQ(ExportedValue(db_, kProjects, "PROJ_PROP_AUTHOR"), std::optional<std::string>(text));
  EXPECT_EQ(CheckProblems(db_), "");
}

// The pages an old value leaves get the emptied-page header; the rest of
// each page, its old rows, is neither rewritten nor cleared.
TEST_P(FromSource, ReleasedPagesKeepTheirOldRowsBehindAnEmptiedHeader) {
  const size_t c = GetParam().chunk;
  Replace(std::make_shared<CountingSource>(ValueFile(PatternBytes(40 * c + 9, 70))));
  const std::vector<std::uint32_t> pages = LongValuePages(db_, kProjects, row_, kBinary);
  ASSERT_GE(pages.size(), 40u);
  const std::string before = ReadFileBytes(db_);
  const std::string small = PatternBytes(10, 71);
  Replace(std::make_shared<CountingSource>(ValueFile(small)));
  EXPECT_TRUE(Exported() == small);
  EXPECT_EQ(CheckProblems(db_), "");
  const std::string after = ReadFileBytes(db_);
  const size_t ps = c == 2032 ? 2048 : 4096;
  size_t emptied = 0;
  for (std::uint32_t p : pages) {
    SCOPED_TRACE("page " + std::to_string(p));
    const std::string_view was = std::string_view(before).substr(size_t{p} * ps, ps);
    const std::string_view now = std::string_view(after).substr(size_t{p} * ps, ps);
    if (now[0] != 0x09) continue;  // a page that keeps other rows
    ++emptied;
    const size_t countAt = GetParam().rowTable - 2;
    const size_t rows = static_cast<std::uint8_t>(now[countAt]) | static_cast<std::uint8_t>(now[countAt + 1]) << 8;
    const size_t header = GetParam().rowTable + 2 * rows;
    EXPECT_TRUE(now.substr(header) == was.substr(header)) << "rows behind the header were rewritten";
  }
  EXPECT_GE(emptied, 40u);
}

// The source fails (its file changed) before the first read, in the middle
// of the new pages, and at their last read: the write fails with the
// source's error, the file is byte for byte as before (its new pages gone,
// no journal) but for pages the maps call free, where new rows may have been
// written that nothing reaches, and still takes the value afterwards.
TEST_P(FromSource, ASourceThatFailsPartWayLeavesTheFileAsItWas) {
  const size_t size = (size_t{2} << 20) + 100;
  const std::string value = PatternBytes(size, 80);
  const std::string path = ValueFile(value);
  const std::string original = ReadFileBytes(db_);
  const std::vector<std::uint32_t> free = FreePages(db_);
  const auto exported = ExportAllTables(db_);
  const std::optional<std::string> old = StoredLongValue(db_, kProjects, row_, kBinary);
  // At three quarters a batch of new pages has been written in every format.
  for (std::uint64_t failAfter : {std::uint64_t{0}, std::uint64_t{size / 4 * 3}, std::uint64_t{size - 1}}) {
    SCOPED_TRACE("failing after " + std::to_string(failAfter) + " bytes");
    try {
      Replace(std::make_shared<CountingSource>(path, failAfter));
      ADD_FAILURE() << "the write succeeded";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::IO);
    }
    EXPECT_FALSE(FileExists(data::jet::JournalPathFor(db_)));
    EXPECT_EQ(DifferenceOutside(db_, original, ReadFileBytes(db_), free), "");
    EXPECT_TRUE(FreePages(db_) == free);
    EXPECT_TRUE(StoredLongValue(db_, kProjects, row_, kBinary) == old);
    EXPECT_TRUE(ExportAllTables(db_) == exported);
    EXPECT_EQ(CheckProblems(db_), "");
  }
  Replace(std::make_shared<CountingSource>(path));
  EXPECT_TRUE(Exported() == value);
  EXPECT_EQ(CheckProblems(db_), "");
}

INSTANTIATE_TEST_SUITE_P(AccessFiles, FromSource,
                         ::testing::Values(Format{"test2V1997.mdb", 2032, 10}, Format{"test2V2003.mdb", 4072, 14},
                                           Format{"test2V2010.accdb", 4072, 14}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace jetwriter_test

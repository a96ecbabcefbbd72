// The one page file: pages read through its read-ahead windows are the
// file's pages, in any order of reading, and a window never hands out a
// page that a write, or another program before the reader's next lock, has
// changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "JetTestSupport.h"
#include "base/Exception.h"
#include "data/jet/pages/JetPageFile.h"

namespace {

using data::jet::JetPage;
using data::jet::JetPageFile;

constexpr size_t kPage = 4096;  // test2V2000.mdb: 64 pages of 4096 bytes

std::string PageOf(const std::string& file, std::uint32_t n) { return file.substr(n * kPage, kPage); }

void Patch(const std::string& path, std::uint64_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(JetPageFile, PagesReadInAnyOrderAreTheFilesPages) {
  jettest::ScratchDir dir;
  const std::string path = dir.Copy("test2V2000.mdb");
  const std::string bytes = jettest::ReadFile(path);
  JetPageFile file(path);
  ASSERT_EQ(file.PageCount(), 64u);
  std::vector<std::uint32_t> ascending, descending, strided, mixed;
  for (std::uint32_t n = 0; n < 64; ++n) ascending.push_back(n);
  for (std::uint32_t n = 64; n-- > 0;) descending.push_back(n);
  for (std::uint32_t n = 0; n < 64; n += 3) strided.push_back(n);
  // A run, the same page again, a step back into the window, a jump, a run to the end.
  mixed = {3, 4, 5, 6, 7, 8, 9, 9, 5, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 60, 61, 62, 63, 2};
  for (const auto* order : {&ascending, &descending, &strided, &mixed}) {
    JetPage page;
    for (const std::uint32_t n : *order) {
      SCOPED_TRACE(n);
      file.ReadPage(n, page);
      ASSERT_EQ(page.Number(), n);
      ASSERT_EQ(page.Image(), PageOf(bytes, n));
      ASSERT_EQ(file.ReadPage(n), PageOf(bytes, n));
    }
  }
  JetPage page;
  EXPECT_THROW(file.ReadPage(64, page), base::Exception);
}

TEST(JetPageFile, AWindowDoesNotOutliveAChange) {
  jettest::ScratchDir dir;
  const std::string path = dir.Copy("test2V2000.mdb");
  {
    // The reader: another program writes page 9 and appends a page; the
    // next lock (ForgetReadAhead) sees both.
    JetPageFile file(path);
    JetPage page;
    for (std::uint32_t n = 3; n <= 8; ++n) file.ReadPage(n, page);  // a window reaching past page 9
    Patch(path, 9 * kPage + 100, "\x5A");
    jettest::WriteFile(path, jettest::ReadFile(path) + std::string(kPage, '\x07'));
    file.ForgetReadAhead();
    file.ReadPage(9, page);
    EXPECT_EQ(page.Image()[100], '\x5A');
    EXPECT_EQ(file.ReadPage(9)[100], '\x5A');
    file.ReadPage(64, page);
    EXPECT_EQ(page.Image(), std::string(kPage, '\x07'));
    EXPECT_EQ(file.PageCount(), 65u);
  }
  {
    // The writer: its own writes and truncation are seen at once.
    auto file = JetPageFile::Open(path, JetPageFile::Mode::Write);
    JetPage page;
    for (std::uint32_t n = 3; n <= 8; ++n) file->ReadPage(n, page);
    ASSERT_EQ(file->ReadPage(9)[100], '\x5A');
    std::string image = file->ReadPage(9);
    image[100] = '\x33';
    file->WritePages(9, image);
    EXPECT_EQ(file->ReadPage(9), image);
    file->ReadPage(9, page);
    EXPECT_EQ(page.Image(), image);
    file->WritePages(65, std::string(kPage, '\x08'));
    EXPECT_EQ(file->PageCount(), 66u);
    EXPECT_EQ(file->ReadPage(65), std::string(kPage, '\x08'));
    file->Truncate(64 * kPage);
    EXPECT_EQ(file->PageCount(), 64u);
    EXPECT_THROW(file->ReadPage(64, page), base::Exception);
  }
  EXPECT_EQ(jettest::ReadFile(path).substr(9 * kPage + 100, 1), "\x33");
}

}  // namespace

#include "transfer/ExportDirectory.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TransferTestSupport.h"

using transfer::ExportDirectory;
using transfer::ExportFileError;
using transfer::IsExportTempName;
using transfer_test::ListDir;
using transfer_test::ReadFile;
using transfer_test::ScratchDir;
using transfer_test::WriteFile;
namespace fs = std::filesystem;

namespace {

// Every write behaves the same whether the file is first unnamed (where the
// file system has unnamed files) or first under a temporary name.
class ExportDirectoryWrites : public ::testing::TestWithParam<bool> {
 protected:
  bool Unnamed() const { return GetParam(); }
};

TEST_P(ExportDirectoryWrites, WritesWholeFilesAndReplacesOldOnes) {
  ScratchDir dir;
  WriteFile(dir.File("1.BMP"), "old contents, longer than the new");
  ::chmod(dir.File("1.BMP").c_str(), 0600);
  ExportDirectory out(dir.Path().string(), false, Unnamed());
  out.Write("1.BMP", "BM", std::string("\0\1\2", 3));
  out.Write("2.Other", "", "");
  const std::string big(3 << 20, 'x');
  out.Write("3.Other", "head", big);
  EXPECT_EQ(ReadFile(dir.File("1.BMP")), std::string("BM\0\1\2", 5));
  EXPECT_EQ(ReadFile(dir.File("2.Other")), "");
  EXPECT_EQ(ReadFile(dir.File("3.Other")), "head" + big);
  EXPECT_EQ(ListDir(dir.Path().string()),
            (std::vector<std::string>{"1.BMP", "2.Other", "3.Other"}));  // no temporary left
  // A new file gets the mode a plain create gives it (0666 less the umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("2.Other").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// The final name is replaced, never followed: a link to a file outside the
// folder leaves that file alone.
TEST_P(ExportDirectoryWrites, ALinkUnderTheFinalNameIsReplacedNotFollowed) {
  ScratchDir dir;
  ScratchDir outside;
  WriteFile(outside.File("victim"), "must stay");
  fs::create_directory(dir.Path() / "out");
  fs::create_symlink(outside.File("victim"), dir.Path() / "out" / "1.BMP");
  ExportDirectory out((dir.Path() / "out").string(), false, Unnamed());
  out.Write("1.BMP", "", "new");
  EXPECT_EQ(ReadFile(outside.File("victim")), "must stay");
  EXPECT_FALSE(fs::is_symlink(dir.Path() / "out" / "1.BMP"));
  EXPECT_EQ(ReadFile((dir.Path() / "out" / "1.BMP").string()), "new");
}

TEST_P(ExportDirectoryWrites, AFailedWriteLeavesNoTemporaryFile) {
  ScratchDir dir;
  fs::create_directory(dir.Path() / "1.BMP");  // a folder holds the name
  ExportDirectory out(dir.Path().string(), false, Unnamed());
  try {
    out.Write("1.BMP", "", "bytes");
    FAIL() << "writing over a folder succeeded";
  } catch (const ExportFileError& e) {
    EXPECT_FALSE(e.AffectsEveryFile());
    EXPECT_NE(e.Message().find("1.BMP"), std::string::npos);
  }
  EXPECT_EQ(ListDir(dir.Path().string()), (std::vector<std::string>{"1.BMP"}));
}

// A file of the run never replaces another: where the chosen name is taken
// by anything but a file that was in the folder before (here: a file of the
// run under that name, as a file system that folds case shows one, and a
// file that appeared during the run), the next name is tried; a file there
// before is replaced.
TEST_P(ExportDirectoryWrites, NewFilesReplaceOnlyFilesThatWereThereBefore) {
  ScratchDir dir;
  WriteFile(dir.File("old.Other"), "from before the run");
  ExportDirectory out(dir.Path().string(), false, Unnamed());
  out.RememberExistingFiles();
  int next = 1;
  const auto nextName = [&] { return "n" + std::to_string(++next) + ".Other"; };
  std::string plant;  // what the seam puts under the next name
  out.SetBeforePlaceForTesting([&](const std::string& name) {
    if (plant == "link") {
      ASSERT_EQ(::link(dir.File("ours.Other").c_str(), dir.File(name).c_str()), 0);
    }
    if (plant == "file") WriteFile(dir.File(name), "planted");
    plant.clear();
  });

  EXPECT_EQ(out.WriteNew("old.Other", "", "new", nextName), "old.Other");
  EXPECT_EQ(ReadFile(dir.File("old.Other")), "new");
  EXPECT_EQ(out.WriteNew("ours.Other", "", "first", nextName), "ours.Other");
  // The same name again (the run's own file): passed over.
  EXPECT_EQ(out.WriteNew("ours.Other", "", "second", nextName), "n2.Other");
  // The run's own file seen under the chosen name.
  plant = "link";
  EXPECT_EQ(out.WriteNew("twin.Other", "", "third", nextName), "n3.Other");
  // A file that appeared during the run.
  plant = "file";
  EXPECT_EQ(out.WriteNew("late.Other", "", "fourth", nextName), "n4.Other");
  // The file replaced at the start is the run's own from then on.
  EXPECT_EQ(out.WriteNew("old.Other", "", "fifth", nextName), "n5.Other");
  EXPECT_EQ(out.NamesTaken(), 4u);

  EXPECT_EQ(ReadFile(dir.File("old.Other")), "new");
  EXPECT_EQ(ReadFile(dir.File("ours.Other")), "first");
  EXPECT_EQ(ReadFile(dir.File("twin.Other")), "first");
  EXPECT_EQ(ReadFile(dir.File("late.Other")), "planted");
  EXPECT_EQ(ReadFile(dir.File("n2.Other")), "second");
  EXPECT_EQ(ReadFile(dir.File("n3.Other")), "third");
  EXPECT_EQ(ReadFile(dir.File("n4.Other")), "fourth");
  EXPECT_EQ(ReadFile(dir.File("n5.Other")), "fifth");
  EXPECT_EQ(ListDir(dir.Path().string()).size(), 8u);  // no temporary left
}

INSTANTIATE_TEST_SUITE_P(UnnamedOrNamed, ExportDirectoryWrites, ::testing::Bool());

TEST(ExportDirectory, NextRunRemovesLeftoversOfAnInterruptedOne) {
  ScratchDir dir;
  WriteFile(dir.File(".varnook-export-99999999-1.part"), "half a file");
  WriteFile(dir.File(".varnook-export-1-7.part"), "half a file");
  WriteFile(dir.File("keep.BMP"), "a user's file");
  WriteFile(dir.File(".varnook-export-notes"), "not ours: no .part ending");
  ExportDirectory out(dir.Path().string(), false);
  EXPECT_EQ(out.LeftoversRemoved(), 2u);
  EXPECT_EQ(ListDir(dir.Path().string()),
            (std::vector<std::string>{".varnook-export-notes", "keep.BMP"}));
}

TEST(ExportDirectory, TempNamesAreRecognised) {
  EXPECT_TRUE(IsExportTempName(".varnook-export-12-3.part"));
  EXPECT_FALSE(IsExportTempName(".varnook-export-.part"));
  EXPECT_FALSE(IsExportTempName("varnook-export-12-3.part"));
  EXPECT_FALSE(IsExportTempName(".varnook-export-12-3.BMP"));
}

TEST(ExportDirectory, ASecondRunIntoTheSameFolderIsRefused) {
  ScratchDir dir;
  ExportDirectory first(dir.Path().string(), false);
  try {
    ExportDirectory second(dir.Path().string(), false);
    FAIL() << "a second run was let in";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::Refused);
    EXPECT_NE(e.Message().find("另一个导出"), std::string::npos);
  }
}

TEST(ExportDirectory, CreatesAMissingFolderOnlyWhenAsked) {
  ScratchDir dir;
  const std::string path = dir.File("new");
  EXPECT_THROW(ExportDirectory(path, false), ExportFileError);
  EXPECT_FALSE(fs::exists(path));
  { ExportDirectory out(path, true); }
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_THROW(ExportDirectory(dir.File("no/such/parent"), true), ExportFileError);
}

}  // namespace

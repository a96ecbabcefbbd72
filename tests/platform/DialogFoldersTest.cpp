// The folders the file dialogs remember: which folders may be offered, and
// the remembered folder kept in a file between runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/DialogFolders.h"
#include "platform/FileDialog.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh root under /tmp, and XDG_STATE_HOME points at a folder inside it. The
// remembered folders therefore start empty and the user's own record is not touched.
class DialogFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnook-folders-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The comma joins both assignments under the one if. The old value is copied because setenv
    // may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("XDG_STATE_HOME")) savedState_ = old, hadState_ = true;
    ::setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
  }
  void TearDown() override {
    // An unset variable and an empty one are different states, so the flag decides between them
    // and not the saved string.
    if (hadState_) {
      ::setenv("XDG_STATE_HOME", savedState_.c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string Folder(const std::string& name) const {
    const std::string path = root_ + "/" + name;
    fs::create_directories(path);
    return path;
  }
  // Gives an empty string when getcwd fails, for example when the path is longer than the buffer.
  static std::string WorkingDirectory() {
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? cwd : "";
  }

  std::string root_;
  std::string savedState_;
  bool hadState_ = false;
};

// The path must be absolute and lead to an existing folder: "pictures" is refused although root_
// holds a folder of that name. Links are judged by where they lead, so the one to a real folder
// passes and the one into /proc does not.
TEST_F(DialogFoldersTest, OnlyRealReadableFoldersOutsidePseudoFileSystemsAreUsable) {
  const std::string folder = Folder("pictures");
  std::ofstream(root_ + "/a-file") << "x";
  // This link's own path lies under /tmp, so a check of the written prefix alone would let it
  // through.
  fs::create_directory_symlink("/proc/self", root_ + "/into-proc");
  fs::create_directory_symlink(folder, root_ + "/link-to-pictures");
  const struct {
    std::string path;
    bool usable;
  } cases[] = {
      {folder, true},
      {root_ + "/link-to-pictures", true},
      {"/", true},
      {root_ + "/gone", false},
      {root_ + "/a-file", false},
      {"pictures", false},
      {"", false},
      {"/proc", false},
      {"/proc/self/fd", false},
      {"/sys/kernel", false},
      {"/dev", false},
      {"/dev/shm", false},
      {root_ + "/into-proc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::UsableFolder(c.path), c.usable) << c.path;
}

TEST_F(DialogFoldersTest, AFolderTheUserCannotEnterIsNotUsable) {
  // Permission bits do not stop root, so mode 0 would close nothing there.
  if (::geteuid() == 0) GTEST_SKIP() << "root enters every folder";
  const std::string folder = Folder("closed");
  ::chmod(folder.c_str(), 0);
  // An EXPECT goes on after a failure, so the folder gets its mode back either way.
  EXPECT_FALSE(platform::UsableFolder(folder));
  ::chmod(folder.c_str(), 0700);
}

TEST_F(DialogFoldersTest, EachKeyKeepsTheFolderOfItsLastChoiceInAFile) {
  const std::string exports = Folder("exports");
  const std::string pictures = Folder("pictures");
  platform::RememberFolderOf("export", exports + "/photo.JPEG");
  platform::RememberFolderOf("replace", pictures + "/new.jpg");
  EXPECT_EQ(platform::RememberedFolder("export"), exports);
  EXPECT_EQ(platform::RememberedFolder("replace"), pictures);
  // A key without a choice gives an empty string here; falling back to the working directory is
  // left to StartFolder.
  EXPECT_EQ(platform::RememberedFolder("workbook"), "");
  EXPECT_EQ(platform::StartFolder("export"), exports);
  // What the next run reads.
  std::ifstream in(platform::DialogFoldersPath());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One line for each key: key, tab, folder, newline. The file name of the choice is not kept.
  EXPECT_EQ(text, "export\t" + exports + "\nreplace\t" + pictures + "\n");
  EXPECT_EQ(platform::DialogFoldersPath(), root_ + "/state/varnook/dialog-folders");

  // A later choice replaces the earlier one; no scratch file is left.
  platform::RememberFolderOf("export", pictures + "/again.BMP");
  EXPECT_EQ(platform::RememberedFolder("export"), pictures);
  // Counting the entries would show a temporary file left beside dialog-folders by the rewrite.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_ + "/state/varnook")) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(DialogFoldersTest, AFolderThatIsGoneOrPseudoIsPassedOverForTheWorkingDirectory) {
  const std::string folder = Folder("later-removed");
  // nwind.mdb is not created: the folder is taken from the path alone. That also leaves the folder
  // empty, which fs::remove needs.
  platform::RememberFolderOf("database", folder + "/nwind.mdb");
  fs::remove(folder);
  EXPECT_EQ(platform::RememberedFolder("database"), "");
  EXPECT_EQ(platform::StartFolder("database"), WorkingDirectory());

  // Folders of choices inside /proc are never kept; one written into the
  // file by hand is never offered.
  platform::RememberFolderOf("workbook", "/proc/1/out.XLS");
  EXPECT_EQ(platform::RememberedFolder("workbook"), "");
  fs::create_directories(root_ + "/state/varnook");
  // Opening the stream truncates the file, so the earlier "database" line goes too. The temporary
  // stream closes at the end of the statement, before StartFolder reads.
  std::ofstream(platform::DialogFoldersPath()) << "workbook\t/proc\nexport\t/sys/kernel\n";
  EXPECT_EQ(platform::StartFolder("workbook"), WorkingDirectory());
  EXPECT_EQ(platform::StartFolder("export"), WorkingDirectory());
}

TEST_F(DialogFoldersTest, AFileDialogStartsInItsFolderAndNeverInAPseudoOne) {
  const std::string folder = Folder("saves");
  platform::ScriptedFileDialogRunner runner;
  platform::FileDialog dialog(platform::FileDialogKind::Save);
  dialog.SetFolderKey("workbook");
  dialog.SetFileName("查询结果");
  runner.Answer(folder + "/rows.XLS");
  ASSERT_TRUE(dialog.Execute());
  // Nothing is remembered for the key yet, so the request names the working directory. Confirming
  // the answer then records "saves" for the next Execute.
  EXPECT_EQ(runner.Requests().back().directory, WorkingDirectory());
  runner.Answer("/proc/1/rows.XLS");
  ASSERT_TRUE(dialog.Execute());
  // The first answer now sets the start folder. The answer in /proc given to this run is accepted
  // as a choice, but the next request shows that it did not replace "saves".
  EXPECT_EQ(runner.Requests().back().directory, folder);
  EXPECT_EQ(runner.Requests().back().fileName, folder + "/rows.XLS");
  // The name chosen last lies in /proc: it is offered without its folder.
  runner.Cancel();
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(runner.Requests().back().directory, folder);
  EXPECT_EQ(runner.Requests().back().fileName, "rows.XLS");
  // A dialog without a key names no folder.
  platform::FileDialog plain;
  runner.Cancel();
  plain.Execute();
  EXPECT_EQ(runner.Requests().back().directory, "");
}

}  // namespace

/*
 * Checks the parsing of filter strings and the file dialog without a window. A
 * ScriptedFileDialogRunner makes itself the current runner while it lives, keeps each request and
 * replies with the answers queued beforehand. The runner must therefore exist and have its answer
 * before Execute is called.
 */
#include <gtest/gtest.h>

#include "platform/FileDialog.h"

namespace {

using platform::FileDialog;
using platform::FileDialogKind;
using platform::FileFilter;
using platform::ParseFilter;
using platform::ScriptedFileDialogRunner;

// The text is split at '|' and taken two parts at a time. A last label without a mask is dropped,
// so "A|*.a|B" gives one filter and a lone label gives none.
TEST(ParseFilter, ReadsAlternatingDescriptionsAndMasks) {
  EXPECT_EQ(ParseFilter("Execl表|*.XLS"), (std::vector<FileFilter>{{"Execl表", "*.XLS"}}));
  EXPECT_EQ(ParseFilter("MDB|*.mdb|所有文件|*.*"),
            (std::vector<FileFilter>{{"MDB", "*.mdb"}, {"所有文件", "*.*"}}));
  // Read pairwise, a filter whose labels look like masks keeps its pairing.
  EXPECT_EQ(ParseFilter("*.jpg|*.bmp|*.gif|*.*"),
            (std::vector<FileFilter>{{"*.jpg", "*.bmp"}, {"*.gif", "*.*"}}));
  EXPECT_EQ(ParseFilter("only a label"), std::vector<FileFilter>{});
  EXPECT_EQ(ParseFilter(""), std::vector<FileFilter>{});
  EXPECT_EQ(ParseFilter("A|*.a|B"), (std::vector<FileFilter>{{"A", "*.a"}}));
}

TEST(FileDialog, ConfirmedDialogTakesThePathAndTheRequestCarriesTheSettings) {
  ScriptedFileDialogRunner runner;
  runner.Answer("/data/pictures/a.mdb");
  FileDialog dialog(FileDialogKind::Open);
  dialog.SetTitle("要打开的数据库文件");
  dialog.SetFilter(ParseFilter("MDB|*.mdb|所有文件|*.*"));
  dialog.SetFileName("");
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "/data/pictures/a.mdb");
  // An ASSERT, because indexing an empty list on the next line would be undefined.
  ASSERT_EQ(runner.Requests().size(), 1u);
  const auto& request = runner.Requests()[0];
  EXPECT_EQ(request.kind, FileDialogKind::Open);
  EXPECT_EQ(request.title, "要打开的数据库文件");
  EXPECT_EQ(request.filter.size(), 2u);
  EXPECT_EQ(request.fileName, "");
}

TEST(FileDialog, CancelLeavesTheFileNameAsItWas) {
  ScriptedFileDialogRunner runner;
  runner.Cancel();
  FileDialog dialog;
  dialog.SetFileName("查询结果");
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "查询结果");
  // A scripted Cancel counts as an answer; a request that finds nothing queued is what raises this
  // number.
  EXPECT_EQ(runner.Unanswered(), 0);
}

// Only a dot inside the last path part, and not at its start, marks an extension. So "dir.d/out"
// and ".hidden" both get ".XLS", while "out.xls" keeps its own spelling.
TEST(FileDialog, DefaultExtensionIsAddedOnlyToANameWithoutOne) {
  struct Case {
    std::string chosen;
    std::string result;
  } cases[] = {
      {"/tmp/out", "/tmp/out.XLS"},
      {"/tmp/out.xls", "/tmp/out.xls"},
      {"/tmp/out.xlsx", "/tmp/out.xlsx"},
      {"/tmp/dir.d/out", "/tmp/dir.d/out.XLS"},
      {"/tmp/.hidden", "/tmp/.hidden.XLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    // A new runner for each case keeps answers and requests from carrying over.
    ScriptedFileDialogRunner runner;
    runner.Answer(c.chosen);
    FileDialog dialog(FileDialogKind::Save);
    dialog.SetDefaultExt("XLS");
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), c.result);
  }
}

TEST(FileDialog, WithoutARunnerOrAnAnswerTheDialogIsCancelled) {
  {
    // No runner is alive in this block, so Execute has nobody to ask and reports a cancel.
    FileDialog dialog;
    dialog.SetFileName("kept");
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), "kept");
  }
  ScriptedFileDialogRunner runner;
  FileDialog dialog;
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(runner.Unanswered(), 1);
}

// Runners nest like scopes: the inner one must be destroyed first for the outer one to become
// current again.
TEST(ScriptedFileDialogRunner, PutsThePreviousRunnerBack) {
  ScriptedFileDialogRunner outer;
  {
    ScriptedFileDialogRunner inner;
    EXPECT_EQ(platform::CurrentFileDialogRunner(), &inner);
  }
  EXPECT_EQ(platform::CurrentFileDialogRunner(), &outer);
}

}  // namespace

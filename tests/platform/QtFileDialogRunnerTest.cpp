/*
 * Checks how a filter of description and mask becomes the text Qt's file dialog takes.
 * ShownNameFilter gives the readable part, and QtNameFilter adds a last parenthesis with the
 * patterns used for matching.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "platform/QtFileDialogRunner.h"

namespace {

// What the dialog's list of types shows, and what QFileDialog matches with
// (the last parenthesis, which the dialog keeps out of sight).
TEST(QtNameFilter, ShowsTheMasksAsWrittenAndMatchesWithoutRegardToCase) {
  struct Case {
    platform::FileFilter filter;
    const char* shown;
    const char* full;
  };
  // Each letter turns into a pair, so "*.mdb" matches as "*.[mM][dD][bB]". "*.*" and an empty mask
  // become "*", which also takes names without a dot. Semicolons turn into spaces, and a mask
  // already in the description is not shown twice.
  const Case cases[] = {
      {{"MDB", "*.mdb"}, "MDB (*.mdb)", "MDB (*.mdb) (*.[mM][dD][bB])"},
      {{"所有文件", "*.*"}, "所有文件 (*.*)", "所有文件 (*.*) (*)"},
      {{"所有文件 (*.*)", "*.*"}, "所有文件 (*.*)", "所有文件 (*.*) (*)"},
      {{"Execl表", "*.XLS"}, "Execl表 (*.XLS)", "Execl表 (*.XLS) (*.[xX][lL][sS])"},
      {{"图片", "*.bmp;*.jpg"}, "图片 (*.bmp *.jpg)", "图片 (*.bmp *.jpg) (*.[bB][mM][pP] *.[jJ][pP][gG])"},
      {{"空", ""}, "空", "空 (*)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ShownNameFilter(c.filter), QString::fromUtf8(c.shown)) << c.filter.description;
    EXPECT_EQ(platform::QtNameFilter(c.filter), QString::fromUtf8(c.full)) << c.filter.description;
  }
}

TEST(QtNameFilter, TheMaskMatchesNamesInEitherCase) {
  const QString filter = platform::QtNameFilter({"MDB", "*.mdb"});
  // Takes the text after the last '(' and cuts the closing ')', which leaves "*.[mM][dD][bB]".
  const QString mask = filter.section(QLatin1Char('('), -1).chopped(1);
  // The resulting expression is anchored, so the whole name has to match the mask.
  const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask));
  EXPECT_TRUE(re.match("data.mdb").hasMatch());
  EXPECT_TRUE(re.match("DATA.MDB").hasMatch());
  EXPECT_TRUE(re.match("Data.Mdb").hasMatch());
  EXPECT_FALSE(re.match("data.mdx").hasMatch());
}

}  // namespace

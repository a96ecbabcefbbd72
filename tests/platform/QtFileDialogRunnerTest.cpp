#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "platform/QtFileDialogRunner.h"

namespace {

TEST(QtNameFilter, MasksMatchWithoutRegardToCaseAndStarDotStarMeansEveryFile) {
  EXPECT_EQ(platform::QtNameFilter({"MDB", "*.mdb"}), "MDB (*.[mM][dD][bB])");
  EXPECT_EQ(platform::QtNameFilter({"所有文件", "*.*"}), "所有文件 (*)");
  EXPECT_EQ(platform::QtNameFilter({"Execl表", "*.XLS"}), "Execl表 (*.[xX][lL][sS])");
  EXPECT_EQ(platform::QtNameFilter({"图片", "*.bmp;*.jpg"}), "图片 (*.[bB][mM][pP] *.[jJ][pP][gG])");
  EXPECT_EQ(platform::QtNameFilter({"空", ""}), "空 (*)");
}

TEST(QtNameFilter, TheMaskMatchesNamesInEitherCase) {
  const QString filter = platform::QtNameFilter({"MDB", "*.mdb"});
  const QString mask = filter.section(QLatin1Char('('), 1).chopped(1);
  const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask));
  EXPECT_TRUE(re.match("data.mdb").hasMatch());
  EXPECT_TRUE(re.match("DATA.MDB").hasMatch());
  EXPECT_TRUE(re.match("Data.Mdb").hasMatch());
  EXPECT_FALSE(re.match("data.mdx").hasMatch());
}

}  // namespace

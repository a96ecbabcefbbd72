/*
 * Checks that message boxes go to the innermost living recording sink with text, caption and icon
 * flag in order. A sink takes over when built and hands back to the previous one when destroyed.
 */
#include <gtest/gtest.h>

#include "platform/MessageBox.h"

namespace {

using Box = platform::RecordingMessageBoxSink::Box;

TEST(MessageBox, RecordingSinkKeepsEveryBoxInOrderAndRestoresThePreviousSink) {
  platform::RecordingMessageBoxSink outer;
  {
    platform::RecordingMessageBoxSink inner;
    platform::ShowMessageBox("已经移动到到开头！", "警告", platform::MB_ICONWARNING);
    platform::ShowMessageBox("数据库文件已经打开", "提示", platform::MB_ICONERROR);
    EXPECT_EQ(inner.Take(), (std::vector<Box>{{"已经移动到到开头！", "警告", 0x30},
                                              {"数据库文件已经打开", "提示", 0x10}}));
    // Take hands over the boxes and empties the sink.
    EXPECT_TRUE(inner.Boxes().empty());
  }
  EXPECT_EQ(platform::CurrentMessageBoxSink(), &outer);
  platform::ShowMessageBox("x", "y", platform::MB_ICONINFORMATION);
  EXPECT_EQ(outer.Boxes(), (std::vector<Box>{{"x", "y", 0x40}}));
}

}  // namespace

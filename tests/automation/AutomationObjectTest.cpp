// Variants, members resolved by name, and creation by programmatic
// identifier.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "automation/Dispatch.h"
#include "automation/Recording.h"
#include "automation/Registry.h"
#include "automation/SpreadsheetServer.h"
#include "base/Exception.h"

namespace {

using automation::CreateOleObject;
using automation::Variant;
using automation::VarType;
using base::ErrorKind;

// Runs `call` and returns the error it raises (fails the test without one).
template <class F>
base::Exception ErrorOf(F&& call) {
  try {
    call();
  } catch (const base::Exception& e) {
    // The exception is returned by value, so the caller can examine it after the handler has
    // ended. An exception of another type is not caught here and ends the calling test.
    return e;
  }
  // ADD_FAILURE records the failure but does not leave the function, so something must still be
  // returned. No caller here expects the Generic kind, so its own comparison fails as well.
  ADD_FAILURE() << "no error";
  return base::Exception("", ErrorKind::Generic);
}

// A Variant never converts on reading: 1 is not given as text, "1" is not parsed, and true is not
// taken for an integer. Each of these raises InvalidArgument.
TEST(Variant, HoldsEachTypeAndRefusesTheOthers) {
  EXPECT_EQ(Variant().Type(), VarType::Empty);
  EXPECT_EQ(Variant(-4105).AsInteger(), -4105);
  EXPECT_EQ(Variant(false).Type(), VarType::Boolean);
  // A string literal converts to bool by a standard conversion, which overload resolution prefers
  // to building a std::string. This line therefore also proves that literals end up as text and
  // not as Boolean.
  EXPECT_EQ(Variant("常规").AsString(), "常规");
  // A null object pointer becomes Empty, so a Variant of type Object has an object behind it and
  // IsEmpty is enough to detect Nothing.
  EXPECT_EQ(Variant(std::shared_ptr<automation::Object>()).Type(), VarType::Empty);
  EXPECT_EQ(ErrorOf([] { Variant(1).AsString(); }).Kind(), ErrorKind::InvalidArgument);
  EXPECT_EQ(ErrorOf([] { Variant("1").AsInteger(); }).Kind(), ErrorKind::InvalidArgument);
  EXPECT_EQ(ErrorOf([] { Variant(true).AsInteger(); }).Kind(), ErrorKind::InvalidArgument);
}

TEST(Variant, CallsOnSomethingThatIsNoObjectAreRefused) {
  // The active workbook before any was added is Nothing.
  Variant app = CreateOleObject("Excel.Application");
  Variant none = app.Get("ActiveWorkbook");
  EXPECT_TRUE(none.IsEmpty());
  // Reading ActiveWorkbook itself succeeds; the error comes only with the next member access. It
  // is about the Variant and not the member, so the message does not mention Sheets.
  base::Exception e = ErrorOf([&] { none.Get("Sheets", {1}); });
  EXPECT_EQ(e.Kind(), ErrorKind::InvalidArgument);
  EXPECT_EQ(e.Message(), "变体不引用自动化对象");
  EXPECT_EQ(ErrorOf([] { Variant(3).Set("Size", 9); }).Message(), "变体不引用自动化对象");
}

TEST(Dispatch, MembersAreFoundWithoutRegardToCase) {
  Variant app = CreateOleObject("excel.application");
  app.Set("VISIBLE", true);
  EXPECT_EQ(app.Get("visible").AsBoolean(), true);
  app.Get("workBOOKS").Call("add", {1});
  Variant sheet = app.Get("activeworkbook").Get("SHEETS", {1});
  // The write and the read below go through two separately requested ranges with different
  // spelling, so the text must have reached the sheet itself under one common member.
  sheet.Get("cells", {2, 3}).Set("value", "x");
  EXPECT_EQ(sheet.Get("Cells", {2, 3}).Get("Value").AsString(), "x");
}

TEST(Dispatch, WrongUseOfAMemberRaisesAsARealServerDoes) {
  Variant app = CreateOleObject("Excel.Application");
  app.Get("Workbooks").Call("Add", {1});
  Variant sheet = app.Get("ActiveWorkbook").Get("Sheets", {1});
  Variant cell = sheet.Get("Cells", {1, 1});
  // The calls are stored as functions so that building the table raises nothing; each error arises
  // inside ErrorOf.
  struct Case {
    const char* name;
    std::function<void()> call;
    ErrorKind kind;
    const char* message;
  };
  // The kinds follow a rule: NotFound for a name the object lacks, InvalidArgument for a known
  // member used wrongly or given the wrong type or number of arguments, and Range for well-typed
  // numbers outside the workbook. Argument positions in messages count from 1, so the indexes
  // {"A", 1} are reported as a fault in argument 1.
  const Case cases[] = {
      {"unknown member", [&] { app.Get("Charts"); }, ErrorKind::NotFound,
       "自动化对象不支持成员“Charts”"},
      {"set of a read-only property", [&] { app.Set("Workbooks", 1); },
       ErrorKind::InvalidArgument, "自动化对象的成员“Workbooks”不能被赋值"},
      {"property called as a method", [&] { app.Call("Visible"); }, ErrorKind::InvalidArgument,
       "自动化对象的成员“Visible”不能作为方法调用"},
      {"method read as a property", [&] { sheet.Get("Select"); }, ErrorKind::InvalidArgument,
       "自动化对象的成员“Select”不能作为属性读取"},
      {"integer where a boolean goes", [&] { app.Set("Visible", 0); },
       ErrorKind::InvalidArgument, "类型不匹配：成员“Visible”的值应为布尔值，而不是整数"},
      {"text where an integer goes", [&] { cell.Get("Font").Set("Size", "9"); },
       ErrorKind::InvalidArgument, "类型不匹配：成员“Size”的值应为整数，而不是文本"},
      {"integer where a text goes", [&] { cell.Set("Value", 12); }, ErrorKind::InvalidArgument,
       "类型不匹配：成员“Value”的值应为文本，而不是整数"},
      {"text index", [&] { sheet.Get("Cells", {"A", 1}); }, ErrorKind::InvalidArgument,
       "类型不匹配：成员“Cells”的第 1 个参数应为整数"},
      {"one index for Cells", [&] { sheet.Get("Cells", {1}); }, ErrorKind::InvalidArgument,
       "成员“Cells”的参数个数不对（给出了 1 个）"},
      {"argument to Quit", [&] { app.Call("Quit", {1}); }, ErrorKind::InvalidArgument,
       "成员“Quit”的参数个数不对（给出了 1 个）"},
      {"second sheet", [&] { app.Get("ActiveWorkbook").Get("Sheets", {2}); }, ErrorKind::Range,
       "下标越界：工作簿只有 1 张工作表，没有第 2 张"},
      {"row 0", [&] { sheet.Get("Cells", {0, 1}); }, ErrorKind::Range,
       "行号 0 无效：行号和列号从 1 开始"},
      {"file name not a text", [&] { app.Get("ActiveWorkbook").Call("SaveAs", {1}); },
       ErrorKind::InvalidArgument, "类型不匹配：成员“SaveAs”的第 1 个参数应为文本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Exception e = ErrorOf(c.call);
    EXPECT_EQ(e.Kind(), c.kind);
    EXPECT_EQ(e.Message(), c.message);
  }
  // None of the refused calls changed the cell or the visibility.
  EXPECT_TRUE(cell.Get("Value").IsEmpty());
  // No call above set Visible successfully, so false is also the value a new application starts
  // with.
  EXPECT_EQ(app.Get("Visible").AsBoolean(), false);
}

TEST(Registry, UnknownIdentifiersAndFailingServersRaise) {
  base::Exception unknown = ErrorOf([] { CreateOleObject("Word.Application"); });
  EXPECT_EQ(unknown.Kind(), ErrorKind::NotFound);
  EXPECT_EQ(unknown.Message(), "无效的类字符串");
  {
    // Without an argument the guard makes Excel.Application fail. The identifier is still known,
    // which is why the kind is Refused and not NotFound.
    automation::ScopedCreationFailure failure;
    base::Exception e = ErrorOf([] { CreateOleObject("Excel.Application"); });
    EXPECT_EQ(e.Kind(), ErrorKind::Refused);
    EXPECT_EQ(e.Message(), "服务器运行失败");
  }
  // The switch is gone with its scope.
  EXPECT_EQ(CreateOleObject("Excel.Application").Type(), VarType::Object);
}

TEST(Registry, ScopedRegistrationsStackAndRestore) {
  int outer = 0;
  {
    // The factory counts its runs in outer, which shows whether a creation really reached this
    // registration.
    automation::ScopedServerRegistration a("Test.Server", [&] {
      ++outer;
      return automation::CreateSpreadsheetApplication();
    });
    CreateOleObject("TEST.SERVER");
    {
      // The failure guard lies over the registration and is reached before the factory: outer is 1
      // after the first creation, still 1 after this refused one, and 2 after the last.
      automation::ScopedCreationFailure failure("test.server");
      EXPECT_THROW(CreateOleObject("Test.Server"), base::Exception);
    }
    CreateOleObject("Test.Server");
  }
  EXPECT_EQ(outer, 2);
  // Test.Server had no registration before the scope, so leaving it makes the identifier unknown
  // again.
  EXPECT_EQ(ErrorOf([] { CreateOleObject("Test.Server"); }).Kind(), ErrorKind::NotFound);
}

TEST(Recording, RecordsCallsInOrderAndCanRefuseOne) {
  // The log is shared with the recorder and outlives the block below, so it can be read after the
  // release lines have been written.
  auto log = std::make_shared<automation::CallLog>();
  log->Alias("App.ActiveWorkbook.Sheets(1)", "Sheet");
  // The text must equal the log line as it is written, with the alias already applied and the
  // value in quotes. Written with the full App.ActiveWorkbook path it would not match.
  log->FailOn("set Sheet.Cells(1, 2).Value = \"no\"");
  {
    Variant app(automation::RecordCalls(automation::CreateSpreadsheetApplication(), "App", log));
    app.Get("Workbooks").Call("Add", {1});
    Variant sheet = app.Get("ActiveWorkbook").Get("Sheets", {1});
    sheet.Get("Cells", {1, 1}).Set("Value", "yes");
    // A refused call is still logged, but it does not reach the server: the later read of the same
    // cell finds it empty.
    EXPECT_THROW(sheet.Get("Cells", {1, 2}).Set("Value", "no"), base::Exception);
    sheet.Procedure("Select");
    EXPECT_TRUE(sheet.Get("Cells", {1, 2}).Get("Value").IsEmpty());
  }
  // The get that yields the sheet is logged under its full path, and the alias applies from the
  // next line on. Procedure logs no result, while Call adds "-> result". Only Sheet and App have
  // release lines, and they come in that order because locals are destroyed in reverse order of
  // declaration.
  EXPECT_EQ(log->Lines(), (std::vector<std::string>{
                              "get App.Workbooks",
                              "call App.Workbooks.Add(1) -> result",
                              "get App.ActiveWorkbook",
                              "get App.ActiveWorkbook.Sheets(1)",
                              "get Sheet.Cells(1, 1)",
                              "set Sheet.Cells(1, 1).Value = \"yes\"",
                              "get Sheet.Cells(1, 2)",
                              "set Sheet.Cells(1, 2).Value = \"no\"",
                              "call Sheet.Select()",
                              "get Sheet.Cells(1, 2)",
                              "get Sheet.Cells(1, 2).Value",
                              "release Sheet",
                              "release App",
                          }));
}

}  // namespace

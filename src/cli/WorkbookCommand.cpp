// workbook: the table's rows as the window's workbook export writes them,
// with the columns a grid shows for the table when nobody has changed it.
#include <string>

#include "base/Exception.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "cli/UsageError.h"
#include "transfer/ExportGridToExcel.h"
#include "transfer/GridDescription.h"

namespace cli {

int RunWorkbook(CommandContext& context, const Words& words) {
  const ParsedArguments args = ParseArguments(words, {});
  if (args.positional.size() != 3) {
    throw UsageError(args.positional.size() < 3 ? "workbook 需要数据库、表名和工作簿文件名"
                                                : "参数太多：workbook 只要数据库、表名和工作簿文件名");
  }
  const std::string tableName = TrimmedName(args.positional[1], "没有指定表名称");
  const std::string& file = args.positional[2];
  if (file.empty()) throw UsageError(transfer::kNoFileNameText);

  Session session(DatabaseFromWords(context, args.positional[0]));
  data::Table& table = session.OpenTable(tableName);
  const transfer::GridDescription grid = transfer::DescribeTableAsGrid(table);

  // The window's boxes: the start failure is an error, the completion is
  // the result.
  int code = 0;
  Progress progress(Progress::Unit::Records, 0, Progress::StderrIsTerminal());
  const transfer::MessageSink messages = [&](const std::string& text, const std::string&,
                                             int flags) {
    progress.Clear();
    if (static_cast<unsigned>(flags) == transfer::kIconInformation) {
      context.out.Line(text);
    } else {
      ReportError(text);
      code = 1;
    }
  };
  InterruptGuard guard;
  const transfer::ExportOutcome outcome = transfer::ExportGridToExcel(
      grid, table, file, messages, [&](int done, int total) {
        progress.SetTotal(static_cast<std::uint64_t>(total));
        progress.Update(static_cast<std::uint64_t>(done));
        return !Interrupted();
      });
  progress.Clear();
  if (outcome == transfer::ExportOutcome::Cancelled) {
    ReportError("导出已中断：没有保存工作簿");
    return 1;
  }
  return code;
}

}  // namespace cli

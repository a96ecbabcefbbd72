// workbook: the table's rows as the window's workbook export writes them.
#include "base/Exception.h"
#include "cli/Commands.h"

namespace cli {

int RunWorkbook(CommandContext& /*context*/, const Words& /*words*/) {
  throw base::Exception("这个版本还不能导出工作簿", base::ErrorKind::Unsupported);
}

}  // namespace cli

/*
 * Picks a workbook format from the file name, checks the sheet against that format's limits and
 * writes it through a replacement step. SaveWorkbookFile fixes the order: name, format, limits,
 * then ReplaceFileWith, whose callback chooses the writer. A bad name or an oversized sheet
 * therefore throws before any file work starts.
 */
#include "automation/WorkbookFile.h"

#include "automation/SafeReplace.h"
#include "automation/XlsWriter.h"
#include "automation/XlsxWriter.h"
#include "base/Ascii.h"
#include "base/Exception.h"

namespace automation {
namespace {

// Puts a comma wherever the digits left are a multiple of three, except at the start: 65536 gives
// 65,536 and 123456 gets no leading comma.
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

WorkbookFormat FormatForFileName(std::string_view fileName) {
  return base::EndsWithIgnoringAsciiCase(fileName, ".xlsx") ? WorkbookFormat::Xlsx : WorkbookFormat::Xls;
}

FormatLimits LimitsOf(WorkbookFormat format) {
  return format == WorkbookFormat::Xls ? FormatLimits{65536, 256} : FormatLimits{1048576, 16384};
}

int ColumnWidthUnits(int characters) {
  if (characters <= 0) return 0;
  // Multiplies before the truncating division to keep the fraction: 8 characters give 61 * 256 / 7
  // = 2230.
  return (characters * 7 + 5) * 256 / 7;
}

void CheckFitsFormat(const SheetModel& sheet, WorkbookFormat format) {
  const FormatLimits limits = LimitsOf(format);
  const char* name = format == WorkbookFormat::Xls ? "Excel 97-2003 工作簿（.xls）"
                                                   : "Excel 工作簿（.xlsx）";
  const char* wayOut = format == WorkbookFormat::Xls
                           ? "；请改用以 .xlsx 结尾的文件名保存为 Excel 工作簿"
                           : "";
  // A sheet exactly at the limit passes: 65,536 rows fit .xls, 65,537 throw. Rows are tested
  // first, so a sheet too large both ways reports its rows.
  if (sheet.LastRow() > limits.rows) {
    throw base::Exception("工作表有 " + Grouped(sheet.LastRow()) + " 行，超过了" + name +
                              "每张工作表最多 " + Grouped(limits.rows) + " 行的上限" + wayOut,
                          base::ErrorKind::Range);
  }
  if (sheet.LastColumn() > limits.columns) {
    throw base::Exception("工作表有 " + Grouped(sheet.LastColumn()) + " 列，超过了" + name +
                              "每张工作表最多 " + Grouped(limits.columns) + " 列的上限" + wayOut,
                          base::ErrorKind::Range);
  }
}

void SaveWorkbookFile(const SheetModel& sheet, const std::string& sheetName,
                      const std::string& fileName) {
  if (fileName.empty() || fileName.find('\0') != std::string::npos) {
    throw base::Exception("工作簿的文件名无效", base::ErrorKind::InvalidArgument);
  }
  const WorkbookFormat format = FormatForFileName(fileName);
  CheckFitsFormat(sheet, format);
  ReplaceFileWith(fileName, [&](const std::string& tempPath, int fd) {
    // WriteXls writes to the open descriptor, while WriteXlsx is given the temporary path.
    // WriteXls takes fileName for its error texts.
    if (format == WorkbookFormat::Xls) {
      WriteXls(sheet, sheetName, fd, fileName);
    } else {
      WriteXlsx(sheet, sheetName, tempPath, fileName);
    }
  });
}

}  // namespace automation

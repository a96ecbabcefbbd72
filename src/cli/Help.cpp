// The help texts of varnook-cli.
#include <string>

#include "cli/Commands.h"

namespace cli {

// The text is a literal with static storage, so callers never free it. Main writes it to standard
// output for --help and to standard error when no command was given.
const char* ProgramHelp() {
  // The text starts right after the opening parenthesis; a line break there would show as an empty
  // first line. The break before the closing one ends the last line.
  return R"(用法：varnook-cli 命令 [选项] 参数...

查看数据库二进制字段中的内容，把每条记录的值写成文件，用文件替换一条记录的值，
把表的各行导出为工作簿；不需要窗口和显示器。

命令：
  detect    识别文件内容的格式
  dump      以十六进制显示文件的内容
  tables    列出数据库中的表
  fields    列出表的字段和字段的数据类型
  export    把字段的值导出为文件（一条记录，或全部记录）
  replace   用文件的内容替换一条记录的字段值
  import    把文件夹中的文件按文件名存入各条记录的字段（export --all 的反向）
  workbook  把表的各行导出为工作簿（.xls 或 .xlsx）

DATABASE 是 Access 或 SQLite 数据库文件（按文件开头的字节识别），或者一个完整的
连接字符串：OLE DB 的（Provider=...，数据提供程序可以是 Jet/ACE、SQL Server 或
MSDASQL），或 ODBC 的（DSN=... 或 Driver={...};...）。文件名中有“=”时请写成
./文件名。密码不能写在命令行上：请用环境变量 VARNOOK_PASSWORD 提供，或在终端上
按提示输入；连接字符串中的关键字每个只能写一次。

选项：
  --help     显示帮助；“varnook-cli 命令 --help”显示该命令的帮助
  --version  显示版本

退出码：0 成功，1 失败（原因写在标准错误上），2 命令行用法错误。
)";
}

namespace {

// In this and the following literals a closing parenthesis directly followed by a double quote
// ends the text, so that pair must not occur inside. Full-width parentheses and quotes are free to
// use.
constexpr const char* kDetect = R"(用法：varnook-cli detect [--json] [--unwrap-ole] FILE...

对每个文件输出一行：格式<TAB>大小<TAB>文件。格式是窗口状态栏“数据类型：”和“文件”
之间显示的词（BMP、JPEG、GIF、PNG、TGA、PCX、TIFF、ICO、CUR、ANI、Wave、Other），
大小是字节数。FILE 为 - 时读标准输入。

  --json        输出一个 JSON 文档，而不是文本行
  --unwrap-ole  Access 的 OLE 对象包装中的值，按它包装的文件识别（位图为其 BMP 文件，
                打包的文件为该文件）；不在包装中的值照常识别

一个文件读不了时报告错误并继续处理其他文件，退出码为 1。
)";

// The two usage lines differ in their positional arguments: one for a file, three for a database
// value, which also needs a record choice.
constexpr const char* kDump = R"(用法：varnook-cli dump FILE
      varnook-cli dump DATABASE TABLE FIELD (--row N | --key F=V)

按窗口十六进制视图的样子输出文件内容，每行一行：偏移量、16 个字节的十六进制值、
可打印字符。FILE 为 - 时读标准输入。内容按块流式处理，文件多大都只占很少的内存。
给出数据库、表名和字段名时，显示一条记录的字段值（与导出的文件显示的相同）。

  --row N      第 N 条记录（1 为第一条，按窗口表格的顺序）
  --key F=V    字段 F 的值恰好为 V 的那一条记录
)";

constexpr const char* kTables = R"(用法：varnook-cli tables [--json] DATABASE

列出数据库中的表和视图（不含系统表），顺序与窗口的表列表相同，每行一个。

  --json  输出一个 JSON 文档
)";

constexpr const char* kFields = R"(用法：varnook-cli fields [--json] DATABASE TABLE

列出表的字段，顺序与窗口的字段列表相同，每行：字段名<TAB>数据类型说明（窗口显示的
文字，二进制字段为“二进制数据”）。

  --json  输出一个 JSON 文档（另含类型名和是否为二进制字段）
)";

// Has to agree with kExportOptions and the checks in RunExport: exactly one of --row, --key and
// --all, --name-field only with --all, and neither --all nor --json together with "-o -". The exit
// code 1 promised for failed records comes from the failure count of the summary, after the
// remaining records have been tried.
constexpr const char* kExport = R"(用法：varnook-cli export [选项] DATABASE TABLE FIELD (--row N | --key F=V) -o NAME
      varnook-cli export [选项] DATABASE TABLE FIELD --all -o DIR [--name-field F]

--row N -o NAME：与窗口的“导出当前记录”相同，把第 N 条记录（1 为第一条，按窗口表格的
顺序）的字段值写入文件 NAME + "." + 格式名，例如 photo.jpg.JPEG。--key F=V 选择字段 F
的值恰好为 V 的那一条记录（按字段的文字比较，区分大小写）；没有或有多条这样的记录时
报告条数，不写文件，退出码为 1。-o - 把值写到标准输出（不建文件），并在标准错误上
输出一行：格式名<TAB>字节数。

--all -o DIR：把每条记录的值写入文件夹 DIR（没有时创建），文件名为记录的序号（或
--name-field 指定字段的值）+ "." + 格式名。文件名经过处理：不含路径分隔符、“..”、
控制字符、双向文字控制字符和文件系统不接受的字符；重名时加后缀 ~2、~3……，大小写
或 Unicode 写法（NFC、NFD 等）不同的名字也算重名，所以在不区分大小写的文件系统上也
不会互相覆盖。本次导出写出的文件决不会被本次导出的另一个文件替换：名字在写入时已被
占用（导出开始前就有的文件除外，它照常被替换）时改用下一个名字，并在标准错误上报告。
空值（NULL）不写文件，
只计数；空内容写一个空文件。每个文件写完后才以正式的名字出现（之前它没有名字，或是
DIR 中以“.varnook-export-”开头的临时文件），所以中断的导出只会留下完整的文件；下一
次向 DIR 导出时删除留下的临时文件。最后输出一行统计：写出的文件数、字节数、跳过的
空值数、失败数。
一条记录读不出来时报告它的序号并继续；有失败时退出码为 1。

选项：
  --row N           导出第 N 条记录
  --key F=V         导出字段 F 的值为 V 的那一条记录
  --all             导出全部记录
  -o, --output X    --row 时为文件名（不含扩展名），--all 时为文件夹
  --name-field F    --all 时用字段 F 的值作文件名
  --unwrap-ole      Access 的 OLE 对象包装中的值写成它包装的文件（位图写成 BMP 文件，
                    打包的文件写成该文件）；不在包装中的值原样写出
  --encoding E      文本字段的文本写成 E 编码：gb18030（默认，与窗口相同）或 utf-8；
                    二进制字段总是原样写出
  --json            输出一个 JSON 文档
)";

// The promise about an interrupted standard input rests on the order in RunReplace, which spools
// the input to its end before it opens the session. The refusal of UTF-8 files without --encoding
// is the function made by Utf8FileCheck.
constexpr const char* kReplace = R"(用法：varnook-cli replace DATABASE TABLE FIELD (--row N | --key F=V) FILE

与窗口的“替换”相同：把文件 FILE 的全部内容存入第 N 条记录（1 为第一条）的字段。
失败时（文件读不了、字段不是大对象字段、数据库拒绝更新）数据库中的值保持原样。
文本字段按 GB18030 读取文件；不给 --encoding 时，含有 UTF-8 编码的非 ASCII 字符的
文件不予替换（按 GB18030 读取会存成别的字符）。
FILE 为 - 时读标准输入：先读完（存入临时文件）再写数据库，所以输入中途被中断时
数据库中的值不变。

  --row N       要替换的记录
  --key F=V     替换字段 F 的值恰好为 V 的那一条记录；没有或有多条时报告条数，不写入
  --encoding E  文本字段按 E 编码读取文件：gb18030（照样按 GB18030）或 utf-8；
                二进制字段总是原样存入。用同一编码导出和替换，文本不变
)";

// The JSON paragraph warns about a consequence of streaming: RunImport lists each record as it is
// stored, and an entry already written cannot be taken back when the transaction fails later. A
// reader of the JSON therefore has to look at summary.transaction and summary.replaced before
// relying on the list.
constexpr const char* kImport = R"(用法：varnook-cli import DATABASE TABLE FIELD DIR --name-field F [--dry-run] [--skip-unmatched] [--json]

export --all --name-field F 的反向：文件夹 DIR 中的每个文件，名字去掉最后一个扩展名后
等于某条记录的字段 F 的值（按 export 给文件起名的同样规则处理后比较，例如 Davolio.BMP
对应 LastName 为 Davolio 的记录）时，用文件的全部内容替换这条记录的字段 FIELD 的值。
以“.”开头的文件和不是普通文件的条目（文件夹、符号链接）不参与。

写入之前先检查全部：每个文件恰好对应一条记录（没有对应记录的文件、名字对应多条记录
的文件、对应同一条记录的多个文件都会列出，这时什么也不写，除非给出 --skip-unmatched），
每个文件都能读，数据库接受这个字段的写入（Access 文件：写入程序能安全地修改它）。
然后在一个事务中写入全部值（SQLite、SQL Server 和其他 ODBC 数据库）：任何失败、中断
或崩溃都让所有记录保持原值。Access 文件没有事务：逐条记录写入，每一条都能经受崩溃，
遇到第一个失败就停止，并报告已经替换了哪些记录。最后输出一行统计。

  --name-field F    按字段 F 的值匹配文件名（必须给出）
  --dry-run         只列出计划（每行：记录号<TAB>名字<TAB>文件<TAB>原大小<TAB>新大小），
                    不写入
  --skip-unmatched  跳过没有唯一对应记录的文件（和有多个文件的记录），照常导入其余的
  --json            输出一个 JSON 文档：records 列出已写入的记录，summary 为统计；
                    在事务中写入而失败时（summary.transaction 为 true），records 中的
                    记录都已恢复原值，summary.replaced 为 0
)";

constexpr const char* kWorkbook = R"(用法：varnook-cli workbook DATABASE TABLE OUT

与窗口的“Execl”导出相同，把表的各行写成工作簿 OUT：以 .xlsx 结尾时为 Office Open XML
工作簿，否则为 Excel 97-2003 工作簿（.xls）。列为表的全部字段（按表中的顺序），标题为
字段名。
)";

}  // namespace

// The names must match those in Main's command table. Main passes the result for a table command
// straight to its output, so a command added there needs a branch here as well.
const char* CommandHelp(const std::string& command) {
  if (command == "detect") return kDetect;
  if (command == "dump") return kDump;
  if (command == "tables") return kTables;
  if (command == "fields") return kFields;
  if (command == "export") return kExport;
  if (command == "replace") return kReplace;
  if (command == "import") return kImport;
  if (command == "workbook") return kWorkbook;
  // Tells "help NAME" that there is no such command.
  return nullptr;
}

}  // namespace cli

// export: one record's value to a named file or standard output, or every
// record's into a folder; replace: a file's (or standard input's) bytes into
// one record's field. One record is chosen by position or by key.
#include <cstdint>
#include <string>

#include "base/TextCodec.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/DatabaseArgument.h"
#include "cli/EncodingOption.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "cli/SpooledInput.h"
#include "cli/UsageError.h"
#include "data/Field.h"
#include "transfer/BatchExport.h"
#include "transfer/FieldTransfer.h"
#include "transfer/RecordExport.h"
#include "transfer/RecordValue.h"

namespace cli {
namespace {

constexpr OptionSpec kExportOptions[] = {
    {"row", 0, true},        {"key", 0, true},         {"all", 0, false}, {"output", 'o', true},
    {"name-field", 0, true}, {"unwrap-ole", 0, false}, {"json", 0, false},
    kEncodingOption,
};

constexpr OptionSpec kReplaceOptions[] = {{"row", 0, true}, {"key", 0, true}, kEncodingOption};

std::string Bool(bool b) { return b ? "true" : "false"; }

// Reports each record as the run goes: failures on standard error, the JSON
// list on standard output, the bar on a terminal.
class ExportReporter : public transfer::BatchExportObserver {
 public:
  ExportReporter(Output& out, bool json, std::uint64_t total)
      : out_(out), json_(json), progress_(Progress::Unit::Records, total, Progress::StderrIsTerminal()) {
    out_.SetBeforeFlush([this] { progress_.Clear(); });
  }
  ~ExportReporter() override { out_.SetBeforeFlush({}); }

  void OnItem(const transfer::BatchExportItem& item) override {
    using Outcome = transfer::BatchExportItem::Outcome;
    if (item.outcome == Outcome::Failed) {
      out_.Flush();
      progress_.Clear();
      ReportError("第 " + std::to_string(item.position) + " 条记录：" + item.error);
    }
    if (!json_) return;
    std::string entry = "{\"row\":" + std::to_string(item.position);
    switch (item.outcome) {
      case Outcome::Written:
        entry += ",\"file\":" + JsonString(item.path) + ",\"name\":" + JsonString(item.fileName) +
                 ",\"format\":" + JsonString(item.format) + ",\"size\":" + std::to_string(item.bytes) +
                 ",\"unwrapped\":" + Bool(item.unwrapped);
        break;
      case Outcome::Null:
        entry += ",\"null\":true";
        break;
      case Outcome::Failed:
        entry += ",\"error\":" + JsonString(item.error);
        break;
    }
    entry += "}";
    if (!first_) out_.Write(",");
    out_.Write(entry);
    first_ = false;
  }

  void OnProgress(std::uint64_t done, std::uint64_t /*total*/) override { progress_.Update(done); }
  bool Cancelled() override { return Interrupted(); }
  void ClearProgress() { progress_.Clear(); }

 private:
  Output& out_;
  bool json_;
  bool first_ = true;
  Progress progress_;
};

int ExportAll(CommandContext& context, data::Table& table, const std::string& field,
              const std::string& directory, const ParsedArguments& args) {
  transfer::BatchExportOptions options;
  options.directory = directory;
  options.fieldName = field;
  if (auto nameField = args.Value("name-field")) {
    options.nameField = TrimmedName(*nameField, "--name-field 没有指定字段名");
  }
  options.unwrapOle = args.Has("unwrap-ole");
  options.encoding = ParseEncodingOption(args).encoding;
  const bool json = args.Has("json");
  Output& out = context.out;

  InterruptGuard guard;
  ExportReporter reporter(out, json, static_cast<std::uint64_t>(table.RecordCount()));
  if (json) out.Write("{\"directory\":" + JsonString(directory) + ",\"records\":[");
  const transfer::BatchExportSummary s = transfer::ExportAllRecords(table, options, &reporter);
  out.Flush();
  reporter.ClearProgress();

  if (s.leftoversRemoved > 0) {
    ReportError("已删除上次中断的导出留下的 " + std::to_string(s.leftoversRemoved) + " 个临时文件");
  }
  if (s.namesTaken > 0) {
    ReportError("文件夹中已有 " + std::to_string(s.namesTaken) +
                " 个同名（或被文件系统视为同名）的文件，相应的记录已改用下一个不重复的名字");
  }
  if (s.cancelled) ReportError("导出已中断：已写出的文件都是完整的");
  if (!s.stopReason.empty()) ReportError("导出已停止：" + s.stopReason);

  if (json) {
    out.Write("],\"summary\":{\"records\":" + std::to_string(s.records) +
              ",\"files\":" + std::to_string(s.files) + ",\"bytes\":" + std::to_string(s.bytes) +
              ",\"nulls\":" + std::to_string(s.nulls) + ",\"failures\":" + std::to_string(s.failures) +
              ",\"leftoversRemoved\":" + std::to_string(s.leftoversRemoved) +
              ",\"namesTaken\":" + std::to_string(s.namesTaken) +
              ",\"stopped\":" + Bool(s.stopped) + ",\"cancelled\":" + Bool(s.cancelled) + "}}\n");
  } else {
    out.Line("已写出 " + std::to_string(s.files) + " 个文件，共 " + std::to_string(s.bytes) +
             " 字节；跳过空值 " + std::to_string(s.nulls) + " 个；失败 " +
             std::to_string(s.failures) + " 个");
  }
  return s.failures > 0 || s.stopped ? 1 : 0;
}

}  // namespace

int RunExport(CommandContext& context, const Words& words) {
  const ParsedArguments args = ParseArguments(words, kExportOptions);
  if (args.positional.size() != 3) {
    throw UsageError(args.positional.size() < 3 ? "export 需要数据库、表名和字段名"
                                                : "参数太多：export 只要数据库、表名和字段名");
  }
  const bool all = args.Has("all");
  if (all && (args.Has("row") || args.Has("key"))) {
    throw UsageError("请给出 --row N、--key 字段=值 或 --all 三者之一");
  }
  const RecordChoice choice =
      all ? RecordChoice{} : RecordChoiceFromArguments(args, "请给出 --row N、--key 字段=值 或 --all 三者之一");
  const std::optional<std::string> output = args.Value("output");
  if (!output || output->empty()) {
    throw UsageError(all ? "没有用 -o 指定导出到哪个文件夹" : "没有用 -o 指定导出的文件名");
  }
  if (!all && args.Has("name-field")) throw UsageError("--name-field 只能和 --all 一起用");
  const EncodingChoice encoding = ParseEncodingOption(args);
  const bool toStdout = *output == "-";
  if (toStdout && all) throw UsageError("--all 导出到文件夹，不能用 -o -");
  if (toStdout && args.Has("json")) throw UsageError("-o - 时标准输出上是字段的值，不能用 --json");
  const std::string tableName = TrimmedName(args.positional[1], "没有指定表名称");
  const std::string field = TrimmedName(args.positional[2], "没有指定字段名");

  Session session(DatabaseFromWords(context, args.positional[0]));
  if (all) return ExportAll(context, session.OpenTable(tableName), field, *output, args);

  const auto [table, number] = session.OpenChosenRecord(tableName, choice);
  if (toStdout) {
    // The value goes to standard output as it is, and what the window's
    // status bar would say about it to standard error.
    const transfer::RecordValue value =
        transfer::ReadRecordValue(table, table.FieldByName(field), args.Has("unwrap-ole"), encoding.encoding);
    context.out.Write(value.Head());
    context.out.Write(value.Body());
    context.out.Flush();
    Output err(2, 256);
    err.Line(std::string(value.FormatName()) + "\t" + std::to_string(value.Size()));
    return 0;
  }
  // A signal during the write leaves no partial file: the file gets its name
  // only when whole.
  const transfer::ExportedFile file =
      transfer::ExportCurrentRecord(table, field, *output, args.Has("unwrap-ole"), encoding.encoding);
  if (args.Has("json")) {
    // A record found by its key is named by the key: its position is not
    // looked for.
    const std::string record =
        number ? "\"row\":" + std::to_string(*number)
               : "\"key\":{\"field\":" + JsonString(choice.key->field) + ",\"value\":" +
                     JsonString(choice.key->value) + "}";
    context.out.Write("{" + record + ",\"file\":" + JsonString(file.path) +
                      ",\"format\":" + JsonString(file.format) + ",\"size\":" +
                      std::to_string(file.bytes) + ",\"unwrapped\":" + Bool(file.unwrapped) + "}\n");
  } else {
    context.out.Line(file.path);
  }
  return 0;
}

int RunReplace(CommandContext& context, const Words& words) {
  const ParsedArguments args = ParseArguments(words, kReplaceOptions);
  if (args.positional.size() != 4) {
    throw UsageError(args.positional.size() < 4 ? "replace 需要数据库、表名、字段名和文件"
                                                : "参数太多：replace 只要数据库、表名、字段名和文件");
  }
  const RecordChoice choice =
      RecordChoiceFromArguments(args, "没有用 --row N 或 --key 字段=值 指定要替换的记录");
  const EncodingChoice encoding = ParseEncodingOption(args);
  const std::string tableName = TrimmedName(args.positional[1], "没有指定表名称");
  const std::string field = TrimmedName(args.positional[2], "没有指定字段名");
  const std::string& file = args.positional[3];

  // Standard input is read to its end into a file of its own before the
  // database is opened, so an input cut short by a signal or a read error
  // changes nothing, and the record is found as the database is then.
  std::optional<SpooledInput> input;
  const DatabaseArgument database = DatabaseFromWords(context, args.positional[0]);
  if (file == "-") input.emplace(0);

  Session session(database);
  data::Table& table = session.OpenChosenRecord(tableName, choice).table;
  // The window's replace: Edit, the field, the file's bytes, Post; the bytes
  // of a blob are read from the file (or the spooled input) while they are
  // written. A failed Post (or a signal during it) leaves the stored value
  // as it was; the pending value is dropped with the table.
  if (input) {
    transfer::ReplaceFieldFromSource(table, field, input->Source(), "标准输入", encoding.encoding,
                                     Utf8FileCheck(encoding, file));
  } else {
    transfer::ReplaceFieldFromFile(table, field, file, encoding.encoding, Utf8FileCheck(encoding, file));
  }
  return 0;
}

}  // namespace cli

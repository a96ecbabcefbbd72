// import: a folder of files into one field of many records, each file into
// the record its name names (the inverse of export --all --name-field).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/TextCodec.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/DatabaseArgument.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "cli/UsageError.h"
#include "transfer/BulkImport.h"

namespace cli {
namespace {

// There is no --row or --key, because the file names choose the records, and no --encoding, so
// giving one of these is a usage error.
constexpr OptionSpec kImportOptions[] = {
    {"name-field", 0, true}, {"dry-run", 0, false}, {"skip-unmatched", 0, false}, {"json", 0, false},
};

std::string Bool(bool b) { return b ? "true" : "false"; }

// File names are bytes and need not be valid UTF-8, so they are cleaned before they go into a
// message.
std::string Quoted(const std::string& name) { return "“" + base::SanitizeUtf8(name) + "”"; }

// The problem as a line of standard error, and as a JSON object.
std::string ProblemText(const transfer::ImportProblem& p) {
  using Kind = transfer::ImportProblem::Kind;
  // A new kind needs a case here and a name in ProblemJson's table.
  switch (p.kind) {
    case Kind::NoRecord:
      return "文件" + Quoted(p.fileName) + "没有对应的记录";
    case Kind::SeveralRecords:
      return "文件" + Quoted(p.fileName) + "的名字对应 " + std::to_string(p.count) + " 条记录";
    case Kind::SeveralFiles: {
      std::string files;
      for (const std::string& f : p.fileNames) files += (files.empty() ? "" : "、") + Quoted(f);
      return "第 " + std::to_string(p.position) + " 条记录有 " + std::to_string(p.fileNames.size()) +
             " 个文件：" + files;
    }
    case Kind::Unreadable:
      return "文件" + Quoted(p.fileName) + "读不了：" + p.error;
    case Kind::NotWritable:
      return "无法写入：" + p.error;
  }
  return {};
}

std::string ProblemJson(const transfer::ImportProblem& p) {
  using Kind = transfer::ImportProblem::Kind;
  // Indexed by the enumerator's number, so the order here must follow the order of the enum.
  static const char* const kKinds[] = {"noRecord", "severalRecords", "severalFiles", "unreadable",
                                       "notWritable"};
  std::string out = "{\"kind\":\"" + std::string(kKinds[static_cast<int>(p.kind)]) + "\"";
  if (!p.fileName.empty()) out += ",\"file\":" + JsonString(p.fileName);
  if (p.kind == Kind::SeveralRecords) out += ",\"records\":" + std::to_string(p.count);
  if (p.kind == Kind::SeveralFiles) {
    out += ",\"row\":" + std::to_string(p.position) + ",\"files\":[";
    for (size_t i = 0; i < p.fileNames.size(); ++i) out += (i ? "," : "") + JsonString(p.fileNames[i]);
    out += "]";
  }
  if (!p.error.empty()) out += ",\"error\":" + JsonString(p.error);
  // The same sentence that a refusal prints on standard error, so both readers see one wording.
  return out + ",\"message\":" + JsonString(ProblemText(p)) + "}";
}

// "size" is the size of the file, the new value. "oldSize" is that of the stored value and appears
// only when passed, which the dry run does and the real run does not.
std::string ItemJson(const transfer::ImportPlan& plan, const transfer::ImportItem& item,
                     const std::string& recordName, std::optional<std::uint64_t> oldSize) {
  std::string out = "{\"row\":" + std::to_string(item.position) + ",\"name\":" +
                    JsonString(recordName) + ",\"file\":" + JsonString(plan.PathOf(item)) +
                    ",\"size\":" + std::to_string(item.size);
  if (oldSize) out += ",\"oldSize\":" + std::to_string(*oldSize);
  return out + "}";
}

// Stored records as the run goes: the JSON list on standard output, the
// bar on a terminal.
class ImportReporter : public transfer::BulkImportObserver {
 public:
  // Keeps references to the output and the plan, so both must outlive the reporter. The hook
  // removes the bar before buffered output appears, which would otherwise land on the bar's line.
  ImportReporter(Output& out, bool json, const transfer::ImportPlan& plan)
      : out_(out), json_(json), plan_(plan), progress_(Progress::Unit::Records, plan.items.size(), Progress::StderrIsTerminal()) {
    out_.SetBeforeFlush([this] { progress_.Clear(); });
  }
  // The output lives longer than the reporter; a hook left behind would use a destroyed object at
  // the next flush.
  ~ImportReporter() override { out_.SetBeforeFlush({}); }

  void OnStored(const transfer::ImportItem& item,
                const std::function<std::string()>& recordName) override {
    // Recorded without --json too, because the message about a partly finished import lists these
    // positions.
    stored.push_back(item.position);
    if (!json_) return;
    // The position is already in the list, so size 1 means the first entry and no comma. The name
    // is asked for only here, which spares a text run the lookup.
    out_.Write((stored.size() > 1 ? "," : "") + ItemJson(plan_, item, recordName(), std::nullopt));
  }
  void OnProgress(std::uint64_t done, std::uint64_t) override { progress_.Update(done); }
  bool Cancelled() override { return Interrupted(); }
  void ClearProgress() { progress_.Clear(); }

  std::vector<std::uint64_t> stored;

 private:
  Output& out_;
  bool json_;
  const transfer::ImportPlan& plan_;
  Progress progress_;
};

// Joins the first `count` positions: rows 4, 9, 12 with count 2 give "4、9". A count beyond the
// list ends at its last entry.
std::string Positions(const std::vector<std::uint64_t>& rows, std::uint64_t count) {
  std::string out;
  for (std::uint64_t i = 0; i < count && i < rows.size(); ++i) {
    out += (i ? "、" : "") + std::to_string(rows[i]);
  }
  return out;
}

}  // namespace

int RunImport(CommandContext& context, const Words& words) {
  const ParsedArguments args = ParseArguments(words, kImportOptions);
  if (args.positional.size() != 4) {
    throw UsageError(args.positional.size() < 4 ? "import 需要数据库、表名、字段名和文件夹"
                                                : "参数太多：import 只要数据库、表名、字段名和文件夹");
  }
  const std::optional<std::string> nameField = args.Value("name-field");
  if (!nameField) throw UsageError("没有用 --name-field 指定按哪个字段的值匹配文件名");
  transfer::BulkImportOptions options;
  options.fieldName = TrimmedName(args.positional[2], "没有指定字段名");
  options.nameField = TrimmedName(*nameField, "--name-field 没有指定字段名");
  // Taken as typed, unlike the table and field names, since spaces can belong to a folder's name.
  options.directory = args.positional[3];
  options.skipUnmatched = args.Has("skip-unmatched");
  const bool dryRun = args.Has("dry-run");
  const bool json = args.Has("json");
  const std::string tableName = TrimmedName(args.positional[1], "没有指定表名称");
  Output& out = context.out;

  // The checks above come first, so a wrong command line is refused before a password is asked for
  // or a database opened.
  Session session(DatabaseFromWords(context, args.positional[0]));
  data::Table& table = session.OpenTable(tableName);
  // Matches the files to records before anything is written; the refusal, the dry run and the
  // import below all work from this one plan.
  const transfer::ImportPlan plan = transfer::PlanImport(table, options);

  const auto problemsJson = [&] {
    std::string list;
    for (size_t i = 0; i < plan.problems.size(); ++i) list += (i ? "," : "") + ProblemJson(plan.problems[i]);
    return list;
  };
  // Written after planning, so an error thrown there leaves no half document. It leaves the
  // "records" array open, and each of the three endings below has to close it.
  if (json) out.Write("{\"directory\":" + JsonString(options.directory) + ",\"dryRun\":" + Bool(dryRun) + ",\"records\":[");

  if (plan.Refused()) {
    for (const transfer::ImportProblem& p : plan.problems) ReportError(ProblemText(p));
    // The hint is dropped when --skip-unmatched was already given, as it would not help.
    ReportError("导入已拒绝：没有写入任何内容" +
                std::string(options.skipUnmatched ? "" : "（--skip-unmatched 跳过没有唯一对应的文件）"));
    if (json) {
      // The only ending whose "problems" list is filled; files passed over by --skip-unmatched are
      // reported on standard error and counted in "skipped".
      out.Write("],\"problems\":[" + problemsJson() + "],\"summary\":{\"files\":" +
                std::to_string(plan.items.size()) + ",\"replaced\":0,\"bytes\":0,\"skipped\":" +
                std::to_string(plan.skipped) + ",\"refused\":true}}\n");
    }
    return 1;
  }

  for (const transfer::ImportProblem& p : plan.left) ReportError("跳过：" + ProblemText(p));
  std::uint64_t planned = 0;
  // The bytes the dry run announces: files of 100 and 250 bytes give 350.
  for (const transfer::ImportItem& item : plan.items) planned += item.size;
  if (dryRun) {
    bool first = true;
    transfer::DescribePlan(table, options, plan, [&](const transfer::ImportItem& item,
                                                     const std::string& name, std::uint64_t oldSize) {
      if (json) {
        out.Write((first ? "" : ",") + ItemJson(plan, item, name, oldSize));
      } else {
        // The old size comes before the new one, in the column order the help text gives.
        out.Line(std::to_string(item.position) + "\t" + base::SanitizeUtf8(name) + "\t" +
                 base::SanitizeUtf8(plan.PathOf(item)) + "\t" + std::to_string(oldSize) + "\t" +
                 std::to_string(item.size));
      }
      first = false;
    });
    if (json) {
      out.Write("],\"problems\":[],\"summary\":{\"files\":" + std::to_string(plan.items.size()) +
                ",\"replaced\":0,\"bytes\":" + std::to_string(planned) + ",\"skipped\":" +
                std::to_string(plan.skipped) + ",\"refused\":false}}\n");
    } else {
      out.Line("试运行：将替换 " + std::to_string(plan.items.size()) + " 条记录的值，共 " +
               std::to_string(planned) + " 字节；跳过 " + std::to_string(plan.skipped) +
               " 个文件；没有写入任何内容");
    }
    // Returns before the guard exists, so during a dry run a signal has its usual effect.
    return 0;
  }

  // Created before the reporter and so destroyed after it: the signals stay caught for as long as
  // the reporter can be polled.
  InterruptGuard guard;
  ImportReporter reporter(out, json, plan);
  const transfer::BulkImportResult r = transfer::RunImport(table, options, plan, &reporter);
  // The list goes out and the bar disappears before messages follow on standard error.
  out.Flush();
  reporter.ClearProgress();

  if (!r.Complete()) {
    // Records count from 1, so position 0 means the failure belongs to no particular record and
    // the place is left out.
    const std::string where =
        r.failedPosition ? "第 " + std::to_string(r.failedPosition) + " 条记录处" : std::string();
    const std::string why = r.cancelled ? "导入已中断" : "导入在" + where + "失败：" + r.error;
    // What remains in the database decides the wording: a transaction keeps every old value, while
    // without one the records stored before the stop keep their new values and are named.
    if (r.inTransaction) {
      ReportError(why + "；所有记录的值都保持原样");
    } else if (r.replaced == 0) {
      ReportError(why + "；还没有替换任何记录");
    } else {
      ReportError(why + "；在此之前已替换 " + std::to_string(r.replaced) + " 条记录：第 " +
                  Positions(reporter.stored, r.replaced) + " 条");
    }
  }
  if (json) {
    out.Write("],\"problems\":[],\"summary\":{\"files\":" + std::to_string(plan.items.size()) +
              ",\"replaced\":" + std::to_string(r.replaced) + ",\"bytes\":" + std::to_string(r.bytes) +
              ",\"skipped\":" + std::to_string(plan.skipped) + ",\"refused\":false,\"transaction\":" +
              Bool(r.inTransaction) + ",\"cancelled\":" + Bool(r.cancelled) + ",\"failedRow\":" +
              (r.failedPosition ? std::to_string(r.failedPosition) : "null") + ",\"error\":" +
              (r.error.empty() ? "null" : JsonString(r.error)) + "}}\n");
  } else {
    out.Line("已替换 " + std::to_string(r.replaced) + " 条记录的值，共 " + std::to_string(r.bytes) +
             " 字节；跳过 " + std::to_string(plan.skipped) + " 个文件");
  }
  // An interrupted import counts as incomplete as well.
  return r.Complete() ? 0 : 1;
}

}  // namespace cli

// detect and dump: the inspection core over files (and, for dump, over one
// record's value in a database).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "base/Exception.h"
#include "base/FileIo.h"
#include "base/TextCodec.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "cli/StreamDump.h"
#include "cli/UsageError.h"
#include "data/Table.h"
#include "inspect/ContentFormat.h"
#include "transfer/OleUnwrap.h"
#include "transfer/RecordValue.h"

namespace cli {
namespace {

// For messages only: the word "-" stands for standard input and is named as such, any other word
// is quoted as a path.
std::string Shown(const std::string& path) {
  return path == "-" ? "标准输入" : base::QuotedPath(path);
}

// An open input: a named file or standard input; closed with the object.
class Input {
 public:
  // Only the exact word "-" means standard input; a file of that name can still be opened as
  // "./-".
  explicit Input(const std::string& path) : path_(path) {
    if (path == "-") {
      fd_ = 0;
      return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) base::ThrowIOError("无法打开文件" + Shown(path), errno);
  }
  ~Input() {
    // Descriptor 0 was not opened here, so it stays open for the rest of the process.
    if (fd_ > 0) ::close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  int Fd() const { return fd_; }
  // The size of a regular file, or -1 when the input has none (a pipe).
  std::int64_t RegularSize() const {
    // Standard input redirected from a regular file has a size here too: that of the whole file,
    // wherever its read position stands.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
  }
  // Reads up to `n` bytes (fewer only at the end) and appends them.
  size_t ReadInto(std::string& to, size_t n) {
    // Reads straight into the grown string, then cuts it to what arrived: with 5 bytes held, 1 MiB
    // asked for and 3 received, 8 remain. The cut comes before the throw, so the string never
    // keeps unread filler.
    const size_t start = to.size();
    to.resize(start + n);
    size_t got = 0;
    const int err = base::ReadFull(fd_, to.data() + start, n, &got);
    to.resize(start + got);
    if (err != 0) base::ThrowIOError("读取文件" + Shown(path_) + "时出错", err);
    return got;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

struct Detected {
  inspect::ContentFormat format = 0;
  std::uint64_t size = 0;
  bool unwrapped = false;
};

// The input may be a pipe that cannot be rewound, so the five bytes read for the format are kept
// and counted in whichever way the size is then found.
Detected DetectFile(const std::string& path, bool unwrapOle) {
  Input in(path);
  std::string head;
  in.ReadInto(head, 5);
  Detected out;
  if (unwrapOle && transfer::StartsLikeOleObject(head)) {
    // Only a value in the wrapper is read whole: its size and format are
    // those of the file inside.
    std::string whole = head;
    while (in.ReadInto(whole, 1 << 20) > 0) {
    }
    const transfer::OleContent content = transfer::FindOleContent(whole);
    if (content.Unwrapped()) {
      // The file inside is the prefix followed by the body, and its first five bytes may straddle
      // the two: a prefix of 2 bytes is completed with 3 from the body. A prefix of 5 or more
      // leaves nothing to add.
      std::string inner = content.prefix.substr(0, 5);
      inner += content.body.substr(0, 5 - inner.size());
      out.format = inspect::DetectContentFormat(inner);
      out.size = content.Size();
      out.unwrapped = true;
      return out;
    }
    // It began like a wrapper but held no file, so it is reported as it stands, with the count of
    // bytes read as its size.
    out.format = inspect::DetectContentFormat(head);
    out.size = whole.size();
    return out;
  }
  out.format = inspect::DetectContentFormat(head);
  const std::int64_t regular = in.RegularSize();
  if (regular >= 0) {
    out.size = static_cast<std::uint64_t>(regular);
    return out;
  }
  // Without a size to ask for, the rest is read and counted in 64 KiB pieces: 70005 bytes come as
  // 5 + 65536 + 4464.
  out.size = head.size();
  std::string scratch;
  for (;;) {
    scratch.clear();
    const size_t got = in.ReadInto(scratch, 1 << 16);
    if (got == 0) break;
    out.size += got;
  }
  return out;
}

constexpr OptionSpec kDetectOptions[] = {
    {"json", 0, false},
    {"unwrap-ole", 0, false},
};

}  // namespace

// A file that fails does not stop the others; it is reported on its own and turns the exit code
// into 1.
int RunDetect(CommandContext& context, const Words& words) {
  const ParsedArguments args = ParseArguments(words, kDetectOptions);
  if (args.positional.empty()) throw UsageError("没有指定要识别的文件");
  const bool json = args.Has("json");
  const bool unwrap = args.Has("unwrap-ole");
  Output& out = context.out;
  int code = 0;
  if (json) out.Write("{\"files\":[");
  bool first = true;
  for (const std::string& file : args.positional) {
    // Built whole before it is written, so a file that throws midway leaves no broken element in
    // the array.
    std::string entry;
    try {
      const Detected d = DetectFile(file, unwrap);
      const std::string name(inspect::FormatNames[d.format]);
      if (json) {
        entry = "{\"file\":" + JsonString(file) + ",\"format\":" + JsonString(name) +
                ",\"formatIndex\":" + std::to_string(d.format) +
                ",\"size\":" + std::to_string(d.size) +
                ",\"unwrapped\":" + (d.unwrapped ? "true" : "false") + "}";
      } else {
        out.Line(name + "\t" + std::to_string(d.size) + "\t" + file);
      }
    } catch (const base::Exception& e) {
      // Results already found go out before the error message, which keeps the order right where
      // both streams share a terminal.
      out.Flush();
      ReportError(ErrorText(e));
      code = 1;
      if (json) entry = "{\"file\":" + JsonString(file) + ",\"error\":" + JsonString(ErrorText(e)) + "}";
    }
    if (json) {
      if (!first) out.Write(",");
      out.Write(entry);
      first = false;
    }
  }
  if (json) out.Write("]}\n");
  return code;
}

constexpr OptionSpec kDumpOptions[] = {{"row", 0, true}, {"key", 0, true}};

int RunDump(CommandContext& context, const Words& words) {
  const ParsedArguments args = ParseArguments(words, kDumpOptions);
  // Either option is enough to choose the database form, so one file name with --row is refused
  // below instead of being dumped as a file.
  const bool fromDatabase = args.Has("row") || args.Has("key") || args.positional.size() == 3;
  if (fromDatabase) {
    if (args.positional.size() != 3) {
      throw UsageError("显示数据库中的值需要数据库、表名和字段名，以及 --row N 或 --key 字段=值");
    }
    // The choice and both names are checked before the database is resolved, since that may ask
    // for a password.
    const RecordChoice choice =
        RecordChoiceFromArguments(args, "没有用 --row N 或 --key 字段=值 指定要显示的记录");
    const std::string tableName = TrimmedName(args.positional[1], "没有指定表名称");
    const std::string field = TrimmedName(args.positional[2], "没有指定字段名");
    Session session(DatabaseFromWords(context, args.positional[0]));
    data::Table& table = session.OpenChosenRecord(tableName, choice).table;
    const transfer::RecordValue value =
        transfer::ReadRecordValue(table, table.FieldByName(field), /*unwrapOle=*/false);
    // The new Output writes to the same descriptor, so text still held in the shared one must
    // leave first.
    context.out.Flush();
    Output out(context.out.Fd(), 256 << 10);
    DumpBytes(value.Body(), out);
    // Flushed by hand because the destructor would swallow a write error.
    out.Flush();
    return 0;
  }
  if (args.positional.size() != 1) {
    throw UsageError(args.positional.empty() ? "没有指定要显示的文件" : "dump 一次只显示一个文件");
  }
  context.out.Flush();
  Input in(args.positional[0]);
  const std::int64_t size = in.RegularSize();
  const bool bar = Progress::StderrIsTerminal();
  // An empty file or an input without a size gives total 0, which shows the amount done without a
  // bar.
  Progress progress(Progress::Unit::Bytes, size > 0 ? static_cast<std::uint64_t>(size) : 0, bar);
  // The dump's own output is buffered apart, larger, so that the lines go
  // out in big writes; the bar is taken off the screen before each. Without
  // a bar the buffer goes out only when full.
  Output out(context.out.Fd(), kDumpOutputBytes);
  // The hook refers to progress, which is declared before out and so is still there when out's
  // destructor flushes.
  out.SetBeforeFlush([&] { progress.Clear(); });
  std::function<void(std::uint64_t)> shown;
  if (bar) {
    // Lines finished so far are written first, so the bar is drawn below them.
    shown = [&](std::uint64_t done) {
      out.Flush();
      progress.Update(done);
    };
  }
  DumpStream(in.Fd(), out, shown);
  out.Flush();
  return 0;
}

}  // namespace cli

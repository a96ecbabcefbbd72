// detect and dump, run as a script runs them, against the functions the
// window uses over the same contents.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CliRunner.h"
#include "TransferTestSupport.h"
#include "base/Exception.h"
#include "cli/Output.h"
#include "cli/StreamDump.h"
#include "inspect/ContentFormat.h"
#include "inspect/HexDump.h"

using cli_test::CliOptions;
using cli_test::Lines;
using cli_test::RunCli;
using transfer_test::Random;
using transfer_test::ScratchDir;
using transfer_test::WriteFile;

namespace {

// The dump the window shows, as text with a line break after each line.
std::string WindowDump(std::string_view content) {
  std::string out;
  inspect::BuildHexDumpLines(content, content.size(), [&](std::string_view line) {
    out += line;
    out += '\n';
  });
  return out;
}

struct Content {
  const char* what;
  std::string bytes;
};

std::vector<Content> DetectCases() {
  return {
      {"BMP", "BM\x36\x00\x00\x00"},
      {"JPEG", "\xFF\xD8\xFF\xE0"},
      {"GIF87a", "GIF87a"},
      {"GIF89a", "GIF89a"},
      {"PNG", "\x89PNG\r\n\x1A\n"},
      {"TGA 02 00", std::string("\x02\x00\x00", 3)},
      {"TGA 10 00", std::string("\x10\x00\x00", 3)},
      {"PCX", "\x0A\x05\x01"},
      {"TIFF II", "II*"},
      {"TIFF MM", std::string("MM\x00*", 4)},
      {"ICO", "\x01\x01"},
      {"CUR", "\x02\x01"},
      {"ANI", "RIFF\x10\x00"},
      {"Wave", "RIFI"},
      {"empty", ""},
      {"one zero byte", std::string(1, '\0')},
      {"B alone", "B"},
      {"GIF8 cut short", "GIF8"},
      {"OLE wrapper", std::string("\x15\x1C\x2F\x00", 4)},
      {"random", Random(1000, 7)},
  };
}

TEST(DetectCommand, AgreesWithTheDetectorForEveryCase) {
  ScratchDir dir;
  std::vector<std::string> files;
  std::vector<std::string> expected;
  int n = 0;
  for (const Content& c : DetectCases()) {
    const std::string path = dir.File("case" + std::to_string(n++));
    WriteFile(path, c.bytes);
    files.push_back(path);
    expected.push_back(std::string(inspect::FormatNames[inspect::DetectContentFormat(c.bytes)]) +
                       "\t" + std::to_string(c.bytes.size()) + "\t" + path);
  }
  std::vector<std::string> args{"detect"};
  args.insert(args.end(), files.begin(), files.end());
  const auto r = RunCli(args);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), expected);
}

TEST(DetectCommand, ReadsStandardInputForADash) {
  for (const Content& c : DetectCases()) {
    SCOPED_TRACE(c.what);
    CliOptions o;
    o.input = c.bytes;
    const auto r = RunCli({"detect", "-"}, o);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string(inspect::FormatNames[inspect::DetectContentFormat(c.bytes)]) +
                         "\t" + std::to_string(c.bytes.size()) + "\t-\n");
  }
}

TEST(DetectCommand, AnUnreadableFileIsReportedAndTheOthersStillListed) {
  ScratchDir dir;
  WriteFile(dir.File("a.jpg"), "\xFF\xD8\xFF");
  const auto r = RunCli({"detect", dir.File("missing"), dir.File("a.jpg"), dir.Path().string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"JPEG\t3\t" + dir.File("a.jpg")}));
  const auto errors = Lines(r.err);
  ASSERT_EQ(errors.size(), 2u) << r.err;
  EXPECT_NE(errors[0].find(dir.File("missing")), std::string::npos);
  EXPECT_NE(errors[1].find(dir.Path().string()), std::string::npos);
}

TEST(DetectCommand, JsonIsOneDocumentAnIndependentParserReads) {
  ScratchDir dir;
  WriteFile(dir.File("a\"b\tc.png"), "\x89PNG");
  const std::string json = RunCli({"detect", "--json", dir.File("a\"b\tc.png"), dir.File("x")}).out;
  WriteFile(dir.File("out.json"), json);
  const std::string check = transfer_test::RunCommand(
      "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "f=d[\"files\"]; print(f[0][\"format\"], f[0][\"size\"], f[0][\"formatIndex\"], "
      "f[0][\"file\"].endswith(\"a\\\"b\\tc.png\"), \"error\" in f[1])' " +
      transfer_test::ShellQuote(dir.File("out.json")));
  EXPECT_EQ(check, "PNG 4 4 True True\n");
}

// Streaming: the dump of every size, in chunks of every multiple of 16 up
// to a few lines, from a file and from a pipe, is byte for byte the
// window's dump of the whole content.
TEST(StreamDump, ChunkedDumpEqualsTheWholeDump) {
  ScratchDir dir;
  const std::string content = Random(300, 3);
  const std::string output = dir.File("out");
  const auto dump = [&](int in, size_t chunk, std::uint64_t& seen) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::uint64_t total = 0;
    {
      cli::Output sink(out, 100);
      total = cli::DumpStream(in, sink, [&](std::uint64_t n) { seen = n; }, chunk);
    }
    ::close(out);
    return total;
  };
  for (size_t chunk : {16u, 32u, 48u, 256u, 1024u, 4096u}) {
    for (size_t size = 0; size <= content.size(); ++size) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + " size " + std::to_string(size));
      const std::string part = content.substr(0, size);
      const std::string expected = WindowDump(part);

      const std::string input = dir.File("in");
      WriteFile(input, part);
      const int file = ::open(input.c_str(), O_RDONLY);
      std::uint64_t seen = 0;
      EXPECT_EQ(dump(file, chunk, seen), size);
      ::close(file);
      EXPECT_EQ(seen, size);
      ASSERT_EQ(transfer_test::ReadFile(output), expected) << "from a file";

      int pipe[2];
      ASSERT_EQ(::pipe(pipe), 0);
      ASSERT_EQ(::write(pipe[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
      ::close(pipe[1]);
      seen = 0;
      EXPECT_EQ(dump(pipe[0], chunk, seen), size);
      ::close(pipe[0]);
      EXPECT_EQ(seen, size);
      ASSERT_EQ(transfer_test::ReadFile(output), expected) << "from a pipe";
    }
  }
}

// A file cut short by another program while it is dumped (here between
// two chunks): the lines of what was read, then an error, not a dump that
// looks whole. A file that grows meanwhile is dumped to its new end.
TEST(StreamDump, AFileCutShortMeanwhileIsAnError) {
  ScratchDir dir;
  const std::string content = Random(300, 4);
  const std::string path = dir.File("in");
  const std::string output = dir.File("out");
  for (const size_t cutTo : {size_t{64}, size_t{100}}) {
    SCOPED_TRACE(cutTo);
    WriteFile(path, content);
    const int in = ::open(path.c_str(), O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    try {
      cli::Output sink(out, 100);
      const auto cut = [&](std::uint64_t) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cutTo)), 0);
      };
      cli::DumpStream(in, sink, cut, 64);
      ADD_FAILURE() << "no error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::IO);
      EXPECT_EQ(e.Message(), "读取输入时出错：文件在显示时被截短");
    }
    ::close(in);
    ::close(out);
    EXPECT_EQ(transfer_test::ReadFile(output), WindowDump(content.substr(0, cutTo)));
  }

  WriteFile(path, content.substr(0, 100));
  const int in = ::open(path.c_str(), O_RDONLY);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool grown = false;
  {
    cli::Output sink(out, 100);
    const auto grow = [&](std::uint64_t) {
      if (!std::exchange(grown, true)) WriteFile(path, content);
    };
    EXPECT_EQ(cli::DumpStream(in, sink, grow, 64), content.size());
  }
  ::close(in);
  ::close(out);
  EXPECT_EQ(transfer_test::ReadFile(output), WindowDump(content));
}

TEST(DumpCommand, EqualsTheWindowsDumpAtChunkBoundaries) {
  ScratchDir dir;
  const size_t chunk = cli::kDumpChunkBytes;
  for (size_t size : {size_t{0}, size_t{1}, size_t{4}, size_t{15}, size_t{16}, size_t{17},
                      size_t{40}, chunk - 1, chunk, chunk + 1, chunk + 16, 2 * chunk + 7}) {
    SCOPED_TRACE(size);
    const std::string content = Random(size, static_cast<unsigned>(size));
    const std::string path = dir.File("in");
    WriteFile(path, content);
    const auto r = RunCli({"dump", path});
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.out, WindowDump(content));
  }
  // The window's own cases, through standard input.
  CliOptions o;
  o.input = std::string("\x4D\x5A\x90\x00", 4);
  EXPECT_EQ(RunCli({"dump", "-"}, o).out,
            "000000 4D 5A 90 00 " + std::string(36, ' ') + "MZ..\n");
  o.input = Random(chunk + 3, 9);
  EXPECT_EQ(RunCli({"dump", "-"}, o).out, WindowDump(*o.input));
}

// Standard input that arrives in bursts of odd sizes, with pauses between
// some (each read of the dump then ends mid-line or mid-chunk), dumps as the
// same content does from a file.
TEST(DumpCommand, PipeInOddBurstsEqualsTheFileDump) {
  ScratchDir dir;
  const std::string content = Random(2 * cli::kDumpChunkBytes + 37, 5);
  const std::string path = dir.File("in");
  WriteFile(path, content);
  const auto fromFile = RunCli({"dump", path});
  ASSERT_EQ(fromFile.code, 0) << fromFile.err;

  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  CliOptions o;
  o.inputFd = pipe[0];
  const std::string outPath = dir.File("dump.txt");
  const pid_t pid = cli_test::StartCli({"dump", "-"}, o, outPath);
  ::close(pipe[0]);
  constexpr size_t kBursts[] = {1, 15, 17, 4097, 333, 65537, 3, 100003};
  size_t at = 0;
  for (size_t i = 0; at < content.size(); ++i) {
    const size_t n = std::min(kBursts[i % std::size(kBursts)], content.size() - at);
    ASSERT_EQ(::write(pipe[1], content.data() + at, n), static_cast<ssize_t>(n));
    at += n;
    if (i % 3 == 0) ::usleep(1000);
  }
  ::close(pipe[1]);
  ASSERT_EQ(cli_test::WaitCli(pid), 0);
  EXPECT_TRUE(transfer_test::ReadFile(outPath) == fromFile.out);
}

// How a test reads the dump out of the pipe it goes into.
enum class PipeReader {
  kQuick,    // 1 MiB reads
  kBursts,   // reads of odd, mostly tiny sizes, with pauses between some
  kOnwards,  // spliced on through three more widened pipes, read late
};

// Everything that arrives on `fd` until its end, read as `how` says.
std::string ReadPipe(int fd, PipeReader how) {
  std::string got;
  std::vector<char> buf(1 << 20);
  int from = fd;
  std::vector<std::thread> relays;
  if (how == PipeReader::kOnwards) {
    // The pages of our pipe move on into the others (3 MiB of them), which
    // hold them while nothing reads the last: bytes that left our pipe long
    // ago must keep their content.
    for (int k = 0; k < 3; ++k) {
      int next[2];
      if (::pipe2(next, O_CLOEXEC) != 0) break;
      (void)::fcntl(next[1], F_SETPIPE_SZ, 1 << 20);
      relays.emplace_back([in = from, out = next[1], own = from != fd] {
        while (::splice(in, nullptr, out, nullptr, 1 << 16, 0) > 0) {
        }
        ::close(out);
        if (own) ::close(in);
      });
      from = next[0];
    }
    ::usleep(200'000);
  }
  constexpr size_t kBursts[] = {1, 7, 4093, 15, 65539, 2};
  for (size_t i = 0;; ++i) {
    const size_t want = how == PipeReader::kBursts ? kBursts[i % std::size(kBursts)] : buf.size();
    const ssize_t n = ::read(from, buf.data(), want);
    if (n <= 0) break;
    got.append(buf.data(), static_cast<size_t>(n));
    if (how != PipeReader::kQuick && i % 64 == 0) ::usleep(1000);
  }
  for (std::thread& relay : relays) relay.join();
  if (from != fd) ::close(from);
  return got;
}

// The dump into a pipe (where its output's pages are spliced into the pipe,
// not copied) is byte for byte the dump into a file (written), whoever
// reads it and however: quickly, in tiny bursts with pauses, or splicing it
// on and holding it.
TEST(DumpCommand, IntoAPipeEqualsTheDumpIntoAFile) {
  ScratchDir dir;
  const std::string path = dir.File("in");
  const std::string outPath = dir.File("dump.txt");
  for (const size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{4095},
                            size_t{4096}, size_t{(1 << 20) + 7}, size_t{(16 << 20) + 37}}) {
    WriteFile(path, Random(size, static_cast<unsigned>(size) + 11));
    ASSERT_EQ(cli_test::WaitCli(cli_test::StartCli({"dump", path}, {}, outPath)), 0);
    const std::string fromFile = transfer_test::ReadFile(outPath);
    for (const PipeReader how : {PipeReader::kQuick, PipeReader::kBursts, PipeReader::kOnwards}) {
      SCOPED_TRACE("size " + std::to_string(size) + " reader " +
                   std::to_string(static_cast<int>(how)));
      int pipe[2];
      ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
      CliOptions o;
      o.outputFd = pipe[1];
      const pid_t pid = cli_test::StartCli({"dump", path}, o);
      ::close(pipe[1]);
      const std::string got = ReadPipe(pipe[0], how);
      ::close(pipe[0]);
      ASSERT_EQ(cli_test::WaitCli(pid), 0);
      ASSERT_EQ(got.size(), fromFile.size());
      ASSERT_TRUE(got == fromFile);
    }
  }
}

// A reader that goes away early ends the dump as it ends any command in a
// pipeline: by SIGPIPE, or, where that is ignored, by the error of the
// failed write.
TEST(DumpCommand, AReaderThatClosesEarlyEndsTheDump) {
  ScratchDir dir;
  const std::string path = dir.File("in");
  WriteFile(path, Random((4 << 20) + 3, 21));
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE");
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    CliOptions o;
    o.outputFd = pipe[1];
    const std::string errPath = dir.File("err.txt");
    const auto before = ::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
    const pid_t pid = cli_test::StartCli({"dump", path}, o, {}, errPath);
    ::signal(SIGPIPE, before);
    ::close(pipe[1]);
    char head[4096];
    ASSERT_EQ(::read(pipe[0], head, sizeof head), static_cast<ssize_t>(sizeof head));
    EXPECT_EQ(std::string(head, 7), "000000 ");
    ::close(pipe[0]);
    const int code = cli_test::WaitCli(pid);
    if (ignored) {
      EXPECT_EQ(code, 1);
      EXPECT_NE(transfer_test::ReadFile(errPath).find("写入标准输出时出错"), std::string::npos);
    } else {
      EXPECT_EQ(code, 128 + SIGPIPE);
    }
  }
}

// Past 16 MiB the offsets take seven digits; a sparse file reaches there
// without writing 16 MiB.
TEST(DumpCommand, SevenDigitOffsetsPastSixteenMebibytes) {
  ScratchDir dir;
  const std::string path = dir.File("sparse");
  const size_t size = 0x1000000 + 0x25;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "tail bytes~", 11, static_cast<off_t>(size - 11)), 11);
    ::close(fd);
  }
  const std::string outPath = dir.File("dump.txt");
  const pid_t pid = cli_test::StartCli({"dump", path}, {}, outPath);
  ASSERT_EQ(cli_test::WaitCli(pid), 0);

  const int in = ::open(path.c_str(), O_RDONLY);
  const auto* content = static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0));
  const int outFd = ::open(outPath.c_str(), O_RDONLY);
  struct stat st {};
  ::fstat(outFd, &st);
  const size_t outSize = static_cast<size_t>(st.st_size);
  const auto* dumped = static_cast<const char*>(::mmap(nullptr, outSize, PROT_READ, MAP_PRIVATE, outFd, 0));
  ASSERT_NE(content, MAP_FAILED);
  ASSERT_NE(dumped, MAP_FAILED);

  size_t pos = 0;
  std::uint64_t lines = 0;
  bool same = true;
  std::string last;
  inspect::BuildHexDumpLines(std::string_view(content, size), size, [&](std::string_view line) {
    ++lines;
    if (!same) return;
    if (pos + line.size() + 1 > outSize || std::string_view(dumped + pos, line.size()) != line ||
        dumped[pos + line.size()] != '\n') {
      same = false;
      ADD_FAILURE() << "line " << lines << " differs: " << line;
      return;
    }
    pos += line.size() + 1;
    last = line;
  });
  EXPECT_TRUE(same);
  EXPECT_EQ(pos, outSize);
  EXPECT_EQ(lines, size / 16 + 1);
  EXPECT_EQ(last.substr(0, 8), "1000020 ");
  EXPECT_EQ(last.size(), 7 + 1 + 48 + 5u);
  ::munmap(const_cast<char*>(content), size);
  ::munmap(const_cast<char*>(dumped), outSize);
  ::close(in);
  ::close(outFd);
}

}  // namespace

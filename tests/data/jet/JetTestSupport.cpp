#include "JetTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace jettest {
namespace fs = std::filesystem;

// Separators no test value contains.
constexpr char kFieldSep = '\x1f';
constexpr char kRowSep = '\x1e';
constexpr char kNull = '\x02';

std::string AccessDataDir() { return std::string(VARNOOK_TESTDATA) + "/access"; }

std::vector<std::string> AccessFileNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(AccessDataDir())) {
    const auto ext = e.path().extension().string();
    if (ext == ".mdb" || ext == ".accdb") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ScratchDir::ScratchDir() {
  std::string tmpl = (fs::temp_directory_path() / "varnook-jet-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Restore permissions a test may have taken away, so removal works.
  for (const auto& e : fs::recursive_directory_iterator(path_, ec)) {
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string ScratchDir::Copy(const std::string& fileName) const {
  const std::string to = path_ + "/" + fileName;
  fs::copy_file(AccessDataDir() + "/" + fileName, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  return to;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> Run(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << argv[0] << " failed";
    return std::nullopt;
  }
  return out;
}

std::vector<std::string> MdbTables(const std::string& file) {
  std::vector<std::string> names;
  auto out = Run({"mdb-tables", "-1", file});
  if (!out) return names;
  std::istringstream in(*out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

std::string HexDecode(const std::string& hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      ADD_FAILURE() << "not hex at " << i;
      return out;
    }
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

namespace {
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(sep, from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}
}  // namespace

ExportedTable MdbExport(const std::string& file, const std::string& table) {
  ExportedTable t;
  const std::string dateFormat = "%Y-%m-%d %H:%M:%S";
  auto out = Run({"mdb-export", "-b", "hex", "-Q", "-d", std::string(1, kFieldSep), "-R",
                  std::string(1, kRowSep), "-0", std::string(1, kNull), "-D", dateFormat, "-T",
                  dateFormat, file, table});
  if (!out) return t;
  auto rows = Split(*out, kRowSep);
  if (!rows.empty() && rows.back().empty()) rows.pop_back();
  if (rows.empty()) return t;
  t.columns = Split(rows[0], kFieldSep);
  for (size_t r = 1; r < rows.size(); ++r) {
    auto fields = Split(rows[r], kFieldSep);
    std::vector<std::optional<std::string>> row;
    for (auto& f : fields) {
      if (f == std::string(1, kNull)) {
        row.push_back(std::nullopt);
      } else {
        row.push_back(std::move(f));
      }
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

}  // namespace jettest

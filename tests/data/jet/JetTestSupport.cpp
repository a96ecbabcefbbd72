/*
 * Supplies the Access reader tests with writable copies of sample databases and with mdbtools'
 * reading of a file. Both mdbtools helpers go through one runner, which records a test failure on
 * a non-zero exit; they then return an empty result and the test goes on. An export arrives as one
 * string, cut first into rows, then into fields.
 */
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
  // Directory iteration has no specified order, so sorting keeps the list the same between runs.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ScratchDir::Copy(const std::string& fileName) const {
  const std::string to = File(fileName);
  fs::copy_file(AccessDataDir() + "/" + fileName, to, fs::copy_options::overwrite_existing);
  // The copy takes over the source's permissions, so a read-only original would otherwise give a
  // copy that tests cannot write to.
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  return to;
}

std::optional<std::string> Run(const std::vector<std::string>& argv) {
  const testsupport::ProgramResult r = testsupport::RunProgram(argv);
  if (r.status != 0) {
    ADD_FAILURE() << argv[0] << " failed: " << r.err;
    return std::nullopt;
  }
  return r.out;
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

namespace {
// Keeps empty parts and returns at least one: with separator ',', "a,,b," gives "a", "", "b", "",
// and an empty string gives one empty part.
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
  // A separator after the last row leaves an empty final part, which would otherwise count as an
  // extra row.
  if (!rows.empty() && rows.back().empty()) rows.pop_back();
  if (rows.empty()) return t;
  t.columns = Split(rows[0], kFieldSep);
  for (size_t r = 1; r < rows.size(); ++r) {
    auto fields = Split(rows[r], kFieldSep);
    std::vector<std::optional<std::string>> row;
    for (auto& f : fields) {
      // Only a field that is exactly the marker is null; an empty field stays an empty string.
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

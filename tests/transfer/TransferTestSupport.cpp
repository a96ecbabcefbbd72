/*
 * Drives mdb-export and sqlite3 through the shell and turns what they print into values for the
 * tests to compare with. Both column readers go through ExportColumn, which quotes the file and
 * table names, runs the command, parses its CSV output, finds the column by its header text and
 * decodes the cells when asked. Failures come out as exceptions, so a test never takes a failed
 * command's partial output for a result. No state is kept between calls.
 */
#include "TransferTestSupport.h"

#include <random>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace transfer_test {
namespace fs = std::filesystem;

std::string AccessFile(const std::string& name) {
  return std::string(VARNOOK_TESTDATA) + "/access/" + name;
}

std::string CopyAccessFile(const std::string& name, const ScratchDir& dir) {
  const std::string to = dir.File(name);
  fs::copy_file(AccessFile(name), to, fs::copy_options::overwrite_existing);
  // The copy can take over the source's mode, so a read-only test file would give a copy the test
  // can't write to. The add option leaves the other permission bits alone.
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  return to;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the word is closed, a backslash-escaped
      // quote is added and the word is opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string RunCommand(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("popen failed: " + command);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Only called once the output has been read to its end, so the command is not cut off while it
  // still writes. The status also carries an end by signal, hence the test for anything but 0.
  const int status = ::pclose(p);
  if (status != 0) throw std::runtime_error("command failed: " + command);
  return out;
}

std::string SqliteQuery(const std::string& db, const std::string& sql) {
  return RunCommand("sqlite3 " + ShellQuote(db) + " " + ShellQuote(sql));
}

std::string Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // One draw per byte, keeping the low 8 bits. The standard fixes the mt19937 sequence, so a seed
  // gives the same bytes with every library.
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

namespace {

// RFC 4180 records: fields separated by commas, quoted fields may hold
// commas, doubled quotes and line breaks. A field's `quoted` flag tells an
// empty quoted text from an empty (null) cell.
struct CsvField {
  std::string text;
  bool quoted = false;
};

std::vector<std::vector<CsvField>> ParseCsv(const std::string& csv) {
  std::vector<std::vector<CsvField>> rows;
  std::vector<CsvField> row;
  CsvField field;
  size_t i = 0;
  // Set once the current record holds anything, even an empty quoted field or a lone comma. Blank
  // lines leave it false and so give no row.
  bool any = false;
  while (i < csv.size()) {
    const char c = csv[i];
    // A quote opens a quoted field only at the field's start; in ab"c it is plain text.
    if (c == '"' && field.text.empty() && !field.quoted) {
      field.quoted = true;
      ++i;
      while (i < csv.size()) {
        if (csv[i] == '"') {
          // A doubled quote stands for one: "a""b" reads as a"b. A single one ends the quoted
          // part.
          if (i + 1 < csv.size() && csv[i + 1] == '"') {
            field.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.text += csv[i++];
      }
      any = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      // Clears the quoted flag too, which the move leaves as it was; otherwise an empty cell after
      // a quoted one would pass for empty text.
      field = {};
      ++i;
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (any || !field.text.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
      }
      field = {};
      row.clear();
      any = false;
      ++i;
      // Takes CR LF as one line end.
      if (c == '\r' && i < csv.size() && csv[i] == '\n') ++i;
    } else {
      field.text += c;
      any = true;
      ++i;
    }
  }
  // The last record may lack a line break.
  if (any || !field.text.empty()) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string DecodeHex(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::runtime_error("not a hex digit");
  };
  // Two digits make a byte, high half first: 4F gives 4 * 16 + 15 = 79.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return out;
}

}  // namespace

namespace {

std::vector<std::optional<std::string>> ExportColumn(const std::string& file,
                                                     const std::string& table,
                                                     const std::string& column, bool hex) {
  const std::string csv =
      RunCommand("mdb-export -b hex " + ShellQuote(file) + " " + ShellQuote(table));
  const auto rows = ParseCsv(csv);
  if (rows.empty()) throw std::runtime_error("mdb-export gave no header");
  const auto& header = rows[0];
  // The header's size stands for "not found", as no valid index can equal it.
  size_t col = header.size();
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i].text == column) col = i;
  }
  if (col == header.size()) throw std::runtime_error("no column " + column);
  std::vector<std::optional<std::string>> out;
  for (size_t r = 1; r < rows.size(); ++r) {
    // A row shorter than the header throws here when it lacks the column.
    const CsvField& f = rows[r].at(col);
    // Only an empty cell without quotes is null; a quoted empty one becomes an empty string.
    if (f.text.empty() && !f.quoted) {
      out.emplace_back(std::nullopt);
    } else {
      out.emplace_back(hex ? DecodeHex(f.text) : f.text);
    }
  }
  return out;
}

}  // namespace

std::vector<std::optional<std::string>> MdbExportColumn(const std::string& file,
                                                        const std::string& table,
                                                        const std::string& column) {
  return ExportColumn(file, table, column, true);
}

std::vector<std::optional<std::string>> MdbExportTextColumn(const std::string& file,
                                                            const std::string& table,
                                                            const std::string& column) {
  return ExportColumn(file, table, column, false);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  // The directory iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace transfer_test

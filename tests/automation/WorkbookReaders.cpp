/*
 * Runs external programs through the shell and turns their output into values that tests can
 * compare. Both readers quote their file arguments, go through RunCommand and put stderr into the
 * captured text, so a failed expectation shows what the program said. Those expectations are
 * non-fatal: a reader still returns whatever it could parse. JsonText and ExpectedCell build the
 * expected side of a dump comparison.
 */
#include "WorkbookReaders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace fs = std::filesystem;

namespace {

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string RunCommand(const std::string& command, int* status) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return {};
  }
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int raw = ::pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::vector<std::string> DumpWorkbook(const std::string& path) {
  std::string script = std::string(VARNOOK_SOURCE_DIR) + "/tests/automation/dump_workbook.py";
  int status = 0;
  std::string out =
      RunCommand("/usr/bin/python3 " + Quote(script) + " " + Quote(path) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string JsonText(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the c < 0x20 test
    // below; unsigned, they are copied unchanged.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// No text gives a bare null, while an empty string gives "". Size 10 is written as 10.0.
std::string ExpectedCell(int row, int column, const std::optional<std::string>& text,
                         const CellLook& look) {
  return "cell " + std::to_string(row) + " " + std::to_string(column) +
         " text=" + (text ? JsonText(*text) : "null") + " font=" + look.fontName + "|" +
         std::to_string(look.fontSize) + ".0|-- fill=" + look.fill;
}

std::vector<std::vector<std::string>> ConvertToCsv(const std::string& workbook,
                                                   const std::string& workDir) {
  const std::string outDir = workDir + "/csv";
  fs::create_directories(outDir);
  // 44 and 34 are the character codes of the comma and double quote that the parser below splits
  // on.
  std::string command = "soffice -env:UserInstallation=file://" + workDir +
                        "/lo-profile --headless --norestore --convert-to "
                        "'csv:Text - txt - csv (StarCalc):44,34,76' --outdir " +
                        Quote(outDir) + " " + Quote(workbook) + " 2>&1";
  int status = 0;
  std::string log = RunCommand(command, &status);
  // soffice exits 0 even when it cannot load the file: the CSV must exist.
  fs::path csv = fs::path(outDir) / fs::path(workbook).filename().replace_extension(".csv");
  EXPECT_TRUE(fs::exists(csv)) << log;
  std::string text = ReadFile(csv.string());

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  bool any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // A doubled quote inside a quoted field is one literal quote: "a""b",c gives a"b and c.
      // Commas and line breaks in quotes stay in the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    any = true;
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n') {
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
      any = false;
    } else if (c != '\r') {
      field += c;
    }
  }
  // Keeps a last row that has no closing newline; after a final newline, any is false and no empty
  // row is added.
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace testsupport

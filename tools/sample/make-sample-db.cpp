// make-sample-db [--print-path] [PATH]: writes the sample SQLite database
// (table picfiles, one row per content format) to PATH, by default
// ${XDG_DATA_HOME:-$HOME/.local/share}/varnook/sample.sqlite. With
// --print-path it prints the path it would write and writes nothing.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Exception.h"
#include "platform/SampleDatabase.h"
#include "tools/sample/PictureSamples.h"

int main(int argc, char** argv) {
  bool printOnly = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--print-path") {
      printOnly = true;
    } else if (arg == "-h" || arg == "--help") {
      std::printf("用法：make-sample-db [--print-path] [路径]\n");
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "make-sample-db：未知的选项 %s\n", arg.c_str());
      return 2;
    } else if (path.empty()) {
      path = arg;
    } else {
      std::fprintf(stderr, "make-sample-db：只能给出一个路径\n");
      return 2;
    }
  }
  if (path.empty()) path = platform::SampleDatabasePath();
  if (printOnly) {
    std::printf("%s\n", path.c_str());
    return 0;
  }
  // The image encoders are plugins: an application object finds them; no
  // display is needed.
  QCoreApplication app(argc, argv);
  try {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    samples::WriteSampleDatabase(path);
  } catch (const base::Exception& e) {
    std::fprintf(stderr, "make-sample-db：%s\n", e.Message().c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}

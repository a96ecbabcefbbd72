// jet-check: checks the page structure of Access files.
//
//   jet-check FILE...
//
// Prints each file's problems and notes and a summary line; exits 0 when
// every file is clean, 1 when any has a problem, 2 when a file cannot be
// opened. Reads only; never changes a file.
#include <cstdio>
#include <string>

#include "base/Exception.h"
#include "data/jet/check/JetCheck.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    const std::string name = argc > 0 ? argv[0] : "jet-check";
    std::fprintf(stderr, "usage: %s FILE...\n", name.substr(name.find_last_of('/') + 1).c_str());
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    try {
      const data::jet::JetCheckReport report = data::jet::CheckJetFile(path);
      std::printf("%s:\n%s", path.c_str(), report.Text().c_str());
      if (!report.Clean() && status == 0) status = 1;
    } catch (const base::Exception& e) {
      std::fprintf(stderr, "%s: %s (%s)\n", path.c_str(), e.Message().c_str(), e.Detail().c_str());
      status = 2;
    }
  }
  return status;
}

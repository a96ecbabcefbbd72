// varnook-cli: the command line over the same layers as the window
// (inspection core, data access, transfer, workbook writers), without any
// window or display.
//
// Main takes the program's arguments and returns its exit code: 0 success,
// 1 a failure (its message on standard error), 2 a usage error. It takes
// the password from the environment first thing (Password.h).
#pragma once

namespace cli {

int Main(int argc, char** argv);

}  // namespace cli

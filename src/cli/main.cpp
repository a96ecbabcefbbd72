// varnook-cli: see cli/Cli.h.
#include "cli/Cli.h"

int main(int argc, char** argv) { return cli::Main(argc, argv); }

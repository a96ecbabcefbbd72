// varnook: the window program.
#include "app/StartUp.h"

int main(int argc, char** argv) { return app::WinMain(argc, argv); }

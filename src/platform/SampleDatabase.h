// Where the sample database lives: the file that the run script makes
// (scripts/make-sample-db) and that the connection points at before the
// operator first connects.
//
// ${XDG_DATA_HOME}/varnook/sample.sqlite when XDG_DATA_HOME is set and not
// empty, otherwise ${HOME}/.local/share/varnook/sample.sqlite (with "." for
// an unset HOME). The generator uses the same rule; the path is not checked
// for existence here. Thread-compatible (it only reads the environment).
#pragma once

#include <string>

namespace platform {

std::string SampleDatabasePath();

}  // namespace platform

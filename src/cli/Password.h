// Where a password comes from: never the command line.
//
// TakePasswordFromEnvironment reads VARNOOK_PASSWORD once, then wipes its
// text in the process's environment block (so that neither a later look at
// the process's environment nor a program it starts sees it) and removes
// the variable. Call it first thing in main, before anything can start a
// program. PromptPassword asks on standard error and reads one line from
// standard input with the terminal's echo off (restored afterwards, also
// when the prompt is interrupted). Single-threaded.
#pragma once

#include <optional>
#include <string>

namespace cli {

inline constexpr const char* kPasswordVariable = "VARNOOK_PASSWORD";

std::optional<std::string> TakePasswordFromEnvironment();

bool StdinIsTerminal();

// nullopt when standard input is not a terminal or ends before a line.
std::optional<std::string> PromptPassword(const std::string& prompt);

}  // namespace cli

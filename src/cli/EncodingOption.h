// --encoding gb18030|utf-8 of export and replace: how a text field's text
// is written to a file and read from one. Binary fields ignore it: their
// bytes are written and read as they are.
//
// Without the option a text field's file is GB18030, the window's reading,
// but a replace refuses a file that is valid UTF-8 with characters beyond
// ASCII: read as GB18030 its characters would be stored as other ones, and
// the command line has no one to ask.
#pragma once

#include <functional>
#include <string>

#include "base/TextCodec.h"
#include "cli/Arguments.h"

namespace cli {

inline constexpr OptionSpec kEncodingOption{"encoding", 0, true};

struct EncodingChoice {
  base::TextEncoding encoding = base::TextEncoding::Gb18030;
  bool given = false;
};

// UsageError for a value other than gb18030 or utf-8 (any case; "utf8" too).
EncodingChoice ParseEncodingOption(const ParsedArguments& args);

// What a replace does with a file that looks like UTF-8 text: nothing to
// ask when the encoding was given; otherwise a refusal naming `file`, with
// the advice.
std::function<bool()> Utf8FileCheck(const EncodingChoice& choice, const std::string& file);

}  // namespace cli

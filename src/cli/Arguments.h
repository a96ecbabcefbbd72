// The words after the command name: options and positional arguments.
//
// Options may stand anywhere among the positional arguments. A long option
// is "--name" or "--name=value" (or "--name value" for one that takes a
// value); a short one is "-x" or "-x value". "--" ends the options; "-"
// alone is a positional argument (standard input). An unknown option, a
// missing value or a value given to a flag is a UsageError. Pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace cli {

struct OptionSpec {
  const char* name;     // long name without "--" ("row")
  char shortName;       // 'o', or 0
  bool takesValue;
};

class ParsedArguments {
 public:
  std::vector<std::string> positional;

  bool Has(const std::string& name) const { return flags_.count(name) || values_.count(name); }
  std::optional<std::string> Value(const std::string& name) const;

  void SetFlag(const std::string& name) { flags_.insert(name); }
  void SetValue(const std::string& name, std::string value) { values_[name] = std::move(value); }

 private:
  std::set<std::string> flags_;
  std::map<std::string, std::string> values_;
};

ParsedArguments ParseArguments(const std::vector<std::string>& words,
                               std::span<const OptionSpec> options);

// A positive record number ("--row N", 1 = the first); UsageError otherwise.
std::uint64_t ParseRecordNumber(const std::string& text);

// "--key FIELD=VALUE": the field's name (trimmed, as typed names are) before
// the first '=', the value after it exactly as given (it may be empty and
// hold '=', quotes, semicolons). UsageError without '=' or without a name.
struct KeyArgument {
  std::string field;
  std::string value;
};
KeyArgument ParseKeyArgument(const std::string& text);

// The record a one-record command works on: "--row N" or "--key F=V".
struct RecordChoice {
  std::optional<std::uint64_t> row;
  std::optional<KeyArgument> key;
};
// From the options "row" and "key": UsageError when both are given, or
// `missing` when neither is.
RecordChoice RecordChoiceFromArguments(const ParsedArguments& args, const char* missing);

}  // namespace cli

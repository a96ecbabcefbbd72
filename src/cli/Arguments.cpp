/*
 * Sorts command-line words into options and positional words by a table of specs, then turns the
 * options that choose a record into checked values. ParseArguments runs first, and
 * RecordChoiceFromArguments reads its result under the names row and key. Bad input at either
 * stage ends in a UsageError.
 */
#include "cli/Arguments.h"

#include <cstdint>

#include "base/Trim.h"
#include "cli/UsageError.h"

namespace cli {

std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

ParsedArguments ParseArguments(const std::vector<std::string>& words,
                               std::span<const OptionSpec> options) {
  ParsedArguments out;
  const auto findLong = [&](const std::string& name) -> const OptionSpec* {
    for (const OptionSpec& o : options) {
      if (name == o.name) return &o;
    }
    return nullptr;
  };
  const auto findShort = [&](char c) -> const OptionSpec* {
    for (const OptionSpec& o : options) {
      if (o.shortName != 0 && o.shortName == c) return &o;
    }
    return nullptr;
  };

  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A lone "-" and an empty word count as positional, as does everything after "--".
    if (optionsEnded || w == "-" || w.empty() || w[0] != '-') {
      out.positional.push_back(w);
      continue;
    }
    if (w == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::optional<std::string> inlineValue;
    std::string shown;
    if (w.rfind("--", 0) == 0) {
      std::string name = w.substr(2);
      const size_t eq = name.find('=');
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
      shown = "--" + name;
      spec = findLong(name);
    } else {
      shown = w.substr(0, 2);
      // Short options are exactly two characters: "-x7" matches no spec and is reported as "-x".
      spec = w.size() == 2 ? findShort(w[1]) : nullptr;
    }
    if (!spec) throw UsageError("不认识的选项“" + shown + "”");
    if (!spec->takesValue) {
      if (inlineValue) throw UsageError("选项“" + shown + "”不带值");
      // Stored under the long name, so either spelling is found by the same lookup.
      out.SetFlag(spec->name);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= words.size()) throw UsageError("选项“" + shown + "”需要一个值");
      // The next word is taken even if it starts with "-", and the increment keeps it from being
      // parsed again.
      inlineValue = words[++i];
    }
    out.SetValue(spec->name, *inlineValue);
  }
  return out;
}

std::uint64_t ParseRecordNumber(const std::string& text) {
  std::uint64_t n = 0;
  bool any = false;
  for (char c : text) {
    // Tested before multiplying, so n * 10 + 9 cannot wrap; the largest number accepted is
    // 18446744073709551609.
    if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) {
      // Discards the digits already read, so "12a" fails just as an empty text does.
      any = false;
      break;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  if (!any || n == 0) {
    throw UsageError("记录号“" + text + "”不对：请给出从 1 开始的正整数（1 为第一条记录）");
  }
  return n;
}

KeyArgument ParseKeyArgument(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    throw UsageError("--key 的值应为 字段名=值，例如 --key id=7");
  }
  // Splits at the first "=" and trims only the field: " id =a=b" gives field "id" and value "a=b".
  KeyArgument key{base::Trim(text.substr(0, eq)), text.substr(eq + 1)};
  if (key.field.empty()) throw UsageError("--key 没有指定字段名：应为 字段名=值");
  return key;
}

RecordChoice RecordChoiceFromArguments(const ParsedArguments& args, const char* missing) {
  const std::optional<std::string> row = args.Value("row");
  const std::optional<std::string> key = args.Value("key");
  if (row && key) throw UsageError("--row 和 --key 只能给出一个");
  if (!row && !key) throw UsageError(missing);
  // Exactly one of the two is present from here on.
  RecordChoice choice;
  if (row) choice.row = ParseRecordNumber(*row);
  if (key) choice.key = ParseKeyArgument(*key);
  return choice;
}

}  // namespace cli

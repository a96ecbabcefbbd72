/*
 * Reads the --encoding option into a choice that also records whether the user made it.
 * Utf8FileCheck depends on that record: an explicit choice yields an empty function, the default
 * yields one that refuses the file when called.
 */
#include "cli/EncodingOption.h"

#include "base/Ascii.h"
#include "base/Exception.h"
#include "cli/UsageError.h"
#include "data/Field.h"

namespace cli {
EncodingChoice ParseEncodingOption(const ParsedArguments& args) {
  EncodingChoice choice;
  const std::optional<std::string> value = args.Value(kEncodingOption.name);
  // The default encoding stays, with given false, which keeps the refusal active.
  if (!value) return choice;
  const std::string name = base::AsciiLower(*value);
  if (name == "gb18030") {
    choice.encoding = base::TextEncoding::Gb18030;
  } else if (name == "utf-8" || name == "utf8") {
    choice.encoding = base::TextEncoding::Utf8;
  } else {
    throw UsageError("--encoding 只能是 gb18030 或 utf-8，不能是“" + base::SanitizeUtf8(*value) + "”");
  }
  choice.given = true;
  return choice;
}

std::function<bool()> Utf8FileCheck(const EncodingChoice& choice, const std::string& file) {
  if (choice.given) return {};
  // The name is copied because the function can be called after the caller's string is gone.
  return [file]() -> bool {
    throw base::Exception("文件“" + base::SanitizeUtf8(file) +
                              "”含有 UTF-8 编码的非 ASCII 字符，按 GB18030 读取会存成别的字符，没有替换。" +
                              data::Utf8FileAdvice() +
                              "；或者用 --encoding utf-8 按 UTF-8 读取，用 --encoding gb18030 照样按 GB18030 读取",
                          base::ErrorKind::InvalidArgument);
  };
}

}  // namespace cli

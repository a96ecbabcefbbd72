/*
 * Splits text into keyword and value pairs, and writes single values back in a form the splitter
 * reads unchanged. Parse walks the text once, one ';'-ended piece per turn, filling the entries
 * and the list of repeated keywords; the lookups then search entries that are already trimmed and
 * unquoted. QuoteValue mirrors Parse, so a change to how values are ended, trimmed or quoted has
 * to be made in both.
 */
#include "data/ConnectionString.h"

#include "base/Ascii.h"
#include "base/Exception.h"
#include "base/Trim.h"

namespace data {
namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

[[noreturn]] void ThrowSyntax(const std::string& what) {
  throw base::Exception("连接字符串格式错误：" + what, base::ErrorKind::InvalidArgument);
}

}  // namespace

ConnectionString ConnectionString::Parse(std::string_view text) {
  ConnectionString cs;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Keyword: up to the first '=' that is not doubled ("==" is a literal '='
    // inside a keyword).
    std::string key;
    bool sawEquals = false;
    while (i < n) {
      char c = text[i];
      // A doubled '=' is taken before a single one can end the keyword: "a==b=c" gives keyword
      // "a=b" and value "c".
      if (c == '=') {
        if (i + 1 < n && text[i + 1] == '=') {
          key.push_back('=');
          i += 2;
          continue;
        }
        sawEquals = true;
        ++i;
        break;
      }
      if (c == ';') break;
      key.push_back(c);
      ++i;
    }
    if (!sawEquals) {
      // A piece without '=' ("a;;b"): nothing to keep.
      if (i < n && text[i] == ';') ++i;
      continue;
    }
    key = base::Trim(key);

    // Value: quoted, or up to the next ';'.
    while (i < n && IsBlank(text[i]) && text[i] != ';') ++i;
    std::string value;
    // A quote counts only as the value's first character. Inside, ';' is ordinary text and a
    // doubled quote stands for one, so 'it''s;x' is read as it's;x.
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      bool closed = false;
      while (i < n) {
        if (text[i] == quote) {
          if (i + 1 < n && text[i + 1] == quote) {
            value.push_back(quote);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value.push_back(text[i++]);
      }
      if (!closed) ThrowSyntax("“" + key + "”的值缺少结束引号");
      while (i < n && IsBlank(text[i])) ++i;
      if (i < n && text[i] != ';') ThrowSyntax("“" + key + "”的引号值之后还有多余的字符");
    } else {
      size_t start = i;
      while (i < n && text[i] != ';') ++i;
      value = base::Trim(text.substr(start, i - start));
    }
    if (i < n && text[i] == ';') ++i;
    // Tested only after the value is read, so i is already past this piece and a quoting error in
    // it is still reported.
    if (key.empty()) continue;

    bool replaced = false;
    for (Entry& e : cs.entries_) {
      if (base::EqualsIgnoringAsciiCase(e.key, key)) {
        // The entry keeps its place and first spelling but takes the last value: "A=1;B=2;a=3"
        // leaves A=3, B=2 and one repeated keyword, A.
        e.value = value;
        replaced = true;
        bool known = false;
        for (const std::string& r : cs.repeated_) known = known || base::EqualsIgnoringAsciiCase(r, e.key);
        if (!known) cs.repeated_.push_back(e.key);
        break;
      }
    }
    if (!replaced) cs.entries_.push_back({std::move(key), std::move(value)});
  }
  return cs;
}

bool ConnectionString::SameKeyword(std::string_view a, std::string_view b) {
  return base::EqualsIgnoringAsciiCase(base::Trim(a), base::Trim(b));
}

bool ConnectionString::IsPasswordKeyword(std::string_view key) {
  const std::string k = base::Trim(key);
  if (base::EqualsIgnoringAsciiCase(k, "pwd")) return true;
  constexpr std::string_view kWord = "password";
  // Written as a sum because k.size() - kWord.size() would wrap around for a keyword shorter than
  // eight characters.
  for (size_t i = 0; i + kWord.size() <= k.size(); ++i) {
    if (base::EqualsIgnoringAsciiCase(std::string_view(k).substr(i, kWord.size()), kWord)) return true;
  }
  return false;
}

std::optional<std::string> ConnectionString::Get(std::string_view key) const {
  for (const Entry& e : entries_) {
    if (base::EqualsIgnoringAsciiCase(e.key, key)) return e.value;
  }
  return std::nullopt;
}

// A keyword present with an empty value yields that empty string; the fallback is only for an
// absent one.
std::string ConnectionString::GetOr(std::string_view key, std::string_view fallback) const {
  auto v = Get(key);
  return v ? *v : std::string(fallback);
}

std::string ConnectionString::QuoteValue(std::string_view value) {
  bool plain = value.find(';') == std::string_view::npos;
  // An empty value stays unquoted, as Parse reads "key=" as empty; front() and back() also need at
  // least one character.
  if (plain && !value.empty()) {
    if (IsBlank(value.front()) || IsBlank(value.back())) plain = false;
    if (value.front() == '"' || value.front() == '\'') plain = false;
  }
  if (plain) return std::string(value);
  // Built by appending: the operator+ form trips a false -Wrestrict in GCC 12.
  auto wrap = [value](char quote) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back(quote);
    out.append(value);
    out.push_back(quote);
    return out;
  };
  if (value.find('"') == std::string_view::npos) return wrap('"');
  if (value.find('\'') == std::string_view::npos) return wrap('\'');
  // Both kinds of quote occur, so the inner double ones are doubled: a"b';c becomes "a""b';c".
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace data

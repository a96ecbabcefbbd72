// Connection strings by OLE DB rules.
//
// "key=value;key=value": keywords are case-insensitive and trimmed; a value
// may be quoted with single or double quotes (a quote of the same kind inside
// is written twice); an unquoted value runs to the next ';' and is trimmed;
// a later keyword replaces an earlier one (RepeatedKeys names those given
// more than once); empty pieces are skipped. Unknown keywords are kept and
// ignored by whoever reads the string.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data {

class ConnectionString {
 public:
  ConnectionString() = default;
  // Throws base::Exception(InvalidArgument) on an unterminated quote.
  static ConnectionString Parse(std::string_view text);

  // The value of a keyword (compared without regard to case), if present.
  std::optional<std::string> Get(std::string_view key) const;
  std::string GetOr(std::string_view key, std::string_view fallback = {}) const;

  struct Entry {
    std::string key;    // as written
    std::string value;  // unquoted
  };
  const std::vector<Entry>& Entries() const { return entries_; }
  // The keywords written more than once, each once, as first written.
  const std::vector<std::string>& RepeatedKeys() const { return repeated_; }

  // Keywords compare trimmed and without regard to ASCII case.
  static bool SameKeyword(std::string_view a, std::string_view b);
  // A keyword that carries a password, in any provider's or driver's
  // spelling: PWD, Password, "Jet OLEDB:Database Password", ...
  static bool IsPasswordKeyword(std::string_view key);

  // A value written so that it reads back as itself: unchanged when that is
  // already so, otherwise quoted (with the quote that needs no doubling, or
  // double quotes with inner ones doubled).
  static std::string QuoteValue(std::string_view value);

 private:
  std::vector<Entry> entries_;
  std::vector<std::string> repeated_;
};

}  // namespace data

// Finds the rows of a hashed KeyStore again in their table: reads the table
// in key order from the checkpoint of the first row's stride up to the next
// stride after the last row's, and matches each key read to the row whose
// hash (or whole key, where the store holds it) it has.
//
// What a row of the snapshot is, once the table has changed under it:
//  - a row deleted since the open is gone (not found);
//  - a row added since the open between the snapshot's rows is passed over;
//  - when more keys of the range have a row's hash than the snapshot has rows
//    with it (a row added whose key shares the hash of one of ours), the rows
//    of that hash are gone rather than told apart by a guess; so are rows
//    whose keys come out of their order.
// A key, once found, names its row for good (it is what an UPDATE binds).
// What is left to chance needs a key added by another program with the
// 64-bit hash of one of ours (which the per-snapshot seed keeps from being
// made on purpose): that row deleted and the new key added in its stride, or
// the new key sorting just before the last row of a read with more than a
// stride of other added keys between them.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/sqlite/SqliteHandle.h"
#include "data/sqlite/SqliteLocators.h"

namespace data::sqlite {

class KeyRange {
 public:
  // `from` is the table as a statement names it, `keyList` its key columns,
  // quoted and comma-separated, in the order of the snapshot.
  KeyRange(const Db& db, std::string from, std::string keyList, const KeyStore& keys)
      : db_(db), from_(std::move(from)), keyList_(std::move(keyList)), keys_(keys) {}

  // Called for each row found, the statement standing on it: its key columns
  // first, then `extras`. False ends the read there (that row and the one
  // found before it are then left unread: the next key might have shown the
  // one before to be another's).
  using Visit = std::function<bool(size_t row, sqlite3_stmt* st)>;
  // Called for a row visited before that turns out not to be told apart.
  using Forget = std::function<void(size_t row)>;

  // Reads the rows first .. first + count - 1 that are found through their
  // strides (KeyStore::InOrder) by one statement selecting the key columns
  // and `extras`. Throws base::Exception when the read fails.
  void Read(size_t first, size_t count, const std::string& extras, const Visit& visit,
            const Forget& forget, const std::string& doing);

  // The row's whole key, encoded, as the table holds it now, or nullopt when
  // the row is gone. The keys found in the last few strides read are kept
  // (a key found stays the row's key); a row gone is looked for again each
  // time. REQUIRES: the store's InOrder(row).
  std::optional<std::string> KeyOf(size_t row, const std::string& doing);

  // Forgets the strides kept (the snapshot's keys changed).
  void Drop() { found_.clear(); }

 private:
  static constexpr size_t kKeptStrides = 4;
  struct Found {
    size_t stride;
    std::vector<std::optional<std::string>> keys;  // per row of the stride
  };

  Stmt& Statement(const std::string& extras, const std::string& doing);

  const Db& db_;
  std::string from_;
  std::string keyList_;
  const KeyStore& keys_;
  std::map<std::string, std::unique_ptr<Stmt>> stmts_;  // by the columns beside the key
  std::deque<Found> found_;
  std::string scratch_;
};

}  // namespace data::sqlite

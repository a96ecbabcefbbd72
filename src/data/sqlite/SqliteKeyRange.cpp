#include "data/sqlite/SqliteKeyRange.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace data::sqlite {
namespace {

// "?first, ?first+1, ..." for `width` parameters.
std::string Parameters(int first, size_t width) {
  std::string s;
  for (size_t k = 0; k < width; ++k) s += (k ? ", ?" : "?") + std::to_string(first + static_cast<int>(k));
  return s;
}

}  // namespace

// A row value compares column by column with each key column's collation
// and affinity, as ORDER BY orders them, so that the statement starts at the
// checkpoint. It has no upper bound: SQLite compares each key of an index
// range with its bound on the whole record, overflow pages included, which
// for rows with large values reads them all; the reader stops by itself.
Stmt& KeyRange::Statement(const std::string& extras, const std::string& doing) {
  auto& st = stmts_[extras];
  if (!st) {
    std::string sql = "SELECT " + keyList_ + (extras.empty() ? "" : ", " + extras) + " FROM " + from_ +
                      " WHERE (" + keyList_ + ") >= (" + Parameters(1, keys_.Width()) + ") ORDER BY " +
                      keyList_;
    st = std::make_unique<Stmt>(db_, sql, doing);
  }
  return *st;
}

void KeyRange::Read(size_t first, size_t count, const std::string& extras, const Visit& visit,
                    const Forget& forget, const std::string& doing) {
  constexpr size_t kStride = KeyStore::kStride;
  if (count == 0 || first / kStride >= keys_.Strides()) return;  // rows added since the load only
  count = std::min(count, KeyStore::kChunkRows / 2 - 2 * kStride);
  const size_t s0 = first / kStride;
  const size_t s1 = std::min((first + count - 1) / kStride, keys_.Strides() - 1);
  const size_t begin = s0 * kStride, end = std::min((s1 + 1) * kStride, keys_.Rows());

  // What tells the range's rows apart: a hash, or the whole key where the
  // hash is shared near the row. The store keeps the other hashes apart
  // within any range this short; should two still meet, neither is taken.
  constexpr size_t kShared = ~size_t{0};
  std::unordered_map<std::uint64_t, size_t> byHash;
  std::unordered_map<std::string_view, size_t> byKey;
  for (size_t r = begin; r < end; ++r) {
    if (!keys_.InOrder(r)) continue;
    if (const std::string* k = keys_.OrderedWholeKey(r)) {
      byKey.emplace(*k, r);
    } else if (const auto [it, added] = byHash.emplace(keys_.HashOf(r), r); !added) {
      it->second = kShared;
    }
  }
  // The range ends where the next stride begins: at its checkpoint, or at
  // any of its rows (the checkpoint's row may be gone). Once every row is
  // found it goes on for kStride keys more, not to the next stride: a key
  // still to come with the hash of the last row found would show that row
  // to be another's, but rows another program added after ours can be any
  // number.
  std::unordered_map<std::uint64_t, size_t> next;
  std::string_view nextCheckpoint;
  if (s1 + 1 < keys_.Strides()) {
    nextCheckpoint = keys_.Checkpoint(s1 + 1);
    for (size_t r = (s1 + 1) * kStride; r < std::min((s1 + 2) * kStride, keys_.Rows()); ++r) {
      if (keys_.InOrder(r) && !keys_.OrderedWholeKey(r)) next.emplace(keys_.HashOf(r), r);
    }
  }
  size_t unseen = 0;
  for (size_t r = begin; r < end; ++r) unseen += keys_.InOrder(r) ? 1 : 0;
  size_t past = 0;  // keys read since every row was found
  enum : char { kUnseen, kFound, kGone };
  std::vector<char> state(end - begin, kUnseen);
  const bool keep = s1 - s0 < 2;
  std::vector<std::string> found(keep ? end - begin : 0);
  const auto inAsked = [&](size_t r) { return r >= first && r < first + count; };
  const auto drop = [&](size_t r) {
    if (state[r - begin] == kFound && inAsked(r)) forget(r);
    if (state[r - begin] == kUnseen) --unseen;
    state[r - begin] = kGone;
  };

  Stmt& st = Statement(extras, doing);
  const size_t w = keys_.Width();
  BindEncodedKey(st.get(), keys_.Checkpoint(s0), w, 1);
  std::vector<sqlite3_value*> key(w);
  bool any = false;
  size_t last = 0;  // the last row found
  try {
    while ((unseen > 0 || past++ < kStride) && st.Step(doing) == SQLITE_ROW) {
      for (size_t k = 0; k < w; ++k) key[k] = sqlite3_column_value(st.get(), static_cast<int>(k));
      EncodeKey(key.data(), w, scratch_);
      const std::uint64_t hash = keys_.Hash(scratch_);
      if (scratch_ == nextCheckpoint || next.contains(hash)) break;
      size_t row;
      if (const auto it = byKey.empty() ? byKey.end() : byKey.find(scratch_); it != byKey.end()) {
        row = it->second;
      } else {
        const auto h = byHash.find(hash);
        if (h == byHash.end() || h->second == kShared) continue;  // a row added since the open
        row = h->second;
        if (state[row - begin] == kFound) {
          // A second key with the row's hash: neither is told apart.
          drop(row);
          continue;
        }
      }
      if (state[row - begin] == kGone) continue;
      if (any && row <= last) {
        drop(row);
        continue;
      }
      if (inAsked(row) && !visit(row, st.get())) {
        // Stopped: a key still to come with the hash of the row found last
        // would have shown that row to be another's, so it is left unread.
        if (any && state[last - begin] == kFound) {
          if (inAsked(last)) forget(last);
          state[last - begin] = kUnseen;
        }
        break;
      }
      state[row - begin] = kFound;
      --unseen;
      any = true;
      last = row;
      if (keep) found[row - begin] = scratch_;
    }
  } catch (...) {
    st.Reset();
    throw;
  }
  st.Reset();
  if (!keep) return;
  for (size_t s = s0; s <= s1; ++s) {
    Found f{s, {}};
    for (size_t r = s * kStride; r < std::min((s + 1) * kStride, keys_.Rows()); ++r) {
      if (state[r - begin] == kFound) {
        f.keys.emplace_back(std::move(found[r - begin]));
      } else {
        f.keys.emplace_back(std::nullopt);
      }
    }
    std::erase_if(found_, [&](const Found& k) { return k.stride == s; });
    found_.push_front(std::move(f));
    if (found_.size() > kKeptStrides) found_.pop_back();
  }
}

std::optional<std::string> KeyRange::KeyOf(size_t row, const std::string& doing) {
  const size_t s = row / KeyStore::kStride;
  const auto kept = [&]() -> const Found* {
    for (const Found& f : found_) {
      if (f.stride == s) return &f;
    }
    return nullptr;
  };
  const size_t i = row - s * KeyStore::kStride;
  const Found* f = kept();
  // A row not found then is looked for again: what made it gone (a row added
  // with its hash) may be gone itself.
  if (!f || i >= f->keys.size() || !f->keys[i]) {
    Read(
        s * KeyStore::kStride, KeyStore::kStride, "", [](size_t, sqlite3_stmt*) { return true; },
        [](size_t) {}, doing);
    f = kept();
  }
  if (!f || i >= f->keys.size()) return std::nullopt;
  return f->keys[i];
}

}  // namespace data::sqlite

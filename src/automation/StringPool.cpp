/*
 * Keeps texts in one byte buffer and finds equal ones through an open-addressing hash table with
 * linear probing. Intern and Find start at the slot given by the text's hash and step forward
 * until they meet the text or a free slot. Grow rebuilds the table from the stored hashes, without
 * reading the texts again.
 */
#include "automation/StringPool.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace automation {
namespace {

std::uint32_t HashOf(std::string_view text) {
  std::uint64_t h = std::hash<std::string_view>{}(text);
  // Folds the high half in, so the low bits that pick a slot depend on the whole hash.
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

StringPool::StringPool(bool share) : share_(share), offsets_{0} {
  // The slot count must stay a power of two, because size - 1 serves as the probe mask; Grow keeps
  // this by doubling.
  if (share_) slots_.assign(1024, 0);
}

std::uint32_t StringPool::Intern(std::string_view text) {
  if (!share_) {
    const auto index = static_cast<std::uint32_t>(Size());
    const size_t at = bytes_.size();
    bytes_.resize(at + text.size() + 1);  // its zero byte with it
    if (!text.empty()) std::memcpy(bytes_.data() + at, text.data(), text.size());
    offsets_.push_back(bytes_.size());
    return index;
  }
  const std::uint32_t hash = HashOf(text);
  size_t mask = slots_.size() - 1;
  size_t slot = hash & mask;
  while (slots_[slot] != 0) {
    std::uint32_t index = slots_[slot] - 1;
    // Comparing hashes first spares most text comparisons.
    if (hashes_[index] == hash && At(index) == text) return index;
    slot = (slot + 1) & mask;
  }
  const auto index = static_cast<std::uint32_t>(Size());
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back('\0');
  offsets_.push_back(bytes_.size());
  hashes_.push_back(hash);
  slots_[slot] = index + 1;
  // At most half the slots stay used, so every probe ends at a free one: with 1024 slots, the
  // 513th text triggers growth.
  if (Size() * 2 > slots_.size()) Grow();
  return index;
}

std::optional<std::uint32_t> StringPool::Find(std::string_view text) const {
  const std::uint32_t hash = HashOf(text);
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint32_t index = slots_[slot] - 1;
    if (hashes_[index] == hash && At(index) == text) return index;
  }
  return std::nullopt;
}

void StringPool::Clear() {
  bytes_.clear();
  // The single 0 is the start of the next text and makes Size() 0.
  offsets_.assign(1, 0);
  hashes_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
}

void StringPool::Grow() {
  std::vector<std::uint32_t> bigger(slots_.size() * 2, 0);
  size_t mask = bigger.size() - 1;
  // The stored texts are distinct, so finding a free slot is enough.
  for (std::uint32_t index = 0; index < Size(); ++index) {
    size_t slot = hashes_[index] & mask;
    while (bigger[slot] != 0) slot = (slot + 1) & mask;
    bigger[slot] = index + 1;
  }
  slots_.swap(bigger);
}

size_t StringPool::MemoryUsed() const {
  return bytes_.capacity() + offsets_.capacity() * sizeof(std::uint64_t) +
         hashes_.capacity() * sizeof(std::uint32_t) + slots_.capacity() * sizeof(std::uint32_t);
}

}  // namespace automation

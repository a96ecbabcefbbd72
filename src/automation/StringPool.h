// automation::StringPool: the texts of a worksheet, each stored once.
//
// Intern returns the index of a text, adding it when it is new; equal texts
// share one index. Texts are stored back to back in one buffer, each followed
// by a zero byte (so a writer can hand them on as C strings); per text the
// pool keeps only its offset and hash, so a million short texts cost a few
// bytes each beyond their own length.
//
// A pool made with `share` false keeps every text it is given, equal or not
// (no lookup and no hash: for texts that are only stored and read back).
//
// Indexes are dense (0 .. Size()-1, in order of first appearance) and never
// change. A string_view or C string returned stays valid until the next
// Intern. REQUIRES: texts hold no zero byte (callers cut there first).
// Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace automation {

class StringPool {
 public:
  explicit StringPool(bool share = true);

  std::uint32_t Intern(std::string_view text);
  // The index of an equal text, if the pool holds one. REQUIRES: a pool
  // that shares its texts.
  std::optional<std::uint32_t> Find(std::string_view text) const;
  // Forgets every text; the memory is kept for the texts to come.
  void Clear();

  size_t Size() const { return offsets_.size() - 1; }
  std::string_view At(std::uint32_t index) const {
    return std::string_view(bytes_.data() + offsets_[index],
                            offsets_[index + 1] - offsets_[index] - 1);
  }
  const char* CStr(std::uint32_t index) const { return bytes_.data() + offsets_[index]; }

  // Bytes held, for the memory benchmark.
  size_t MemoryUsed() const;

 private:
  void Grow();

  bool share_;
  std::vector<char> bytes_;
  std::vector<std::uint64_t> offsets_;  // Size() + 1 entries; the last is the end
  std::vector<std::uint32_t> hashes_;   // per text
  std::vector<std::uint32_t> slots_;    // open addressing: index + 1, 0 = free
};

}  // namespace automation

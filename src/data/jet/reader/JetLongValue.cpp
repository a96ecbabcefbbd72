#include "data/jet/reader/JetLongValue.h"

#include <algorithm>

#include "data/jet/pages/JetPagesLongValue.h"

namespace data::jet {
namespace {

// The reader's pages for the one long-value walk: no copy, the reader's
// words for damage.
class FilePages : public JetLongValueSource {
 public:
  // The page count as it is now: a value written since the file was opened
  // may lie on pages appended since.
  explicit FilePages(const JetPageFile& file) : file_(file), pageCount_(file.RefreshPageCount()) {}
  std::uint32_t PageCount() const override { return pageCount_; }
  std::uint32_t PageSize() const override { return file_.PageSize(); }
  Page LongValuePage(std::uint32_t number) override {
    file_.ReadPage(number, page_);
    const auto bytes = page_.Bytes();
    if (page_.Type() != kPageData) file_.Corrupt("long value on page " + std::to_string(number) + ", not a data page");
    return {std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &page_.Layout()};
  }
  [[noreturn]] void Corrupt(const std::string& detail) override { file_.Corrupt(detail); }

 private:
  const JetPageFile& file_;
  const std::uint32_t pageCount_;
  JetPage page_;
};

}  // namespace

std::uint32_t LongValueLength(std::span<const std::uint8_t> field) {
  return GetU32(field, 0) & 0x3FFFFFFF;
}

std::string ReadWholeLongValue(const JetPageFile& file, std::span<const std::uint8_t> field) {
  const std::string_view slot(reinterpret_cast<const char*>(field.data()), field.size());
  FilePages pages(file);
  std::string value;
  if (slot.size() >= kLongValueHeaderSize) {
    value.reserve(std::min<std::uint64_t>(LongValueLength(field), std::uint64_t{pages.PageCount()} * file.PageSize()));
  }
  const JetLongValueHeader h = WalkLongValue(
      pages, slot, [&](JetRowAddress, std::string_view bytes) { value.append(bytes); });
  if (h.kind == JetLongValueKind::Inline) value.assign(slot.substr(kLongValueHeaderSize));
  return value;
}

}  // namespace data::jet

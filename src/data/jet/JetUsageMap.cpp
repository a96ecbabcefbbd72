#include "data/jet/JetUsageMap.h"

#include <string>

#include "base/Exception.h"
#include "data/jet/UsageMap.h"

namespace data::jet {
namespace {

// The reader's file as a page source for the one usage-map reader (it reads
// only the bitmap pages of a reference map).
class FilePageSource : public writer::JetPageSource {
 public:
  explicit FilePageSource(const JetPageFile& file) : file_(file) {}
  const JetFormat& Format() const override { return file_.Header(); }
  std::uint32_t PageCount() const override { return file_.PageCount(); }
  std::string ReadPage(std::uint32_t number) override {
    file_.ReadPage(number, page_);
    const auto bytes = page_.Bytes();
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  const JetPageFile& file_;
  JetPage page_;
};

}  // namespace

std::vector<std::uint32_t> PagesInUsageMap(const JetPageFile& file, std::span<const std::uint8_t> map) {
  if (map.empty()) return {};
  FilePageSource source(file);
  std::vector<std::uint32_t> pages;
  try {
    pages = writer::UsageMap::FromRow(source, {}, std::string_view(reinterpret_cast<const char*>(map.data()), map.size()),
                                      writer::UsageMap::Role::Owned, file.PageCount())
                .Pages();
  } catch (const base::Exception& e) {
    // The reader words damage its own way (once: its own errors name the file).
    if (e.Kind() == base::ErrorKind::Corrupt && e.Detail().rfind(file.Path(), 0) != 0) file.Corrupt(e.Detail());
    throw;
  }
  // Bits for pages past the end of the file list nothing to read.
  while (!pages.empty() && pages.back() >= file.PageCount()) pages.pop_back();
  return pages;
}

}  // namespace data::jet

// Where page-level readers get their pages from.
//
// The checker reads a file as it is on disk (JetFilePageSource in
// JetPageFile.h); the writer reads through its transaction, which answers
// with the page images it has already changed.
// Both hand pages out as copies, so a reader never holds a reference into a
// cache that a later change could move. One thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "data/jet/pages/JetHeader.h"

namespace data::jet {

class JetPageSource {
 public:
  virtual ~JetPageSource() = default;
  virtual const JetFormat& Format() const = 0;
  virtual std::uint32_t PageCount() const = 0;
  // Throws Corrupt for a page past the end.
  virtual std::string ReadPage(std::uint32_t page) = 0;
  // The first `n` bytes of a page (n <= the page size), for a reader that
  // needs a page's header and row offsets only; by default cut from the page.
  virtual std::string ReadPageStart(std::uint32_t page, size_t n) {
    std::string image = ReadPage(page);
    image.resize(std::min<size_t>(n, image.size()));
    return image;
  }
};

}  // namespace data::jet

namespace data::jet {

// A page source that also takes changed pages (the writer's transaction).
class JetPageStore : public JetPageSource {
 public:
  // Replaces the page's image in the store; nothing reaches the file until
  // the store commits.
  virtual void WritePage(std::uint32_t page, std::string image) = 0;
};

}  // namespace data::jet

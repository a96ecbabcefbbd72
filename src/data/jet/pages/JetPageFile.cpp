#include "data/jet/pages/JetPageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/Exception.h"
#include "base/FileIo.h"

namespace data::jet {

std::uint16_t GetU16(std::span<const std::uint8_t> b, size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t GetU24(std::span<const std::uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (static_cast<std::uint32_t>(b[at + 2]) << 16);
}

std::uint32_t GetU32(std::span<const std::uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

const JetPageLayout& JetPage::Layout() const {
  if (!layoutRead_) {
    try {
      ReadPageLayout(file_->Header(),
                             std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()), number_,
                             layout_);
    } catch (const base::Exception& e) {
      file_->RewordCorrupt(e);
      throw;
    }
    layoutRead_ = true;
  }
  return layout_;
}

std::uint16_t JetPage::RowCount() const { return static_cast<std::uint16_t>(Layout().rows.size()); }

RowSlot JetPage::Row(unsigned row) const {
  const auto& rows = Layout().rows;
  if (row >= rows.size()) {
    file_->Corrupt("page " + std::to_string(number_) + " has no row " + std::to_string(row) + " (row count " +
                   std::to_string(rows.size()) + ")");
  }
  const JetRowExtent& r = rows[row];
  RowSlot slot;
  slot.row = static_cast<std::uint16_t>(row);
  slot.flags = r.flags;
  slot.start = r.start;
  slot.end = static_cast<std::uint16_t>(r.start + r.length);
  return slot;
}

JetPageFile::JetPageFile(const std::string& path) : path_(path) {
  header_ = ReadJetHeader(path);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) base::ThrowIOError("无法读取数据库文件" + base::QuotedPath(path), errno);
  pageCount_ = static_cast<std::uint32_t>(header_.fileSize / header_.pageSize);
}

JetPageFile::~JetPageFile() {
  if (fd_ >= 0) ::close(fd_);
}

void JetPageFile::Corrupt(const std::string& why) const { ThrowCorrupt(path_, why); }

void JetPageFile::RewordCorrupt(const std::exception& e) const {
  const auto* b = dynamic_cast<const base::Exception*>(&e);
  // Our own texts name the file at the start of their detail.
  if (b && b->Kind() == base::ErrorKind::Corrupt && b->Detail().rfind(path_, 0) != 0) Corrupt(b->Detail());
}

std::uint32_t JetPageFile::RefreshPageCount() const {
  struct stat st{};
  if (::fstat(fd_, &st) == 0) pageCount_ = static_cast<std::uint32_t>(st.st_size / PageSize());
  return pageCount_;
}

void JetPageFile::ReadPage(std::uint32_t number, JetPage& page) const {
  if (number >= pageCount_) {
    RefreshPageCount();
    if (number >= pageCount_) {
      Corrupt("page " + std::to_string(number) + " lies past the end of the file (" +
              std::to_string(pageCount_) + " pages)");
    }
  }
  page.file_ = this;
  page.number_ = number;
  page.layoutRead_ = false;
  page.bytes_.resize(PageSize());
  size_t got = 0;
  if (const int err = base::ReadFullAt(fd_, page.bytes_.data(), page.bytes_.size(),
                                       static_cast<std::uint64_t>(number) * PageSize(), &got)) {
    base::ThrowIOError("无法读取数据库文件" + base::QuotedPath(path_), err);
  }
  if (got < page.bytes_.size()) Corrupt("page " + std::to_string(number) + " is cut short");
}

std::string JetPageFileSource::ReadPage(std::uint32_t number) {
  file_.ReadPage(number, page_);
  const auto bytes = page_.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace data::jet

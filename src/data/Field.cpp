/*
 * Reads one column at the table's current record and hands new values to the table as pending
 * ones; the field keeps no value of its own. Text is UTF-8 in the table and GB18030 in the 8-bit
 * form, so AsString converts one way and the setters the other, while raw columns pass through
 * unchanged. LoadFromFile opens the file and, if it is regular, continues in LoadFromSource; both
 * send text columns to LoadText, which checks the encoding before anything becomes pending.
 */
#include "data/Field.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/ByteSource.h"
#include "base/Exception.h"
#include "base/FileIo.h"
#include "base/TextCodec.h"
#include "data/Table.h"

namespace data {
namespace {

using base::ErrorKind;
using base::Exception;

// Creates or replaces the file with exactly these bytes, by the export's
// policy (base/FileIo.h): a regular file of ours is replaced whole, anything
// else is written in place through its name.
void WriteWholeFile(const std::string& path, std::string_view bytes) {
  base::ReplaceOptions options;
  options.scratch = base::ReplaceOptions::Scratch::Visible;
  options.other = base::ReplaceOptions::Other::WriteThrough;
  const base::ReplaceFailure failure = base::ReplaceFileWhole(path, options, bytes);
  if (failure.step == base::ReplaceFailure::Step::Create) {
    base::ThrowIOError("无法创建文件" + base::QuotedPath(path), failure.error);
  }
  if (failure) base::ThrowIOError("写入文件" + base::QuotedPath(path) + "时出错", failure.error);
}

// A file to store: a regular file as a source, opened once and read while
// the value is written (FileByteSource); anything else (a pipe, a device)
// read to its end now, since it cannot be read again.
struct OpenedFile {
  // Null when the file was not regular. LoadFromFile decides by this and not by `bytes`, which is
  // also empty for an empty pipe.
  std::shared_ptr<const base::ByteSource> source;
  std::string bytes;
};

OpenedFile OpenFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) base::ThrowIOError("无法打开文件" + base::QuotedPath(path), errno);
  struct stat st {};
  // Opening a folder for reading succeeds on POSIX systems, so it has to be caught here. If fstat
  // fails, st is still all zeros, counts as neither folder nor regular file, and the descriptor is
  // read to its end below.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw Exception(base::QuotedPath(path) + "是一个文件夹，不是文件", ErrorKind::IO);
  }
  OpenedFile out;
  if (S_ISREG(st.st_mode)) {
    // fd stays open on this path because the source reads through it later.
    out.source = std::make_shared<base::FileByteSource>(fd, path);
    return out;
  }
  if (const int err = base::ReadToEnd(fd, out.bytes)) {
    ::close(fd);
    base::ThrowIOError("读取文件" + base::QuotedPath(path) + "时出错", err);
  }
  ::close(fd);
  return out;
}

}  // namespace

Field::Field(Table* table, size_t index, ColumnInfo info)
    : table_(table), index_(index), info_(std::move(info)) {}

bool Field::IsNull() const { return !table_->CurrentValue(index_).has_value(); }

std::string Field::AsString() const {
  const Value& v = table_->CurrentValue(index_);
  // Null and an empty value both give ""; IsNull tells them apart.
  if (!v) return {};
  if (IsRawBytesType(info_.type)) return *v;
  // Text as 8-bit GB18030; a stored text that is not valid UTF-8 keeps its
  // bytes rather than losing them.
  if (auto ansi = base::TryUtf8ToAnsi(*v)) return std::move(*ansi);
  return *v;
}

std::string Field::DisplayText() const {
  const Value& v = table_->CurrentValue(index_);
  if (!v) return {};
  return base::SanitizeUtf8(*v);
}

void Field::RequireLargeObject() const {
  if (!IsLargeObject()) {
    throw Exception("Invalid class typecast", ErrorKind::InvalidCast,
                    "字段“" + info_.name + "”不是大对象字段");
  }
}

std::int64_t Field::BlobSize() const {
  RequireLargeObject();
  if (IsRawBytesType(info_.type)) {
    // Asks for the length alone first, so that a large value need not be fetched; without an
    // answer the value itself is measured.
    if (auto n = table_->CurrentValueSize(index_)) return *n;
    const Value& v = table_->CurrentValue(index_);
    return v ? static_cast<std::int64_t>(v->size()) : 0;
  }
  // The stored length would not do for text: "中文" is 6 bytes in UTF-8 but 4 in GB18030, and the
  // size has to match what SaveToFile writes.
  return static_cast<std::int64_t>(AsString().size());
}

void Field::SaveToFile(const std::string& path) const {
  RequireLargeObject();
  if (IsRawBytesType(info_.type)) {
    const Value& v = table_->CurrentValue(index_);
    WriteWholeFile(path, v ? std::string_view(*v) : std::string_view());
    return;
  }
  WriteWholeFile(path, AsString());
}

std::string Utf8FileAdvice() {
  return "文件看来是 UTF-8 文本：请先把它转换为 GB18030，例如 iconv -f UTF-8 -t GB18030";
}

std::string Field::AsFileContent(base::TextEncoding encoding) const {
  if (IsRawBytesType(info_.type) || encoding == base::TextEncoding::Gb18030) return AsString();
  const Value& v = table_->CurrentValue(index_);
  return v ? *v : std::string();
}

bool Field::LoadFromFile(const std::string& path, base::TextEncoding encoding,
                         const std::function<bool()>& looksLikeUtf8) {
  RequireLargeObject();
  // Comes before the open, so that a table not in edit or insert mode is refused without touching
  // the file or waiting on a pipe.
  table_->RequireEditing();
  OpenedFile file = OpenFile(path);
  if (file.source) return LoadFromSource(std::move(file.source), path, encoding, looksLikeUtf8);
  if (IsRawBytesType(info_.type)) {
    table_->SetPendingValue(index_, std::move(file.bytes));
    return true;
  }
  return LoadText(std::move(file.bytes), path, encoding, looksLikeUtf8);
}

bool Field::LoadFromSource(std::shared_ptr<const base::ByteSource> source, const std::string& name,
                           base::TextEncoding encoding, const std::function<bool()>& looksLikeUtf8) {
  // Checked here too because this is also an entry of its own, without LoadFromFile before it.
  RequireLargeObject();
  table_->RequireEditing();
  if (IsRawBytesType(info_.type)) {
    table_->SetPendingValue(index_, PendingValue(std::move(source)));
    return true;
  }
  return LoadText(base::ReadAllBytes(*source), name, encoding, looksLikeUtf8);
}

// Relies on its callers for the large-object and editing checks. The refusals and the false return
// come before SetPendingValue, so they leave an earlier pending value as it was.
bool Field::LoadText(std::string bytes, const std::string& path, base::TextEncoding encoding,
                     const std::function<bool()>& looksLikeUtf8) {
  const std::string refused = "文件" + base::QuotedPath(path) + "的内容不是有效的 ";
  const std::string into = " 文本，不能存入文本字段“" + info_.name + "”";
  if (encoding == base::TextEncoding::Utf8) {
    if (!base::IsValidUtf8(bytes)) throw Exception(refused + "UTF-8" + into, ErrorKind::InvalidArgument);
    table_->SetPendingValue(index_, std::move(bytes));
    return true;
  }
  auto text = base::TryAnsiToUtf8(bytes);
  // Bytes can be valid in both encodings: "文字" in UTF-8 is six bytes that also read as three
  // two-byte GB18030 characters. A successful conversion therefore does not show that the file was
  // GB18030.
  const bool utf8 = base::IsNonAsciiUtf8(bytes);
  if (!text) {
    throw Exception(refused + "GB18030" + into + (utf8 ? "；" + Utf8FileAdvice() : std::string()),
                    ErrorKind::InvalidArgument);
  }
  // An answer of true means store the GB18030 reading anyway. Without a callback it is stored
  // unasked.
  if (utf8 && looksLikeUtf8 && !looksLikeUtf8()) return false;
  table_->SetPendingValue(index_, std::move(*text));
  return true;
}

// Has no large-object check, so short columns can be set too. Empty bytes make an empty value, not
// a null; that takes SetNull.
void Field::SetAsString(const std::string& bytes) {
  if (IsRawBytesType(info_.type)) {
    table_->SetPendingValue(index_, bytes);
    return;
  }
  auto text = base::TryAnsiToUtf8(bytes);
  if (!text) {
    throw Exception("文本不是有效的 GB18030 编码，不能存入字段“" + info_.name + "”",
                    ErrorKind::InvalidArgument);
  }
  table_->SetPendingValue(index_, std::move(*text));
}

void Field::SetNull() { table_->SetPendingValue(index_, std::nullopt); }

}  // namespace data

#include "app/RecordDisplay.h"

#include <QImage>
#include <QWidget>

#include "base/Exception.h"
#include "base/FileIo.h"
#include "base/TextCodec.h"
#include "data/Field.h"
#include "data/FieldType.h"
#include "data/Table.h"
#include "inspect/ContentFormat.h"
#include "inspect/HexDumpView.h"
#include "platform/MessageBox.h"
#include "platform/PictureLoader.h"

namespace app {
namespace {

// Writes the scratch picture file in place (base/FileIo.h). It lies in the
// operator's private directory, so only a name planted there before could be
// a link: the link is removed, never followed. The file is rewritten and then
// cut to its new length rather than truncated first, which spares the file
// system a forced flush per record on a walk through many pictures.
void WriteScratchFile(const std::string& path, std::string_view bytes) {
  const std::string shown = base::QuotedPath(path);
  base::ReplaceOptions options;
  options.inPlace = true;
  options.newMode = 0600;
  const base::ReplaceFailure failure = base::ReplaceFileWhole(path, options, bytes);
  switch (failure.step) {
    case base::ReplaceFailure::Step::None:
      return;
    case base::ReplaceFailure::Step::Refused:
      throw base::Exception("无法创建文件" + shown + "：这个名字已被别的东西占用，不是普通文件",
                            base::ErrorKind::IO);
    case base::ReplaceFailure::Step::Create:
      base::ThrowIOError("无法创建文件" + shown, failure.error);
    default:
      base::ThrowIOError("写入文件" + shown + "时出错", failure.error);
  }
}

}  // namespace

RecordDisplay::RecordDisplay(Parts parts) : parts_(std::move(parts)) {
  listenerId_ = parts_.table->AddListener([this](data::Table::Change, size_t) {
    // Every change the table announces may release its copy of the current
    // record's value (a record change, a close, a stored record): stop
    // looking at it before anything can paint.
    LetGoOfTableValue();
  });
}

RecordDisplay::~RecordDisplay() { parts_.table->RemoveListener(listenerId_); }

void RecordDisplay::LetGoOfTableValue() {
  if (!borrowed_) return;
  borrowed_ = false;
  parts_.memoHex->Clear();
}

void RecordDisplay::KeepShownContent() {
  if (!borrowed_) return;
  auto copy = std::make_shared<const std::string>(parts_.memoHex->Bytes());
  parts_.memoHex->Rebind(copy, *copy);
  borrowed_ = false;
}

RecordDisplay::Content RecordDisplay::ReadContent(data::Field& field) const {
  Content content;
  if (field.IsLargeObject() && data::IsRawBytesType(field.DataType())) {
    // The table holds the current record's value; a large one is shown
    // from there rather than copied once more.
    const data::Value& value = parts_.table->CurrentValue(field.Index());
    if (value) content.bytes = *value;
    content.size = static_cast<std::uint64_t>(field.BlobSize());
    if (content.bytes.size() <= parts_.copyLimit) {
      auto copy = std::make_shared<const std::string>(content.bytes);
      content.bytes = *copy;
      content.owner = std::move(copy);
    }
    return content;
  }
  auto text = std::make_shared<const std::string>(field.AsString());
  content.bytes = *text;
  content.size = field.IsLargeObject() ? static_cast<std::uint64_t>(field.BlobSize())
                                       : text->size();
  content.owner = std::move(text);
  return content;
}

void RecordDisplay::AfterScroll() {
  if (parts_.binaryFieldName->empty()) {
    parts_.messageBox("没有指定要显示的二进制字段！", "提示", platform::MB_ICONERROR);
    return;
  }
  data::Field& field = parts_.table->FieldByName(*parts_.binaryFieldName);
  Content content = ReadContent(field);
  const inspect::ContentFormat format = inspect::DetectContentFormat(content.bytes);
  const std::string name(inspect::FormatNames[format]);

  parts_.setStatusText(1, QStringLiteral("数据类型：%1文件").arg(QString::fromStdString(name)));
  parts_.setStatusText(0, QStringLiteral("数据大小：%1字节").arg(content.size));

  // Only a large object can be written to the scratch file; any other field
  // is shown as the dump of its text.
  if (inspect::TakesPicturePath(format) && field.IsLargeObject()) {
    ShowPicture(content, name);
  } else {
    ShowDump(std::move(content));
  }
}

void RecordDisplay::ShowPicture(const Content& content, const std::string& format) {
  const std::string& tempDir = *parts_.tempDir;
  const std::string fileName = "tempbefore." + format;
  if (tempDir.empty()) {
    throw base::Exception("没有可用的私有临时文件夹，无法把" + format + "图片写入临时文件“" +
                              fileName + "”来显示它",
                          base::ErrorKind::IO);
  }
  *parts_.pictureFileName = tempDir + "/" + fileName;
  WriteScratchFile(*parts_.pictureFileName, content.bytes.substr(0, content.size));

  QWidget* image = parts_.image;
  try {
    if (QWidget* panel = image->parentWidget()) image->setGeometry(panel->contentsRect());
    image->setVisible(true);
    parts_.memoHex->hide();
    // The loader throws before anything changes, so a rejected file leaves
    // the previous picture shown.
    const QImage picture = platform::LoadPicture(*parts_.pictureFileName);
    parts_.setPicture(picture);
    image->show();
  } catch (const base::Exception& e) {
    parts_.showException(e);
  }
}

void RecordDisplay::ShowDump(Content content) {
  inspect::HexDumpView* memo = parts_.memoHex;
  parts_.image->hide();
  memo->setVisible(true);
  memo->Clear();
  borrowed_ = false;
  try {
    // The content read above is the one shown: it was read whole already,
    // so reading it again could only cost a second copy.
    borrowed_ = content.owner == nullptr;
    try {
      memo->SetDump(content.owner, content.bytes, content.size);
    } catch (...) {
      // The lines before the first missing byte stay shown.
      memo->SetSelStart(memo->TextLength());
      throw;
    }
    memo->SetSelStart(memo->TextLength());
  } catch (const base::Exception& e) {
    parts_.showException(e);
  }
}

}  // namespace app

// RecordDisplay: what the main window does whenever a record of the browsed
// table becomes current (ADOTable1AfterScroll).
//
// AfterScroll, in this order:
//  1. no field chosen (BinaryFieldName empty): the message box
//     "没有指定要显示的二进制字段！" / "提示" / MB_ICONERROR, nothing else;
//  2. the field's look-up (the data layer's not-found error is thrown);
//  3. the format of the content's first five bytes;
//  4./5. status panel 1 "数据类型：<format>文件", panel 0 "数据大小：<bytes>字节",
//     written before the view changes, so they describe the new record even
//     when showing it fails;
//  6. BMP, JPEG, both GIF variants and PCX: the picture path. PictureFileName
//     becomes TempDir + "/tempbefore." + format; the content is written to
//     that file (thrown on failure; a link planted under that name is
//     removed, never followed); then, guarded, Image is shown in place
//     of MemoHex and the file is loaded into it by its extension. A load
//     error goes to ShowException and Image keeps its previous picture (PCX
//     always ends here: no decoder has that extension);
//  7. every other format: the dump path. Image is hidden, MemoHex shown and
//     cleared; then, guarded, MemoHex shows the dump of the content with the
//     caret at the end of its text. A content shorter than its size is
//     reported once, with the whole lines before the first missing byte
//     shown.
// A field that is not a large object (the field choice can open the table on
// one before it clears the name) is shown as the dump of its 8-bit text, so
// nothing fails.
//
// Errors outside the two guarded blocks are thrown to the caller (the table
// call that moved the record), which hands them to the standard error box.
// An empty TempDir makes the picture path fail with a clear error before
// anything is written or PictureFileName changes: without the private
// directory a picture would be written into the file system's root.
//
// Memory: a binary content larger than Parts::copyLimit is not copied;
// MemoHex shows the table's own copy of the current record's value, so a
// 256 MiB content costs 256 MiB once. The table releases that copy when its
// current record changes, when it closes and when a record is stored; this
// class watches the table for exactly those events and lets go of the
// borrowed bytes first (such a dump then shows nothing until the next
// display, which follows at once for a record change; a hidden dump is
// refilled before it is shown again). Before a command stores a record while
// the dump must keep showing the old content (the replace), it calls
// KeepShownContent, which gives the dump its own copy. Contents up to the
// limit are copied, so the dump keeps its lines whatever the table does.
//
// The display borrows every part it is given; they must outlive it. GUI
// thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QImage;
class QWidget;

namespace base {
class Exception;
}  // namespace base

namespace data {
class Field;
class Table;
}  // namespace data

namespace inspect {
class HexDumpView;
}  // namespace inspect

namespace app {

class RecordDisplay {
 public:
  struct Parts {
    data::Table* table = nullptr;                    // ADOTable1
    const std::string* binaryFieldName = nullptr;    // BinaryFieldName
    const std::string* tempDir = nullptr;            // TempDir (ends with '/' or is empty)
    std::string* pictureFileName = nullptr;          // PictureFileName
    std::function<void(int panel, const QString& text)> setStatusText;
    QWidget* image = nullptr;                        // Image
    std::function<void(const QImage& picture)> setPicture;  // Image's picture
    inspect::HexDumpView* memoHex = nullptr;         // MemoHex
    // The application object's message box and standard error box.
    std::function<void(const std::string& text, const std::string& caption, unsigned flags)>
        messageBox;
    std::function<void(const base::Exception& error)> showException;
    // Binary contents above this size are shown from the table's copy.
    std::uint64_t copyLimit = std::uint64_t{16} << 20;
  };

  explicit RecordDisplay(Parts parts);
  ~RecordDisplay();
  RecordDisplay(const RecordDisplay&) = delete;
  RecordDisplay& operator=(const RecordDisplay&) = delete;

  // ADOTable1AfterScroll.
  void AfterScroll();

  // Gives the dump its own copy of the bytes it shows, so that it keeps
  // showing them after the table stores the current record.
  void KeepShownContent();

  // Whether the dump shows the table's copy of the value (for tests).
  bool DumpBorrowsTableValue() const { return borrowed_; }

 private:
  struct Content {
    std::shared_ptr<const void> owner;  // null: the table's own copy
    std::string_view bytes;
    std::uint64_t size = 0;
  };
  Content ReadContent(data::Field& field) const;
  void ShowPicture(const Content& content, const std::string& format);
  void ShowDump(Content content);
  void LetGoOfTableValue();

  Parts parts_;
  int listenerId_ = 0;
  bool borrowed_ = false;
};

}  // namespace app

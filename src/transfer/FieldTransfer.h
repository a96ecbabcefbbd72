// The two commands that move the chosen field's content of the current
// record to or from a file: export ("导出当前记录") and replace ("替换").
// The window shows the file dialogs; these functions do the rest, in the
// window's order, and guard nothing: every error is thrown to the caller
// (the standard error box).
//
// ExportFieldToFile: looks up `fieldName` in `table`, detects the format of
// its content at the current record and writes the whole content to
// `chosenName` + "." + the format name (the extension is appended whatever
// the name ends with); a null or empty value, or an open table without
// records, gives an empty file. The file is written under a temporary name
// in the target folder and renamed into place once complete, so a failure
// (unknown field, a field that is not a large object, a write error) leaves
// no file behind and an existing file of that name as it was; a name that
// is a symbolic link is replaced, never followed. Nothing else changes: the
// current record does not move. Returns the path written.
//
// ReplaceFieldFromFile: Edit, look up the field, LoadFromFile, Post. The
// field's new content is the file's exact bytes, whatever they are; a text
// field reads them as text in `encoding`, and `looksLikeUtf8` is asked
// before a GB18030 reading stores a file that is valid UTF-8 beyond ASCII
// (data::Field::LoadFromFile): when it answers false nothing is stored, the
// record is left in edit mode with nothing pending (abandoned when next
// left) and the result is false. The
// stored value changes only when Post succeeds (the data layer's writes are
// atomic). On a failure after Edit the record stays in edit mode: with
// nothing pending (unknown field, not a large object, unreadable file) it is
// abandoned when next left; with the new value pending (the database refused
// the update) it is posted again when next left. On an open table without
// records Edit starts an insertion and Post stores a new record.
//
// Errors are the data layer's base::Exception ("ADOTable1: Field 'x' not
// found", "Invalid class typecast", the closed-dataset error, the provider's
// refusal) and file errors naming the path. Single-threaded, as the table.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/ByteSource.h"
#include "base/TextCodec.h"

namespace data {
class Table;
}  // namespace data

namespace transfer {

std::string ExportFieldToFile(data::Table& table, const std::string& fieldName,
                              const std::string& chosenName);

bool ReplaceFieldFromFile(data::Table& table, const std::string& fieldName, const std::string& path,
                          base::TextEncoding encoding = base::TextEncoding::Gb18030,
                          const std::function<bool()>& looksLikeUtf8 = {});

// The same from a source already open (the spooled standard input), `name`
// naming it in messages (data::Field::LoadFromSource).
bool ReplaceFieldFromSource(data::Table& table, const std::string& fieldName,
                            std::shared_ptr<const base::ByteSource> source, const std::string& name,
                            base::TextEncoding encoding = base::TextEncoding::Gb18030,
                            const std::function<bool()>& looksLikeUtf8 = {});

}  // namespace transfer

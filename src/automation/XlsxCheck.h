// A check of a just-written .xlsx file: every XML part of the zip is whole.
//
// libxlsxwriter writes each part to a scratch file first and does not notice
// when those writes fail (a full disk, a file-size limit): the zip is then
// consistent but a part is cut short, and Excel would have to repair the
// workbook or lose rows. So after the library has finished, every part is
// inflated once (read and inflated 256 KiB at a time, whatever the file's
// size) and must end with the closing tag of its root element, at the
// length the zip directory gives.
//
// Throws base::Exception(IO) naming `pathForErrors` when the file cannot be
// read, is not a zip as written by the library, or a part is incomplete.
// Zip64 files (past 4 GB) are not checked. Pure apart from reading the file;
// thread-safe.
#pragma once

#include <string>

namespace automation {

void CheckXlsxComplete(const std::string& path, const std::string& pathForErrors);

}  // namespace automation

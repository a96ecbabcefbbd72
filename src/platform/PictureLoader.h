// Loading a picture file by its extension, as the picture controls do.
//
// The decoder is chosen by the file name's extension alone, compared without
// regard to case, among exactly: bmp, ico, jpeg, jpg and gif (decoded by
// Qt), emf and wmf (known, but no decoder exists here: a clear error). The
// content never picks the decoder: a PNG named x.bmp is rejected by the BMP
// decoder.
//
// Errors, all base::Exception, checked in this order:
//  - an extension outside the list (or none): kind Unsupported, the message
//    "Unknown picture file extension (.%s)" with the extension as written
//    ("PCX" stays "PCX"; no extension gives "(.)");
//  - the file cannot be opened: kind IO, a message naming the path;
//  - emf or wmf: kind Unsupported;
//  - the decoder rejects the data: kind Corrupt, naming the path and the
//    decoder's reason.
// The loader returns a new image and touches nothing else, so a caller that
// keeps its old picture on a throw keeps it shown.
//
// Paths are UTF-8. Reentrant; uses only QtGui (no widgets, no display).
#pragma once

#include <QImage>

#include <string>

namespace platform {

// The extension the loader decides by: the text after the last '.' of the
// file name (the part after the last '/'), "" when there is none.
std::string PictureExtension(const std::string& path);

QImage LoadPicture(const std::string& path);

}  // namespace platform

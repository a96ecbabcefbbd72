// The sample contents: one field value per content format the viewer tells
// apart, and the SQLite database that holds them.
//
// The same list fills the sample database that the run script offers and
// the fixtures of the display, export and replace tests, so what a newcomer
// sees and what the tests check are the same bytes. BMP, JPEG, PNG and ICO
// pictures are written by Qt's own encoders; the other formats are byte
// strings made here (a GIF decoder accepts both GIF samples; the TGA, TIFF,
// PCX, RIFF and other samples only need their first bytes to be right).
// Every value is the same on every run.
//
// WriteSampleDatabase creates (or replaces) a SQLite file with the table
// `picfiles` (id INTEGER PRIMARY KEY, name TEXT, picture BLOB), one row per
// sample in list order, ids from 1. It writes a new file beside the target
// and renames it into place, so a failure leaves an existing file as it
// was; it throws base::Exception (kind IO) naming the path.
//
// Uses Qt's image encoders (QtGui; no application object or display needed).
// Single-threaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace samples {

struct PictureSample {
  std::string name;                  // the text column: which format this row shows
  std::optional<std::string> bytes;  // the picture column; nullopt is a database null
  int format;                        // the format index the detector gives it
  bool decodes;                      // whether the picture path shows it (false: an error)
};

std::vector<PictureSample> PictureSamples();

// The sample of this name. Throws std::out_of_range when there is none.
const PictureSample& SampleNamed(const std::vector<PictureSample>& samples, const std::string& name);

// Qt-encoded pictures of a fixed pattern, `width` x `height` pixels.
std::string EncodePicture(const char* qtFormat, int width, int height);

void WriteSampleDatabase(const std::string& path);

}  // namespace samples

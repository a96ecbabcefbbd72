/*
 * Builds a list of field values as in-memory byte strings and stores them as rows of a SQLite
 * table. Some values come from Qt's encoders and others from small helpers that join literal
 * bytes, a filler pattern or both. WriteSampleDatabase asks PictureSamples for the whole list
 * first, so an encoder failure throws before the disk is touched. From there one helper turns
 * SQLite result codes into exceptions, and a single catch block does the cleanup.
 */
#include "tools/sample/PictureSamples.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "base/Exception.h"

namespace samples {
namespace {

// Taking unsigned char lets values such as 0xFF stand in a braced list without a narrowing error,
// and building from iterators keeps zero bytes.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A padded tail so that a sample looks like a file of its kind and not just
// its signature.
std::string WithTail(std::string head, size_t size) {
  // The filler depends only on the position: after a two-byte head the first added byte is 2 * 7 +
  // 3 = 17. A head already at or over `size` is returned unchanged.
  for (size_t i = head.size(); i < size; ++i) head.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
  return head;
}

// One-pixel GIF pictures, the 87a variant without extensions and the 89a
// variant with a graphic control block; Qt's GIF decoder reads both.
std::string Gif87a() {
  return Bytes({'G', 'I', 'F', '8', '7', 'a', 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
}

std::string Gif89a() {
  return Bytes({'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x21, 0xF9, 0x04, 0x00, 0x00, 0x00,
                0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
}

// The header of a 2 x 2 PCX picture (version 5, 8 bits, one plane).
std::string Pcx() {
  std::string h = Bytes({0x0A, 0x05, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00});
  // Growing from 12 to 128 zero-filled bytes makes offsets 65 and 66 valid to write; the four
  // bytes appended last bring the total to 132.
  h.resize(128, '\0');
  h[65] = 0x01;  // planes
  h[66] = 0x02;  // bytes per line
  h += Bytes({0x11, 0x22, 0x33, 0x44});
  return h;
}

// Call it straight after the SQLite call it judges, because sqlite3_errmsg describes the handle's
// most recent call. With a null handle the text comes from the code alone.
void Check(int rc, sqlite3* db, const std::string& path) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw base::Exception("无法写入示例数据库“" + path + "”：" + why, base::ErrorKind::IO);
}

}  // namespace

std::string EncodePicture(const char* qtFormat, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red grows with x and green with y: at width 96, x = 47 gives 47 * 255 / 95 = 126. The max
      // avoids dividing by zero for a one-pixel side. Blue alternates like a chessboard, 200 where
      // x + y is odd and 40 elsewhere.
      image.setPixelColor(x, y, QColor((x * 255) / std::max(1, width - 1),
                                       (y * 255) / std::max(1, height - 1), (x ^ y) & 1 ? 200 : 40));
    }
  }
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, qtFormat)) {
    throw base::Exception(std::string("无法生成示例图片（") + qtFormat + "）",
                          base::ErrorKind::Unsupported);
  }
  return data.toStdString();
}

std::vector<PictureSample> PictureSamples() {
  std::string mebibyte = WithTail("MZ", 1 << 20);
  // Position decides the database id, so a row inserted in the middle shifts the ids after it.
  // Format numbers may repeat: "JPEG damaged" shares 1 with the real JPEG and differs in
  // `decodes`.
  return {
      {"BMP", EncodePicture("BMP", 96, 64), 0, true},
      {"JPEG", EncodePicture("JPEG", 128, 80), 1, true},
      {"GIF87a", Gif87a(), 2, true},
      {"GIF89a", Gif89a(), 3, true},
      {"PCX", Pcx(), 7, false},
      {"PNG", EncodePicture("PNG", 8, 8), 4, false},
      {"TGA 02 00", WithTail(Bytes({0x02, 0x00, 0x0A}), 44), 5, false},
      {"TGA 10 00", WithTail(Bytes({0x10, 0x00, 0x02}), 44), 6, false},
      {"TIFF II", WithTail(Bytes({'I', 'I', 0x2A, 0x00}), 40), 8, false},
      {"TIFF MM", WithTail(Bytes({'M', 'M', 0x00, 0x2A}), 40), 8, false},
      {"ICO", WithTail(Bytes({0x01, 0x01, 0x00, 0x00}), 30), 9, false},
      {"CUR", WithTail(Bytes({0x02, 0x01, 0x00, 0x00}), 30), 10, false},
      {"RIFF WAVE", WithTail("RIFF\x24\x00\x00\x00WAVEfmt ", 44), 12, false},
      {"RIFI", WithTail("RIFI", 20), 15, false},
      {"Other", Bytes({0x4D, 0x5A, 0x90, 0x00}), 13, false},
      {"empty", std::string(), 13, false},
      {"null", std::nullopt, 13, false},
      {"1 MiB", std::move(mebibyte), 13, false},
      {"JPEG damaged", WithTail(Bytes({0xFF, 0xD8}) + "this is no JPEG at all", 64), 1, false},
  };
}

// The result refers into `samples`, so the vector must outlive it. The match is exact and the
// first one wins.
const PictureSample& SampleNamed(const std::vector<PictureSample>& samples,
                                 const std::string& name) {
  for (const PictureSample& s : samples) {
    if (s.name == name) return s;
  }
  throw std::out_of_range("no sample named " + name);
}

void WriteSampleDatabase(const std::string& path) {
  const std::vector<PictureSample> rows = PictureSamples();
  // The process id keeps concurrent runs apart, for example "a.sqlite.new-42". Staying in the
  // target's directory keeps the later rename within one file system.
  const std::string scratch = path + ".new-" + std::to_string(::getpid());
  ::unlink(scratch.c_str());
  sqlite3* db = nullptr;
  try {
    Check(sqlite3_open_v2(scratch.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          db, path);
    Check(sqlite3_exec(db,
                       "CREATE TABLE picfiles (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                       "picture BLOB); BEGIN;",
                       nullptr, nullptr, nullptr),
          db, path);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO picfiles (id, name, picture) VALUES (?, ?, ?)", -1,
                             &insert, nullptr),
          db, path);
    int id = 1;
    for (const PictureSample& row : rows) {
      // A statement that has been stepped must be reset before it accepts new bindings; on the
      // first pass this does nothing.
      sqlite3_reset(insert);
      sqlite3_bind_int(insert, 1, id++);
      sqlite3_bind_text(insert, 2, row.name.c_str(), -1, SQLITE_TRANSIENT);
      if (!row.bytes) {
        sqlite3_bind_null(insert, 3);
      } else if (row.bytes->empty()) {
        sqlite3_bind_zeroblob(insert, 3, 0);  // an empty blob, not a null
      } else {
        // The explicit length preserves zero bytes inside the picture.
        sqlite3_bind_blob64(insert, 3, row.bytes->data(), row.bytes->size(), SQLITE_TRANSIENT);
      }
      const int rc = sqlite3_step(insert);
      if (rc != SQLITE_DONE) {
        // Finalize before throwing, since sqlite3_close refuses to close a connection with an open
        // statement.
        sqlite3_finalize(insert);
        Check(rc, db, path);
      }
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, path);
    Check(sqlite3_close(db), nullptr, path);
    // Marks the handle as closed, so a failed rename does not make the catch block close it twice.
    db = nullptr;
    if (::rename(scratch.c_str(), path.c_str()) != 0) {
      base::ThrowIOError("无法写入示例数据库“" + path + "”", errno);
    }
  } catch (...) {
    if (db) sqlite3_close(db);
    ::unlink(scratch.c_str());
    throw;
  }
}

}  // namespace samples

// Walking a table of small BMP pictures with Next, as the navigation command
// does, with the record display on (every record: status texts, scratch
// file, picture decoded and shown) and switched off (no after-scroll
// handler). Prints records per second for each, best of RUNS walks.
//   display_walk [ROWS] [RUNS]        (default 10,000 rows, 3 runs)
// Makes its own SQLite database in a scratch folder. Runs under the
// offscreen platform.
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/RecordDisplay.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/Table.h"
#include "inspect/HexDumpView.h"
#include "tools/sample/PictureSamples.h"

namespace {

using app::RecordDisplay;

using Clock = std::chrono::steady_clock;

void MakeDatabase(const std::string& path, int rows) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE pics (id INTEGER PRIMARY KEY, picture BLOB); BEGIN;", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO pics (picture) VALUES (?)", -1, &st, nullptr);
  for (int i = 0; i < rows; ++i) {
    // 32 x 24 pictures of a few sizes, so that not every record is the same.
    const std::string bmp = samples::EncodePicture("BMP", 32 + i % 5, 24);
    sqlite3_reset(st);
    sqlite3_bind_blob(st, 1, bmp.data(), static_cast<int>(bmp.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::stoi(argv[1]) : 10000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 3;

  QTemporaryDir dir;
  const std::string path = dir.filePath("pics.sqlite").toStdString();
  MakeDatabase(path, rows);
  const std::string temp = dir.filePath("private").toStdString() + "/";
  QDir().mkpath(QString::fromStdString(temp));

  data::Connection connection;
  connection.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path);
  data::Table table(&connection);
  table.SetTableName("pics");

  QWidget panel;
  panel.resize(600, 520);
  auto* image = new QLabel(&panel);
  auto* memo = new inspect::HexDumpView(&panel);
  panel.show();
  QApplication::processEvents();

  std::string binaryFieldName = "picture", pictureFileName;
  long errors = 0;
  RecordDisplay::Parts parts;
  parts.table = &table;
  parts.binaryFieldName = &binaryFieldName;
  parts.tempDir = &temp;
  parts.pictureFileName = &pictureFileName;
  parts.setStatusText = [](int, const QString&) {};
  parts.image = image;
  parts.setPicture = [image](const QImage& picture) { image->setPixmap(QPixmap::fromImage(picture)); };
  parts.memoHex = memo;
  parts.messageBox = [&](const std::string&, const std::string&, unsigned) { ++errors; };
  parts.showException = [&](const base::Exception&) { ++errors; };
  RecordDisplay display(std::move(parts));

  auto walk = [&](bool withDisplay) {
    table.SetAfterScroll(withDisplay ? std::function<void()>([&] { display.AfterScroll(); })
                                     : std::function<void()>());
    table.Close();
    table.Open();
    long visited = 1;
    const auto t0 = Clock::now();
    for (table.Next(); !table.Eof(); table.Next()) ++visited;
    const auto t1 = Clock::now();
    return visited / std::chrono::duration<double>(t1 - t0).count();
  };

  double off = 0, on = 0;
  walk(false);
  for (int i = 0; i < runs; ++i) {
    off = std::max(off, walk(false));
    on = std::max(on, walk(true));
  }
  std::printf("%d records of %zu-byte BMP pictures, best of %d walks\n", rows,
              samples::EncodePicture("BMP", 32, 24).size(), runs);
  std::printf("display off: %.0f records/s\n", off);
  std::printf("display on:  %.0f records/s (%.1f us per record more)\n", on,
              (1 / on - 1 / off) * 1e6);
  if (errors) std::printf("errors shown: %ld\n", errors);
  return errors ? 1 : 0;
}

// The record display's dump path on a large content: the time from the
// record change to the dump view ready (painted), against the time to read
// the same content from the database through the data-access layer, in the
// same run; and the peak memory of each, above what the process held before.
//   display_dump [SIZE_MIB] [RUNS]        (default 256 MiB, 3 runs)
// Makes its own SQLite database (row 1: a few bytes, row 2: SIZE_MIB of
// random bytes) in a scratch folder and removes it at the end. Runs under
// the offscreen platform.
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/RecordDisplay.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/Field.h"
#include "data/Table.h"
#include "inspect/HexDumpView.h"

namespace {

using app::RecordDisplay;

using Clock = std::chrono::steady_clock;

long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
  }
  return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void MakeDatabase(const std::string& path, size_t size) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE big (id INTEGER PRIMARY KEY, data BLOB);"
               "INSERT INTO big VALUES (1, x'4D5A');",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO big VALUES (2, ?)", -1, &st, nullptr);
  sqlite3_bind_zeroblob64(st, 1, size);
  sqlite3_step(st);
  sqlite3_finalize(st);
  sqlite3_blob* blob = nullptr;
  sqlite3_blob_open(db, "main", "big", "data", 2, 1, &blob);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> chunk(1 << 17);
  for (size_t at = 0; at < size; at += chunk.size() * 8) {
    for (auto& v : chunk) v = random();
    std::memcpy(chunk.data(), at == 0 ? "MZ" : reinterpret_cast<const char*>(chunk.data()), 2);
    const size_t n = std::min(size - at, chunk.size() * 8);
    sqlite3_blob_write(blob, chunk.data(), static_cast<int>(n), static_cast<int>(at));
  }
  sqlite3_blob_close(blob);
  sqlite3_close(db);
}

struct Phase {
  double seconds;
  long peakKiB;  // above the resident size at the start
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
  const size_t size = mib << 20;

  QTemporaryDir dir;
  const std::string path = dir.filePath("big.sqlite").toStdString();
  MakeDatabase(path, size);
  const std::string temp = dir.filePath("private").toStdString() + "/";
  QDir().mkpath(QString::fromStdString(temp));

  data::Connection connection;
  connection.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path);
  data::Table table(&connection);
  table.SetTableName("big");
  table.Open();

  QWidget panel;
  panel.resize(600, 520);
  auto* image = new QLabel(&panel);
  auto* memo = new inspect::HexDumpView(&panel);
  memo->setGeometry(0, 0, 580, 520);
  panel.show();
  QApplication::processEvents();

  std::string binaryFieldName = "data", pictureFileName;
  RecordDisplay::Parts parts;
  parts.table = &table;
  parts.binaryFieldName = &binaryFieldName;
  parts.tempDir = &temp;
  parts.pictureFileName = &pictureFileName;
  parts.setStatusText = [](int, const QString&) {};
  parts.image = image;
  parts.setPicture = [image](const QImage& picture) { image->setPixmap(QPixmap::fromImage(picture)); };
  parts.memoHex = memo;
  parts.messageBox = [](const std::string& t, const std::string&, unsigned) {
    std::fprintf(stderr, "box: %s\n", t.c_str());
  };
  parts.showException = [](const base::Exception& e) {
    std::fprintf(stderr, "error: %s\n", e.Message().c_str());
  };
  RecordDisplay display(std::move(parts));

  std::uint64_t shownLines = 0, builtForScreen = 0;
  auto measure = [&](bool withDisplay) {
    table.SetAfterScroll(withDisplay ? std::function<void()>([&] { display.AfterScroll(); })
                                     : std::function<void()>());
    table.MoveTo(0);
    if (withDisplay) QApplication::processEvents();
    const long start = StatusKiB("VmRSS:");
    const std::uint64_t builtBefore = memo->LinesBuiltForPainting();
    ResetPeak();
    const auto t0 = Clock::now();
    table.MoveTo(1);
    if (withDisplay) {
      memo->viewport()->repaint();  // the view is ready: the first screen painted
    } else {
      (void)table.FieldByName("data").BlobSize();  // the whole value read
    }
    const auto t1 = Clock::now();
    const Phase phase{std::chrono::duration<double>(t1 - t0).count(),
                      StatusKiB("VmHWM:") - start};
    if (withDisplay) {
      shownLines = memo->LineCount();
      builtForScreen = memo->LinesBuiltForPainting() - builtBefore;
    }
    table.MoveTo(0);
    return phase;
  };

  std::vector<Phase> reads, displays;
  measure(false);  // the file into the page cache
  for (int i = 0; i < runs; ++i) {
    reads.push_back(measure(false));
    displays.push_back(measure(true));
  }
  auto best = [](std::vector<Phase> v) {
    return *std::min_element(v.begin(), v.end(),
                             [](const Phase& a, const Phase& b) { return a.seconds < b.seconds; });
  };
  auto maxPeak = [](const std::vector<Phase>& v) {
    long m = 0;
    for (const Phase& p : v) m = std::max(m, p.peakKiB);
    return m;
  };
  const Phase read = best(reads), shown = best(displays);
  const double contentKiB = static_cast<double>(size) / 1024;
  std::printf("content %zu MiB, best of %d\n", mib, runs);
  std::printf("read    %.3f s  peak +%ld KiB (%.2fx content)\n", read.seconds, maxPeak(reads),
              maxPeak(reads) / contentKiB);
  std::printf("display %.3f s  peak +%ld KiB (%.2fx content)\n", shown.seconds, maxPeak(displays),
              maxPeak(displays) / contentKiB);
  std::printf("display / read: %.2fx\n", shown.seconds / read.seconds);
  std::printf("dump lines %llu, lines built for the first screen %llu\n",
              static_cast<unsigned long long>(shownLines),
              static_cast<unsigned long long>(builtForScreen));
  return 0;
}

// Loading pictures by extension, over files written by the test.
#include "platform/PictureLoader.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <string>

#include "base/Exception.h"
#include "tools/sample/PictureSamples.h"

namespace {

// The stream is a temporary that closes at the end of its statement, so the bytes are on file
// before the path is used. Binary mode writes them unchanged.
std::string WriteFile(const QTemporaryDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row and fetches the columns by name.
class PictureLoaderTest : public QObject {
  Q_OBJECT

 private slots:
  // If this check fails, Qt Test runs none of the other slots, so they can rely on the folder.
  void initTestCase() { QVERIFY(dir_.isValid()); }
  void decodesByExtensionWhateverItsCase_data();
  void decodesByExtensionWhateverItsCase();
  void unknownExtensionIsNamedAsWritten_data();
  void unknownExtensionIsNamedAsWritten();
  void rejectsWhatTheChosenDecoderCannotRead_data();
  void rejectsWhatTheChosenDecoderCannotRead();
  void missingFileNamesThePath();
  void metafilesHaveNoDecoder();

 private:
  // Removes the folder and the written pictures when the test object is destroyed.
  QTemporaryDir dir_;
  std::vector<samples::PictureSample> samples_ = samples::PictureSamples();
};

// "sample" picks the bytes and "name" the extension they are stored under. The expected size shows
// that the picture was really decoded.
void PictureLoaderTest::decodesByExtensionWhateverItsCase_data() {
  QTest::addColumn<QString>("sample");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QSize>("size");
  QTest::newRow("BMP") << "BMP" << "a.BMP" << QSize(96, 64);
  QTest::newRow("bmp") << "BMP" << "b.bmp" << QSize(96, 64);
  QTest::newRow("JPEG") << "JPEG" << "c.JPEG" << QSize(128, 80);
  QTest::newRow("jpg") << "JPEG" << "d.jpg" << QSize(128, 80);
  QTest::newRow("JpG") << "JPEG" << "e.JpG" << QSize(128, 80);
  QTest::newRow("GIF87a") << "GIF87a" << "f.GIF" << QSize(1, 1);
  QTest::newRow("GIF89a") << "GIF89a" << "g.gif" << QSize(1, 1);
  // Only the part after the last dot counts, so "h.tar.bmp" is read as a BMP.
  QTest::newRow("two dots") << "BMP" << "h.tar.bmp" << QSize(96, 64);
}

void PictureLoaderTest::decodesByExtensionWhateverItsCase() {
  QFETCH(QString, sample);
  QFETCH(QString, name);
  QFETCH(QSize, size);
  // The bytes of a sample are optional; dereferencing them needs a sample that has some, as the
  // rows above must ensure.
  const std::string path =
      WriteFile(dir_, name.toStdString(), *samples::SampleNamed(samples_, sample.toStdString()).bytes);
  const QImage image = platform::LoadPicture(path);
  QCOMPARE(image.size(), size);
}

// The test creates none of these files, yet the error is about the extension: it is judged before
// the file is opened. The message repeats the extension in its own case, and a name without one
// shows a bare dot.
void PictureLoaderTest::unknownExtensionIsNamedAsWritten_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("message");
  QTest::newRow("PCX") << "/nowhere/tempbefore.PCX" << "Unknown picture file extension (.PCX)";
  QTest::newRow("empty name") << "" << "Unknown picture file extension (.)";
  QTest::newRow("no extension") << "/tmp/picture" << "Unknown picture file extension (.)";
  // The dot belongs to the folder, so "/tmp/a.b/picture" has no extension.
  QTest::newRow("dot in folder") << "/tmp/a.b/picture" << "Unknown picture file extension (.)";
  QTest::newRow("png") << "x.png" << "Unknown picture file extension (.png)";
  QTest::newRow("trailing dot") << "x." << "Unknown picture file extension (.)";
  QTest::newRow("last dot wins") << "x.bmp.Tga" << "Unknown picture file extension (.Tga)";
}

void PictureLoaderTest::unknownExtensionIsNamedAsWritten() {
  QFETCH(QString, path);
  QFETCH(QString, message);
  try {
    platform::LoadPicture(path.toStdString());
    // Reached only when LoadPicture returns, which would mean that the extension was accepted.
    QFAIL("no error");
  } catch (const base::Exception& e) {
    QCOMPARE(QString::fromStdString(e.Message()), message);
    QCOMPARE(e.Kind(), base::ErrorKind::Unsupported);
  }
}

// The extension alone chooses the decoder. Intact PNG data named .bmp is therefore refused as
// corrupt and not recognised by its content.
void PictureLoaderTest::rejectsWhatTheChosenDecoderCannotRead_data() {
  QTest::addColumn<QString>("sample");
  QTest::addColumn<QString>("name");
  QTest::newRow("damaged JPEG") << "JPEG damaged" << "bad.JPEG";
  QTest::newRow("PNG named bmp") << "PNG" << "png.bmp";
  QTest::newRow("JPEG named gif") << "JPEG" << "jpeg.GIF";
  QTest::newRow("empty BMP") << "empty" << "empty.BMP";
}

void PictureLoaderTest::rejectsWhatTheChosenDecoderCannotRead() {
  QFETCH(QString, sample);
  QFETCH(QString, name);
  const auto& s = samples::SampleNamed(samples_, sample.toStdString());
  // A sample without bytes becomes an empty file, so the decoder meets a file that exists but
  // holds nothing.
  const std::string path = WriteFile(dir_, name.toStdString(), s.bytes.value_or(""));
  try {
    platform::LoadPicture(path);
    QFAIL("no error");
  } catch (const base::Exception& e) {
    QCOMPARE(e.Kind(), base::ErrorKind::Corrupt);
    QVERIFY(QString::fromStdString(e.Message()).contains(QString::fromStdString(path)));
  }
}

void PictureLoaderTest::missingFileNamesThePath() {
  // The extension has to be a supported one; otherwise the call would fail with Unsupported before
  // it tried to open the file.
  const std::string path = dir_.filePath("gone.BMP").toStdString();
  try {
    platform::LoadPicture(path);
    QFAIL("no error");
  } catch (const base::Exception& e) {
    QCOMPARE(e.Kind(), base::ErrorKind::IO);
    QVERIFY(QString::fromStdString(e.Message()).startsWith(QStringLiteral("无法打开文件")));
    QVERIFY(QString::fromStdString(e.Message()).contains(QString::fromStdString(path)));
  }
}

// Metafiles share the Unsupported kind with unknown extensions, so the text must tell them apart:
// it speaks of a decoder.
void PictureLoaderTest::metafilesHaveNoDecoder() {
  for (const char* name : {"m.emf", "m.WMF"}) {
    // The length is given because the bytes contain zeros; built from the literal alone, the
    // string would end after the first byte.
    const std::string path = WriteFile(dir_, name, std::string("\x01\x00\x00\x00", 4));
    try {
      platform::LoadPicture(path);
      QFAIL("no error");
    } catch (const base::Exception& e) {
      QCOMPARE(e.Kind(), base::ErrorKind::Unsupported);
      QVERIFY(QString::fromStdString(e.Message()).contains(QStringLiteral("解码器")));
    }
  }
}

// Starts a QCoreApplication and no GUI application, so the test needs no display. The moc output
// is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(PictureLoaderTest)
#include "PictureLoaderTest.moc"

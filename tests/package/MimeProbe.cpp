// varnook_mime_probe FILE...: prints "FILE<TAB>type" for each file, the MIME
// type a desktop (through Qt's reading of the shared MIME database, which
// XDG_DATA_DIRS points at) gives it. For the package test.
#include <QCoreApplication>
#include <QMimeDatabase>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QMimeDatabase database;
  for (int i = 1; i < argc; ++i) {
    const QString type = database.mimeTypeForFile(QString::fromLocal8Bit(argv[i])).name();
    std::printf("%s\t%s\n", argv[i], type.toUtf8().constData());
  }
  return 0;
}

#include "app/Icons.h"

#include <QString>

static void InitAppResources() { Q_INIT_RESOURCE(app); }

namespace app {
namespace {

struct Picture {
  const char* themeName;
  const char* file;  // our drawing, under :/app/icons/
};

constexpr Picture kImageList[kImageListCount] = {
    {"go-first", "00-first"},
    {"go-previous", "01-prior"},
    {"go-next", "02-next"},
    {"go-last", "03-last"},
    {"view-refresh", "04-refresh"},
    {"x-office-spreadsheet", "05-spreadsheet"},
    {"application-exit", "06-exit"},
    {"edit-find", "07-search"},
    {"edit-find-replace", "08-replace"},
    {"document-save", "09-save"},
    {"document-open", "10-open"},
    {"network-server-database", "11-database"},
};

QIcon OurDrawing(const char* file) {
  // The @2x file is picked up by Qt on its own for high-density screens.
  return QIcon(QStringLiteral(":/app/icons/%1.png").arg(QLatin1String(file)));
}

}  // namespace

QIcon ProgramIcon() {
  InitAppResources();
  QIcon drawing;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    drawing.addFile(QStringLiteral(":/app/icons/varnook-%1.png").arg(size), QSize(size, size));
  }
  return QIcon::fromTheme(QStringLiteral("varnook"), drawing);
}

std::array<QIcon, kImageListCount> ImageList() {
  InitAppResources();
  // One set or the other, never a mix: a theme that lacks some of the
  // pictures would leave a toolbar of two styles.
  bool themeHasAll = true;
  for (const Picture& picture : kImageList) {
    themeHasAll = themeHasAll && QIcon::hasThemeIcon(QLatin1String(picture.themeName));
  }
  std::array<QIcon, kImageListCount> list;
  for (int i = 0; i < kImageListCount; ++i) {
    list[i] = themeHasAll ? QIcon::fromTheme(QLatin1String(kImageList[i].themeName))
                          : OurDrawing(kImageList[i].file);
  }
  return list;
}

}  // namespace app

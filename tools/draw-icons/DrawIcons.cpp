// Draws the program's own pictures: the twelve toolbar pictures, the
// program icon (also the About box picture) and the connection dialog's
// browse picture. They are the fallbacks for the desktop's icon theme and
// are committed as PNG files; run this again after changing a drawing:
//   cmake --build <build> --target varnook_draw_icons
//   <build>/tools/varnook_draw_icons src/app/icons src/db/icons
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&)>;

// Every drawing works on a 16 x 16 canvas and is scaled to the target size.
void Save(const QString& path, int size, const Drawing& draw) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it has to be cleared before anything is drawn.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // From here on all coordinates, pen widths and font sizes are in canvas units: at size 24 the
  // factor is 1.5, and a 0.8 pen comes out 1.2 pixels wide.
  p.scale(size / 16.0, size / 16.0);
  draw(p);
  // The painter has to let go of the image before it is saved.
  p.end();
  if (!image.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Writes the picture at 16 and 32 pixels. Qt picks the @2x file by its name on high-density
// screens, so the suffix must stay. The folder must exist already, as saving doesn't create it.
void SaveIcon(const QString& dir, const QString& name, const Drawing& draw) {
  Save(dir + "/" + name + ".png", 16, draw);
  Save(dir + "/" + name + "@2x.png", 32, draw);
}

const QColor kBlue(0x2f, 0x6f, 0xc0);
const QColor kBlueDark(0x1d, 0x4a, 0x85);
const QColor kGreen(0x2e, 0x8b, 0x3e);
const QColor kRed(0xc0, 0x39, 0x2b);
const QColor kOrange(0xe0, 0x8a, 0x1e);
const QColor kGrey(0x55, 0x5f, 0x6b);

// The width is in canvas units and grows with the picture: 0.8 is 0.8 pixels at size 16 and 1.6 at
// size 32.
QPen Outline(const QColor& c, double width = 0.8) {
  QPen pen(c, width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

// The order of the two x values sets the direction: a tip left of the base points left, a tip
// right of it points right. The triangle is centred on y = 8, the middle of the canvas.
void Triangle(QPainter& p, double tipX, double baseX) {
  QPainterPath path;
  path.moveTo(tipX, 8);
  path.lineTo(baseX, 2.5);
  path.lineTo(baseX, 13.5);
  path.closeSubpath();
  QLinearGradient g(0, 2, 0, 14);
  g.setColorAt(0, kBlue.lighter(135));
  g.setColorAt(1, kBlue);
  p.setPen(Outline(kBlueDark));
  p.setBrush(g);
  p.drawPath(path);
}

// Covers the same height as the triangle's base, 2.5 to 13.5, so the two line up when drawn side
// by side.
void Bar(QPainter& p, double x) {
  p.setPen(Outline(kBlueDark));
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(x, 2.5, 2.2, 11), 0.6, 0.6);
}

// `r` encloses the whole drum, caps included. The parts are painted from back to front: the side,
// the bands, then the lid, which hides the straight edge that closes the side at the top.
void Cylinder(QPainter& p, const QRectF& r, const QColor& body) {
  const double capH = r.height() * 0.28;
  QLinearGradient g(r.left(), 0, r.right(), 0);
  g.setColorAt(0, body.darker(115));
  g.setColorAt(0.45, body.lighter(140));
  g.setColorAt(1, body.darker(125));
  QPainterPath side;
  side.moveTo(r.left(), r.top() + capH / 2);
  side.lineTo(r.left(), r.bottom() - capH / 2);
  // Angles run counter-clockwise from the right, so half a turn from 180 starts at the left edge,
  // passes the bottom and ends at the right edge, where the next line goes up.
  side.arcTo(QRectF(r.left(), r.bottom() - capH, r.width(), capH), 180, 180);
  side.lineTo(r.right(), r.top() + capH / 2);
  side.closeSubpath();
  p.setPen(Outline(body.darker(180)));
  p.setBrush(g);
  p.drawPath(side);
  // Two bands, as the discs of a database drum.
  p.setBrush(Qt::NoBrush);
  // Fractions of the way from the lid to the bottom cap: 0 would fall on the lid and 1 on the
  // bottom edge.
  for (double f : {0.42, 0.7}) {
    const double y = r.top() + (r.height() - capH) * f;
    // drawArc counts in sixteenths of a degree, unlike arcTo above, hence the factor 16.
    p.drawArc(QRectF(r.left(), y, r.width(), capH), 180 * 16, 180 * 16);
  }
  p.setBrush(body.lighter(160));
  p.drawEllipse(QRectF(r.left(), r.top(), r.width(), capH));
}

void Sheet(QPainter& p, const QRectF& r) {
  p.setPen(Outline(QColor(0x70, 0x70, 0x70)));
  p.setBrush(Qt::white);
  p.drawRect(r);
}

// An open folder: the toolbar's open button and the connection dialog's
// browse button.
void OpenFolder(QPainter& p) {
  p.setPen(Outline(QColor(0x9a, 0x6b, 0x10)));
  p.setBrush(QColor(0xe8, 0xb8, 0x4a));
  p.drawRoundedRect(QRectF(1.5, 3, 12, 10.5), 0.8, 0.8);
  QPainterPath flap;
  // The front leans: its top edge sits 2 units right of its bottom edge. It is drawn after the
  // back and covers it from y = 6.5 down.
  flap.moveTo(3.5, 6.5);
  flap.lineTo(15, 6.5);
  flap.lineTo(13, 13.5);
  flap.lineTo(1.5, 13.5);
  flap.closeSubpath();
  p.setBrush(QColor(0xf6, 0xd3, 0x7a));
  p.drawPath(flap);
}

void ProgramIcon(QPainter& p) {
  Cylinder(p, QRectF(1.5, 1.2, 10, 13.3), kBlue);
  // A magnifier over the drum: the tool looks inside the fields.
  p.setPen(QPen(kGrey.darker(130), 1.6, Qt::SolidLine, Qt::RoundCap));
  // The handle starts about 3.1 units from the lens centre, inside the radius of 3.4, so the lens
  // drawn next covers its round end.
  p.drawLine(QPointF(12.2, 12.2), QPointF(15, 15));
  p.setPen(Outline(kGrey.darker(130), 1.0));
  // An alpha of 215 out of 255 lets the drum show faintly through the glass.
  p.setBrush(QColor(255, 255, 255, 215));
  p.drawEllipse(QPointF(10, 10), 3.4, 3.4);
  QFont f(QStringLiteral("DejaVu Sans Mono"));
  // Scaled like the shapes: 3 pixels at size 16, 48 at size 256.
  f.setPixelSize(3);
  f.setBold(true);
  p.setFont(f);
  p.setPen(kBlueDark);
  // The box is centred on (10, 10), the centre of the lens.
  p.drawText(QRectF(6.6, 8.2, 6.8, 3.6), Qt::AlignCenter, QStringLiteral("01"));
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the application object, which picks its platform when built. With the
  // offscreen one the tool runs without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: varnook_draw_icons <app icon dir> <db icon dir>\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const QString dbDir = QString::fromLocal8Bit(argv[2]);

  // ImageList1, index by index.
  SaveIcon(dir, "00-first", [](QPainter& p) { Bar(p, 2.5); Triangle(p, 5.5, 13.5); });
  SaveIcon(dir, "01-prior", [](QPainter& p) { Triangle(p, 3.5, 12.5); });
  // The mirror image of 01-prior about x = 8.
  SaveIcon(dir, "02-next", [](QPainter& p) { Triangle(p, 12.5, 3.5); });
  // Mirrors 00-first about x = 8: its bar from 2.5 to 4.7 lands on 11.3 to 13.5, and its tip at
  // 5.5 on 10.5.
  SaveIcon(dir, "03-last", [](QPainter& p) { Triangle(p, 10.5, 2.5); Bar(p, 11.3); });
  SaveIcon(dir, "04-refresh", [](QPainter& p) {
    p.setPen(QPen(kGreen, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Starts at 60 degrees and runs counter-clockwise to 340, leaving a gap of 80 degrees at the
    // right. The arrow head sits on the start, near (10.5, 3.7), so the arrow turns clockwise.
    p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
    QPainterPath head;
    head.moveTo(9.2, 0.9);
    head.lineTo(13.4, 3.2);
    head.lineTo(9.4, 5.9);
    head.closeSubpath();
    p.setPen(Outline(kGreen));
    p.setBrush(kGreen);
    p.drawPath(head);
  });
  SaveIcon(dir, "05-spreadsheet", [](QPainter& p) {
    Sheet(p, QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawRect(QRectF(1.5, 1.5, 13, 3));
    p.setPen(Outline(kGreen.lighter(130), 0.6));
    for (double y : {7.5, 10.5}) p.drawLine(QPointF(1.8, y), QPointF(14.2, y));
    // The column lines begin at 4.5, where the green heading band ends (1.5 + 3).
    for (double x : {5.8, 10.2}) p.drawLine(QPointF(x, 4.5), QPointF(x, 14.2));
  });
  SaveIcon(dir, "06-exit", [](QPainter& p) {
    p.setPen(Outline(kGrey.darker(140)));
    p.setBrush(QColor(0xa0, 0x6a, 0x3c));
    p.drawRect(QRectF(2, 1.5, 7, 13));
    p.setBrush(QColor(0xf0, 0xd0, 0x60));
    p.drawEllipse(QPointF(7.3, 8.3), 0.7, 0.7);
    QPainterPath arrow;
    // The arrow's tail starts at x = 9, the door's right edge (2 + 7).
    arrow.moveTo(9, 6.6);
    arrow.lineTo(11.5, 6.6);
    arrow.lineTo(11.5, 4.3);
    arrow.lineTo(15, 8);
    arrow.lineTo(11.5, 11.7);
    arrow.lineTo(11.5, 9.4);
    arrow.lineTo(9, 9.4);
    arrow.closeSubpath();
    p.setPen(Outline(kRed.darker(140)));
    p.setBrush(kRed);
    p.drawPath(arrow);
  });
  SaveIcon(dir, "07-search", [](QPainter& p) {
    p.setPen(QPen(kGrey.darker(130), 2.2, Qt::SolidLine, Qt::RoundCap));
    // Drawn before the lens, whose fill and rim cover the handle's round end.
    p.drawLine(QPointF(10, 10), QPointF(14.3, 14.3));
    p.setPen(Outline(kGrey.darker(130), 1.2));
    p.setBrush(QColor(0xdd, 0xee, 0xff));
    p.drawEllipse(QPointF(6.6, 6.6), 4.6, 4.6);
  });
  SaveIcon(dir, "08-replace", [](QPainter& p) {
    auto arrow = [&p](double y, bool right, const QColor& c) {
      QPainterPath a;
      // `s` mirrors the one outline for both directions: a right arrow runs from 1.5 to 14.5, a
      // left one from 14.5 to 1.5.
      const double s = right ? 1 : -1, x0 = right ? 1.5 : 14.5;
      a.moveTo(x0, y - 1.2);
      a.lineTo(x0 + s * 8, y - 1.2);
      a.lineTo(x0 + s * 8, y - 3.3);
      a.lineTo(x0 + s * 13, y);
      a.lineTo(x0 + s * 8, y + 3.3);
      a.lineTo(x0 + s * 8, y + 1.2);
      a.lineTo(x0, y + 1.2);
      a.closeSubpath();
      p.setPen(Outline(c.darker(150)));
      p.setBrush(c);
      p.drawPath(a);
    };
    // Each head reaches 3.3 units above and below its centre line, so the arrows span 1.2 to 7.8
    // and 8.2 to 14.8 and both stay on the canvas.
    arrow(4.5, true, kOrange);
    arrow(11.5, false, kBlue);
  });
  SaveIcon(dir, "09-save", [](QPainter& p) {
    p.setPen(Outline(kBlueDark));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1, 1);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 1.5, 8, 5));
    p.setBrush(kBlueDark.lighter(130));
    // Ends at 14.5, flush with the bottom of the body.
    p.drawRect(QRectF(4, 9, 8, 5.5));
  });
  SaveIcon(dir, "10-open", OpenFolder);
  SaveIcon(dir, "11-database", [](QPainter& p) { Cylinder(p, QRectF(2.5, 1.2, 11, 13.5), kBlue); });

  // Each size is drawn anew from the shapes rather than scaled from another picture, so edges stay
  // sharp. Size 48 goes to varnook-48.png.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    Save(QStringLiteral("%1/varnook-%2.png").arg(dir).arg(size), size, ProgramIcon);
  }

  // Shares its drawing with 10-open, so a change to the folder alters both pictures.
  SaveIcon(dbDir, "browse", OpenFolder);
  return 0;
}

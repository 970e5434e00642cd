// Pictures of the console, drawn at run time.
#include "icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "text.h"

namespace zel::console {

namespace {

// Draws the console's pictures with QPainter anew on each call; nothing is loaded from a file or
// cached. ToolIcon goes through DrawTool, which picks a drawing by Glyph, builds it from shared
// shapes such as Folder, Page and Sheet, and lays a badge over it at the end. DrawServer gives one
// server picture for the tray, the program and the splash, where the colour of the light tells
// busy from idle. The helpers leave their pen, brush and font set on the painter, so a caller sets
// its own again before it draws on.
const QColor kInk(40, 40, 40);
const QColor kPaper(250, 250, 245);
const QColor kBlue(30, 90, 180);
const QColor kGreen(20, 140, 60);
const QColor kRed(200, 40, 40);
const QColor kAmber(220, 150, 20);
const QColor kFolder(235, 190, 80);

// A new QPixmap holds undefined pixels, so it is cleared to transparent first; whatever a picture
// leaves undrawn then shows the background.
QPixmap Canvas(int size) {
  QPixmap p(size, size);
  p.fill(Qt::transparent);
  return p;
}

// The ruled lines start 4 below the top, stand 3 apart and end before the last 2 units. On the 15
// by 20 page at (3.5, 1.5) the limit is 19.5, so lines fall at y = 5.5, 8.5, 11.5, 14.5 and 17.5.
void Page(QPainter& g, QRectF r) {
  g.setPen(QPen(kInk, 1));
  g.setBrush(kPaper);
  g.drawRect(r);
  g.setPen(QPen(QColor(150, 150, 150), 1));
  for (qreal y = r.top() + 4; y < r.bottom() - 2; y += 3)
    g.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
}

void Folder(QPainter& g, QRectF r, QColor c = kFolder) {
  QPainterPath path;
  path.moveTo(r.left(), r.top() + 3);
  path.lineTo(r.left() + r.width() * 0.4, r.top() + 3);
  path.lineTo(r.left() + r.width() * 0.5, r.top() + 5);
  path.lineTo(r.right(), r.top() + 5);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  g.setPen(QPen(c.darker(160), 1));
  g.setBrush(c);
  g.drawPath(path);
}

// A small mark in the lower right corner: '+', check, cross, '-', pencil.
enum class Badge { kNone, kPlus, kCheck, kCross, kMinus, kPencil, kClose };

// The disc covers 13 to 23 on both axes, so it suits the 24 pixel canvas and not the 16 pixel one.
// Its centre m is (18, 18), and the strokes are offsets from there.
void DrawBadge(QPainter& g, Badge b) {
  if (b == Badge::kNone) return;
  QRectF r(13, 13, 10, 10);
  // What falls through to red is the cross, the minus and the close mark.
  QColor c = b == Badge::kPlus     ? kGreen
             : b == Badge::kCheck  ? kGreen
             : b == Badge::kPencil ? kBlue
                                   : kRed;
  g.setPen(Qt::NoPen);
  g.setBrush(c);
  g.drawEllipse(r);
  g.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  QPointF m = r.center();
  switch (b) {
    case Badge::kPlus:
      g.drawLine(QPointF(m.x() - 3, m.y()), QPointF(m.x() + 3, m.y()));
      g.drawLine(QPointF(m.x(), m.y() - 3), QPointF(m.x(), m.y() + 3));
      break;
    case Badge::kMinus:
      g.drawLine(QPointF(m.x() - 3, m.y()), QPointF(m.x() + 3, m.y()));
      break;
    case Badge::kCheck:
      g.drawLine(QPointF(m.x() - 3, m.y()), QPointF(m.x() - 1, m.y() + 2));
      g.drawLine(QPointF(m.x() - 1, m.y() + 2), QPointF(m.x() + 3, m.y() - 2));
      break;
    case Badge::kCross:
    case Badge::kClose:
      g.drawLine(QPointF(m.x() - 2.5, m.y() - 2.5), QPointF(m.x() + 2.5, m.y() + 2.5));
      g.drawLine(QPointF(m.x() - 2.5, m.y() + 2.5), QPointF(m.x() + 2.5, m.y() - 2.5));
      break;
    case Badge::kPencil:
      g.drawLine(QPointF(m.x() - 3, m.y() + 3), QPointF(m.x() + 3, m.y() - 3));
      break;
    case Badge::kNone:
      break;
  }
}

// The size is in pixels, not points, so the letters keep their proportion to the fixed drawing
// whatever the screen's dots per inch.
void Letters(QPainter& g, QRectF r, const QString& text, QColor c, int px, bool bold = true) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(px);
  f.setBold(bold);
  g.setFont(f);
  g.setPen(c);
  g.drawText(r, Qt::AlignCenter, text);
}

void Floppy(QPainter& g, QColor c) {
  g.setPen(QPen(c.darker(150), 1));
  g.setBrush(c);
  g.drawRoundedRect(QRectF(2.5, 2.5, 19, 19), 2, 2);
  g.setBrush(Qt::white);
  g.drawRect(QRectF(6.5, 2.5, 11, 7));
  g.setBrush(QColor(200, 200, 200));
  g.drawRect(QRectF(5.5, 13.5, 13, 8));
}

// The four rows are 17 / 4 = 4.25 high, with lines at 7.75, 12 and 16.25. The green header is
// filled last, down to y = 7.7, so that it covers the column lines in the first row.
void Sheet(QPainter& g) {
  g.setPen(QPen(kGreen.darker(130), 1));
  g.setBrush(Qt::white);
  g.drawRect(QRectF(2.5, 3.5, 19, 17));
  for (int i = 1; i < 4; ++i)
    g.drawLine(QPointF(2.5, 3.5 + i * 4.25), QPointF(21.5, 3.5 + i * 4.25));
  for (int i = 1; i < 3; ++i) g.drawLine(QPointF(2.5 + i * 6.3, 3.5), QPointF(2.5 + i * 6.3, 20.5));
  g.fillRect(QRectF(3, 4, 18.5, 3.7), kGreen);
}

// A case just notes its badge; it is painted after the switch so that it lies over the picture.
// Coordinates ending in .5 put a pen of width 1 on one whole row or column of pixels, which keeps
// straight edges sharp under antialiasing.
QPixmap DrawTool(Glyph glyph) {
  QPixmap pm = Canvas(24);
  QPainter g(&pm);
  g.setRenderHint(QPainter::Antialiasing);
  Badge badge = Badge::kNone;
  switch (glyph) {
    case Glyph::kSave:
      Floppy(g, kBlue);
      break;
    case Glyph::kVariables:
      g.setPen(QPen(kInk, 1));
      g.setBrush(kPaper);
      g.drawRoundedRect(QRectF(1.5, 4.5, 21, 15), 3, 3);
      Letters(g, QRectF(1, 4, 22, 16), QStringLiteral(":x"), kBlue, 12);
      break;
    case Glyph::kRun: {
      QPainterPath tri;
      tri.moveTo(6, 3);
      tri.lineTo(21, 12);
      tri.lineTo(6, 21);
      tri.closeSubpath();
      g.setPen(QPen(kGreen.darker(150), 1));
      g.setBrush(kGreen);
      g.drawPath(tri);
      break;
    }
    case Glyph::kBrowse:
      g.setPen(QPen(kBlue.darker(150), 1));
      g.setBrush(kBlue.lighter(150));
      g.drawRect(QRectF(4.5, 6, 15, 13));
      g.drawEllipse(QRectF(4.5, 15, 15, 6));
      g.setBrush(kBlue.lighter(170));
      g.drawEllipse(QRectF(4.5, 3, 15, 6));
      break;
    case Glyph::kSettings: {
      g.setPen(Qt::NoPen);
      g.setBrush(QColor(110, 110, 120));
      g.translate(12, 12);
      // One tooth is drawn above the origin, then the painter turns by 45 degrees; eight turns
      // make 360, so the direction ends where it began. The origin stays at (12, 12), which would
      // displace a badge, but this glyph sets none.
      for (int i = 0; i < 8; ++i) {
        g.drawRect(QRectF(-2, -10, 4, 5));
        g.rotate(45);
      }
      g.drawEllipse(QPointF(0, 0), 7, 7);
      g.setBrush(Qt::white);
      g.drawEllipse(QPointF(0, 0), 3, 3);
      break;
    }
    case Glyph::kReset:
      g.setPen(QPen(kAmber, 3, Qt::SolidLine, Qt::RoundCap));
      g.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
      // runs from 60 degrees to 330 and leaves its gap on the right; its start, near (16, 5), lies
      // under the arrow head drawn next.
      g.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 270 * 16);
      g.setPen(Qt::NoPen);
      g.setBrush(kAmber);
      g.drawPolygon(QPolygonF({QPointF(14, 1), QPointF(21, 5), QPointF(14, 9)}));
      break;
    case Glyph::kAddGroup:
      Folder(g, QRectF(1.5, 3.5, 19, 15));
      badge = Badge::kPlus;
      break;
    case Glyph::kExecGroup:
      Folder(g, QRectF(1.5, 3.5, 19, 15));
      badge = Badge::kCheck;
      break;
    case Glyph::kNoExecGroup:
      Folder(g, QRectF(1.5, 3.5, 19, 15));
      badge = Badge::kCross;
      break;
    case Glyph::kDeleteGroup:
      Folder(g, QRectF(1.5, 3.5, 19, 15));
      badge = Badge::kMinus;
      break;
    case Glyph::kReplace:
      Letters(g, QRectF(0, 0, 13, 14), QStringLiteral("A"), kBlue, 12);
      Letters(g, QRectF(10, 9, 14, 15), QStringLiteral("B"), kRed, 12);
      g.setPen(QPen(kInk, 1.5));
      g.drawLine(QPointF(6, 16), QPointF(11, 19));
      break;
    case Glyph::kAddItem:
      Page(g, QRectF(3.5, 1.5, 15, 20));
      badge = Badge::kPlus;
      break;
    case Glyph::kChangeItem:
      Page(g, QRectF(3.5, 1.5, 15, 20));
      badge = Badge::kPencil;
      break;
    case Glyph::kDeleteItem:
      Page(g, QRectF(3.5, 1.5, 15, 20));
      badge = Badge::kCross;
      break;
    case Glyph::kExecSql:
      g.setPen(QPen(kInk, 1));
      g.setBrush(kPaper);
      g.drawRect(QRectF(1.5, 5.5, 21, 13));
      Letters(g, QRectF(1, 5, 22, 14), QStringLiteral("SQL"), kBlue, 8);
      g.setPen(Qt::NoPen);
      g.setBrush(kAmber);
      g.drawPolygon(QPolygonF({QPointF(15, 0), QPointF(11, 7), QPointF(14, 7), QPointF(12, 12),
                               QPointF(18, 4), QPointF(15, 4)}));
      break;
    case Glyph::kCloseItemEditor:
      Page(g, QRectF(3.5, 1.5, 15, 20));
      badge = Badge::kClose;
      break;
    case Glyph::kFormulaEditor:
      Letters(g, QRectF(0, 0, 24, 24), QStringLiteral("f(x)"), kBlue, 10);
      break;
    case Glyph::kGenerateFormula:
      Letters(g, QRectF(0, 0, 20, 20), QStringLiteral("f"), kBlue, 15);
      badge = Badge::kPlus;
      break;
    case Glyph::kCalculator:
      g.setPen(QPen(kInk, 1));
      g.setBrush(QColor(220, 220, 230));
      g.drawRoundedRect(QRectF(4.5, 1.5, 15, 21), 2, 2);
      g.setBrush(QColor(180, 220, 180));
      g.drawRect(QRectF(6.5, 3.5, 11, 5));
      g.setBrush(kInk);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) g.drawRect(QRectF(7 + c * 3.7, 11 + r * 3.6, 2, 2));
      break;
    case Glyph::kSaveFormula:
      Floppy(g, kGreen);
      Letters(g, QRectF(5, 13, 14, 9), QStringLiteral("f"), kInk, 8);
      break;
    case Glyph::kCloseFormulaEditor:
      Letters(g, QRectF(0, 0, 20, 20), QStringLiteral("f"), kBlue, 15);
      badge = Badge::kClose;
      break;
    case Glyph::kOfficeTemplate:
      Sheet(g);
      break;
    case Glyph::kAutoFill:
      Sheet(g);
      badge = Badge::kPencil;
      break;
    case Glyph::kRunLog:
      Page(g, QRectF(3.5, 1.5, 17, 21));
      g.setPen(QPen(kAmber, 2));
      g.drawLine(QPointF(6, 6), QPointF(17, 6));
      break;
    case Glyph::kResults:
      Folder(g, QRectF(1.5, 3.5, 21, 17), kFolder.lighter(110));
      Page(g, QRectF(8.5, 8.5, 10, 10));
      break;
    case Glyph::kAbout:
      g.setPen(Qt::NoPen);
      g.setBrush(kBlue);
      g.drawEllipse(QRectF(2, 2, 20, 20));
      Letters(g, QRectF(2, 2, 20, 20), QStringLiteral("?"), Qt::white, 15);
      break;
  }
  DrawBadge(g, badge);
  return pm;
}

// The drawing is laid out on a 16 by 16 grid and scaled as a whole, pen width included. At size 22
// the factor is 1.375; at 64 it is 4, and the light of diameter 3 becomes 12 pixels wide.
QPixmap DrawServer(QColor light, int size) {
  QPixmap pm = Canvas(size);
  QPainter g(&pm);
  g.setRenderHint(QPainter::Antialiasing);
  qreal s = size / 16.0;
  g.scale(s, s);
  g.setPen(QPen(QColor(50, 50, 70), 0.8));
  g.setBrush(QColor(90, 110, 150));
  g.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.5, 1.5);
  g.setBrush(QColor(200, 210, 230));
  g.drawRect(QRectF(4.5, 3.5, 7, 2));
  g.drawRect(QRectF(4.5, 7, 7, 2));
  g.setPen(Qt::NoPen);
  g.setBrush(light);
  g.drawEllipse(QRectF(9.5, 11, 3, 3));
  return pm;
}

}  // namespace

QIcon ToolIcon(Glyph g) { return QIcon(DrawTool(g)); }

// An index outside 0 to 2 falls to the default, a blank page, so a picture comes back for any
// number.
QPixmap TreePicture(int index) {
  QPixmap pm = Canvas(16);
  QPainter g(&pm);
  g.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case 0:    // marked for execution: a green folder with a check
    case 1: {  // not marked: a grey folder
      QColor c = index == 0 ? QColor(80, 180, 90) : QColor(180, 180, 180);
      Folder(g, QRectF(0.5, 1.5, 15, 13), c);
      if (index == 0) {
        g.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(4.5, 9), QPointF(7, 11.5));
        g.drawLine(QPointF(7, 11.5), QPointF(11.5, 6.5));
      }
      break;
    }
    case 2:  // the root: a stack of folders
      Folder(g, QRectF(2.5, 0.5, 13, 11), kFolder.darker(115));
      // The front folder comes second and overlaps the darker one, which stays visible above it
      // and to its right.
      Folder(g, QRectF(0.5, 3.5, 13, 12), kFolder);
      break;
    default:
      g.setPen(QPen(kInk, 1));
      g.setBrush(kPaper);
      g.drawRect(QRectF(3.5, 1.5, 9, 13));
      break;
  }
  return pm;
}

// Each size is drawn for itself instead of being stretched from one bitmap, and QIcon picks the
// one that fits the tray.
QIcon TrayIcon(bool busy) {
  QIcon icon;
  for (int size : {16, 22, 32}) icon.addPixmap(DrawServer(busy ? kRed : kGreen, size));
  return icon;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(DrawServer(kGreen, size));
  return icon;
}

// The gradient covers the whole pixmap, so no transparent fill is needed. The margins are 24 on
// both sides: the line ends at 420 - 24 = 396. The text starts at 104, 16 to the right of the
// server picture, which spans 24 to 88.
QPixmap SplashBitmap() {
  QPixmap pm(420, 240);
  QPainter g(&pm);
  g.setRenderHint(QPainter::Antialiasing);
  QLinearGradient grad(0, 0, 0, 240);
  grad.setColorAt(0, QColor(30, 60, 120));
  grad.setColorAt(1, QColor(10, 25, 60));
  g.fillRect(pm.rect(), grad);
  g.drawPixmap(24, 28, DrawServer(kGreen, 64));
  QFont title(QStringLiteral("Noto Sans CJK SC"));
  title.setPixelSize(30);
  title.setBold(true);
  g.setFont(title);
  g.setPen(Qt::white);
  g.drawText(QRectF(104, 30, 300, 40), Qt::AlignLeft | Qt::AlignVCenter, G("ZEL应用服务器"));
  QFont sub(QStringLiteral("DejaVu Sans"));
  sub.setPixelSize(18);
  g.setFont(sub);
  g.setPen(QColor(190, 210, 240));
  g.drawText(QRectF(104, 72, 300, 28), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("ZELAS 3.0"));
  g.setPen(QPen(QColor(120, 150, 200), 1));
  g.drawLine(24, 150, 396, 150);
  QFont note(QStringLiteral("Noto Sans CJK SC"));
  note.setPixelSize(14);
  g.setFont(note);
  g.setPen(QColor(170, 190, 220));
  g.drawText(QRectF(24, 160, 372, 24), Qt::AlignLeft, G("报表应用服务器  正在启动..."));
  return pm;
}

}  // namespace zel::console

// Draws the console's icons (tree images, function images, protocol images,
// program icon) as 32x32 PNG files. Run by hand after changing a drawing:
//   ninja -C <build> rln_drawicons && <build>/console/rln_drawicons console/icons
// The drawings use a 16-unit grid, painted at twice that size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

// The palette every drawing shares: kInk is the default outline, kScreen fills screens, kFace and
// kPaper fill bodies and sheets.
const QColor kInk(0x24, 0x3b, 0x5e);
const QColor kScreen(0x3b, 0x82, 0xd6);
const QColor kFace(0xe4, 0xea, 0xf2);
const QColor kGreen(0x2e, 0x9e, 0x44);
const QColor kRed(0xd3, 0x2f, 0x2f);
const QColor kAmber(0xf2, 0xa9, 0x00);
const QColor kGrey(0x8a, 0x8f, 0x96);
const QColor kPaper(0xfb, 0xfb, 0xf4);

// Round caps and joins smooth the ends of short strokes. Widths are in grid units, so the default
// 1.0 paints 2 pixels once save scales by two.
QPen pen(const QColor& c, double w = 1.0) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A w by h monitor at (x, y) with a stand: the screen sits 1.5 units inside the face, and the
// 5-unit foot lies at y + h + 2. For monitor(1, 2, 12, 9) the screen is 9 by 6 and the foot is at
// y 13.
void monitor(QPainter& p, double x, double y, double w, double h, const QColor& screen, const QColor& ink = kInk)
{
    p.setPen(pen(ink));
    p.setBrush(kFace);
    p.drawRoundedRect(QRectF(x, y, w, h), 1, 1);
    // No outline on the screen, so the face's margin shows around it.
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRect(QRectF(x + 1.5, y + 1.5, w - 3, h - 3));
    p.setPen(pen(ink, 1.2));
    p.drawLine(QPointF(x + w / 2, y + h), QPointF(x + w / 2, y + h + 1.5));
    p.drawLine(QPointF(x + w / 2 - 2.5, y + h + 2), QPointF(x + w / 2 + 2.5, y + h + 2));
}

// A disc of radius 4 at (11.5, 11.5), over the lower right of what was drawn before; the white rim
// parts it from that drawing, and its edge reaches 15.5, inside the 16-unit grid.
void badge(QPainter& p, const QColor& fill)
{
    p.setPen(pen(Qt::white, 1.0));
    p.setBrush(fill);
    p.drawEllipse(QPointF(11.5, 11.5), 4, 4);
}

void check(QPainter& p)
{
    badge(p, kGreen);
    p.setPen(pen(Qt::white, 1.4));
    p.drawPolyline(QPolygonF({QPointF(9.7, 11.6), QPointF(11.0, 12.9), QPointF(13.4, 10.1)}));
}

void cross(QPainter& p)
{
    badge(p, kRed);
    p.setPen(pen(Qt::white, 1.4));
    p.drawLine(QPointF(10.0, 10.0), QPointF(13.0, 13.0));
    p.drawLine(QPointF(13.0, 10.0), QPointF(10.0, 13.0));
}

// A right-pointing arrow on a badge of the caller's colour, so the open and skipped icons share
// it.
void arrow(QPainter& p, const QColor& fill)
{
    badge(p, fill);
    p.setPen(pen(Qt::white, 1.3));
    p.drawLine(QPointF(9.6, 11.5), QPointF(13.2, 11.5));
    p.drawPolyline(QPolygonF({QPointF(11.7, 10.0), QPointF(13.2, 11.5), QPointF(11.7, 13.0)}));
}

// The plain computer that several tree icons draw first and then mark with a badge.
void computer(QPainter& p) { monitor(p, 1, 2, 12, 9, kScreen); }

// A face of radius r with two hands: one straight up to 0.65 r, one to the right and a little
// down. With r 6.5 the upright hand is about 4.2 units long.
void clock(QPainter& p, double cx, double cy, double r, const QColor& face = kPaper)
{
    p.setPen(pen(kInk));
    p.setBrush(face);
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.setPen(pen(kInk, 1.1));
    p.drawLine(QPointF(cx, cy), QPointF(cx, cy - r * 0.65));
    p.drawLine(QPointF(cx, cy), QPointF(cx + r * 0.5, cy + r * 0.1));
}

// px is a pixel size in grid units, which the painter's scale doubles: 7 gives 14 pixels. The font
// is asked for by family, and Qt matches the nearest one it has.
void letters(QPainter& p, const QString& text, const QRectF& box, const QColor& c, int px, bool bold = true)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    p.setFont(f);
    p.setPen(c);
    p.drawText(box, Qt::AlignCenter, text);
}

// A sheet whose top right corner is cut from (10, 1.5) to (13, 4.5), a fold 3 units across.
void page(QPainter& p)
{
    p.setPen(pen(kInk));
    p.setBrush(kPaper);
    QPainterPath path;
    path.moveTo(3, 1.5);
    path.lineTo(10, 1.5);
    path.lineTo(13, 4.5);
    path.lineTo(13, 14.5);
    path.lineTo(3, 14.5);
    path.closeSubpath();
    p.drawPath(path);
}

// A 13 by 9 envelope whose flap lines meet at (8, 9), the centre of its width.
void envelope(QPainter& p)
{
    p.setPen(pen(kInk));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 4, 13, 9));
    p.drawPolyline(QPolygonF({QPointF(1.5, 4), QPointF(8, 9), QPointF(14.5, 4)}));
}

// A seven-point bolt from the top edge down to y 15; the thin 0.8 outline leaves most of it fill.
void bolt(QPainter& p, const QColor& c)
{
    p.setPen(pen(kInk, 0.8));
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(9, 1), QPointF(4, 9), QPointF(8, 9), QPointF(6.5, 15), QPointF(12, 6.5),
                             QPointF(8.2, 6.5), QPointF(10, 1)}));
}

// Four curves mirrored about x 8, with the tip at (8, 14) and the dip at (8, 5.5); a white pulse
// line is drawn across afterwards.
void heart(QPainter& p)
{
    QPainterPath h;
    h.moveTo(8, 14);
    h.cubicTo(1, 9, 1, 3, 5, 3);
    h.cubicTo(6.8, 3, 8, 4.5, 8, 5.5);
    h.cubicTo(8, 4.5, 9.2, 3, 11, 3);
    h.cubicTo(15, 3, 15, 9, 8, 14);
    p.setPen(pen(kInk, 0.9));
    p.setBrush(kRed);
    p.drawPath(h);
    p.setPen(pen(Qt::white, 1.1));
    p.drawPolyline(QPolygonF({QPointF(3.5, 8), QPointF(6, 8), QPointF(7, 6), QPointF(8.5, 10), QPointF(9.5, 8),
                              QPointF(12.5, 8)}));
}

// Arc angles are in sixteenths of a degree: starting at 120 and spanning 300, the ring ends at 60,
// leaving a gap at the top for the vertical stroke.
void power(QPainter& p, const QColor& c)
{
    p.setPen(pen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3, 3.5, 10, 10), 120 * 16, 300 * 16);
    p.drawLine(QPointF(8, 2), QPointF(8, 8));
}

using Drawing = std::function<void(QPainter&)>;

// The tree images as name and drawing; main writes each to tree/ under its name. The list is built
// once, on the first call, and its order is the order of writing.
const QList<QPair<QString, Drawing>>& treeIcons()
{
    static const QList<QPair<QString, Drawing>> icons{
        {"Clients", [](QPainter& p) {
             // Two monitors 4 units apart; the second is drawn last and covers part of the first.
             monitor(p, 5, 1, 10, 7, kScreen);
             monitor(p, 1, 5, 10, 7, kScreen);
         }},
        {"Clients_Open", [](QPainter& p) {
             // The same pair with amber screens for the open state.
             monitor(p, 5, 1, 10, 7, kAmber);
             monitor(p, 1, 5, 10, 7, kAmber);
         }},
        {"Computer", [](QPainter& p) { computer(p); }},
        {"Computer_Open", [](QPainter& p) {
             monitor(p, 1, 2, 12, 9, kAmber);
             arrow(p, kAmber);
         }},
        {"Computer_Inactive", [](QPainter& p) {
             // A grey outline as well as a grey screen, then a grey stroke across the screen.
             monitor(p, 1, 2, 12, 9, kGrey, kGrey);
             p.setPen(pen(kGrey, 1.3));
             p.drawLine(QPointF(3, 4), QPointF(11, 10));
         }},
        {"Computer_Passive", [](QPainter& p) {
             // The letter's 8-unit box at (7.5, 7.5) has its centre on the badge's centre (11.5,
             // 11.5).
             monitor(p, 1, 2, 12, 9, QColor(0xa9, 0xc8, 0xee));
             badge(p, kGrey);
             letters(p, QStringLiteral("P"), QRectF(7.5, 7.5, 8, 8), Qt::white, 6);
         }},
        {"Computer_Pass", [](QPainter& p) {
             computer(p);
             check(p);
         }},
        {"Computer_Fail", [](QPainter& p) {
             computer(p);
             cross(p);
         }},
        {"Computer_Skip", [](QPainter& p) {
             monitor(p, 1, 2, 12, 9, kGrey);
             arrow(p, kGrey);
         }},
        {"Props", [](QPainter& p) {
             // A panel with three rows at y 5, 8 and 11, each a dot and a line.
             p.setPen(pen(kInk));
             p.setBrush(kFace);
             p.drawRoundedRect(QRectF(2, 2, 12, 12), 1.5, 1.5);
             p.setPen(pen(kInk, 1.1));
             for (double y : {5.0, 8.0, 11.0}) {
                 p.drawPoint(QPointF(4.5, y));
                 p.drawLine(QPointF(6.5, y), QPointF(11.5, y));
             }
         }},
        {"Properties", [](QPainter& p) {
             page(p);
             p.setPen(pen(kScreen, 1.1));
             for (double y : {6.0, 8.5, 11.0})
                 p.drawLine(QPointF(5, y), QPointF(11, y));
         }},
        {"Name", [](QPainter& p) {
             p.setPen(pen(kInk));
             p.setBrush(kPaper);
             // The tag and the letters share one box, so the letters sit centred in it.
             p.drawRoundedRect(QRectF(1.5, 4, 13, 8), 1.5, 1.5);
             letters(p, QStringLiteral("Ab"), QRectF(1.5, 4, 13, 8), kInk, 7);
         }},
        {"IP", [](QPainter& p) {
             p.setPen(pen(kInk));
             p.setBrush(kFace);
             p.drawRoundedRect(QRectF(1.5, 4, 13, 8), 1.5, 1.5);
             letters(p, QStringLiteral("IP"), QRectF(1.5, 4, 13, 8), kScreen, 7);
         }},
        {"MAC", [](QPainter& p) {
             p.setPen(pen(kInk));
             p.setBrush(QColor(0x3c, 0x9a, 0x5f));
             p.drawRect(QRectF(3.5, 3.5, 9, 9));
             p.setPen(pen(kInk, 0.9));
             for (double v : {5.5, 8.0, 10.5}) {
                 p.drawLine(QPointF(v, 1.5), QPointF(v, 3.5));
                 p.drawLine(QPointF(v, 12.5), QPointF(v, 14.5));
             }
         }},
        {"Proto", [](QPainter& p) {
             p.setPen(pen(kInk, 1.3));
             p.drawLine(QPointF(2, 5), QPointF(13, 5));
             p.drawPolyline(QPolygonF({QPointF(10.5, 2.5), QPointF(13, 5), QPointF(10.5, 7.5)}));
             p.setPen(pen(kScreen, 1.3));
             p.drawLine(QPointF(14, 11), QPointF(3, 11));
             p.drawPolyline(QPolygonF({QPointF(5.5, 8.5), QPointF(3, 11), QPointF(5.5, 13.5)}));
         }},
        {"Notes", [](QPainter& p) {
             p.setPen(pen(kInk));
             p.setBrush(QColor(0xff, 0xe9, 0x7a));
             p.drawRect(QRectF(2, 2, 12, 12));
             p.setPen(pen(kInk, 0.9));
             for (double y : {5.0, 7.5, 10.0})
                 p.drawLine(QPointF(4, y), QPointF(12, y));
         }},
        {"Contacts", [](QPainter& p) {
             monitor(p, 1, 1, 8, 6, kScreen);
             monitor(p, 7, 7, 8, 6, kScreen);
             p.setPen(pen(kAmber, 1.3));
             p.drawLine(QPointF(9, 3), QPointF(12.5, 5.5));
         }},
        {"DateTime", [](QPainter& p) { clock(p, 8, 8, 6.5); }},
        {"Sigma", [](QPainter& p) {
             p.setPen(pen(kInk, 1.6));
             p.drawPolyline(QPolygonF({QPointF(12, 3), QPointF(4, 3), QPointF(8.5, 8), QPointF(4, 13), QPointF(12, 13)}));
         }},
        {"ReplyDelay", [](QPainter& p) {
             p.setPen(pen(kInk));
             p.setBrush(kPaper);
             // An hourglass as one path through its waist at (8, 8); an amber triangle without
             // outline then fills the lower bulb up to y 10.
             QPainterPath glass;
             glass.moveTo(4, 2);
             glass.lineTo(12, 2);
             glass.lineTo(8, 8);
             glass.lineTo(12, 14);
             glass.lineTo(4, 14);
             glass.lineTo(8, 8);
             glass.closeSubpath();
             p.drawPath(glass);
             p.setPen(Qt::NoPen);
             p.setBrush(kAmber);
             p.drawPolygon(QPolygonF({QPointF(5.5, 13), QPointF(10.5, 13), QPointF(8, 10)}));
         }},
        {"TimeDiff", [](QPainter& p) {
             // Two overlapping clocks; the second, drawn last with its own face colour, sits in
             // front.
             clock(p, 5.5, 6, 4.5);
             clock(p, 10.5, 10, 4.5, QColor(0xdd, 0xea, 0xfb));
         }},
        {"SetTime", [](QPainter& p) {
             // A green arc from 10 to 80 degrees around the clock's centre (7, 8); the arrowhead
             // sits at the 10-degree end near (12.4, 7). The actions list draws SetTime the same
             // way, so both files match only while both drawings stay alike.
             clock(p, 7, 8, 6);
             p.setPen(pen(kGreen, 1.5));
             p.drawArc(QRectF(1.5, 2.5, 11, 11), 10 * 16, 70 * 16);
             p.drawPolyline(QPolygonF({QPointF(12.5, 4.5), QPointF(13, 7.5), QPointF(10, 7)}));
         }},
        {"Accuracy", [](QPainter& p) {
             // Two rings and a filled centre, all at (8, 8).
             p.setPen(pen(kRed, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             p.drawEllipse(QPointF(8, 8), 3.8, 3.8);
             p.setBrush(kRed);
             p.drawEllipse(QPointF(8, 8), 1.2, 1.2);
         }},
        {"Status", [](QPainter& p) {
             p.setPen(pen(kInk));
             p.setBrush(QColor(0x4a, 0x4f, 0x57));
             p.drawRoundedRect(QRectF(4.5, 1, 7, 14), 2, 2);
             p.setPen(Qt::NoPen);
             p.setBrush(kRed);
             p.drawEllipse(QPointF(8, 4.2), 1.6, 1.6);
             p.setBrush(kAmber);
             p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
             p.setBrush(kGreen);
             p.drawEllipse(QPointF(8, 11.8), 1.6, 1.6);
         }},
        {"Email", [](QPainter& p) { envelope(p); }},
    };
    return icons;
}

// The function images, written to actions/; the "(none)" entry becomes none.png through fileName.
const QList<QPair<QString, Drawing>>& actionIcons()
{
    static const QList<QPair<QString, Drawing>> icons{
        {"Heartbeat", [](QPainter& p) { heart(p); }},
        {"CheckTime", [](QPainter& p) {
             clock(p, 7, 7, 5.5);
             p.setPen(pen(kInk, 1.8));
             p.drawLine(QPointF(11, 11), QPointF(14.5, 14.5));
         }},
        {"SetTime", [](QPainter& p) {
             clock(p, 7, 8, 6);
             p.setPen(pen(kGreen, 1.5));
             p.drawArc(QRectF(1.5, 2.5, 11, 11), 10 * 16, 70 * 16);
             p.drawPolyline(QPolygonF({QPointF(12.5, 4.5), QPointF(13, 7.5), QPointF(10, 7)}));
         }},
        {"ForceTime", [](QPainter& p) {
             clock(p, 6.5, 8, 5.5);
             bolt(p, kAmber);
         }},
        {"Run", [](QPainter& p) {
             p.setPen(pen(kInk));
             p.setBrush(QColor(0x1e, 0x24, 0x2c));
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
             p.setPen(pen(QColor(0x7c, 0xe0, 0x8a), 1.3));
             p.drawPolyline(QPolygonF({QPointF(4, 6), QPointF(6.5, 8), QPointF(4, 10)}));
             p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
         }},
        {"Relay", [](QPainter& p) {
             // An open switch: a lever from the left contact (5, 11) up to (11, 6); the contacts
             // are drawn last with a paper fill so they cover the line ends.
             p.setPen(pen(kInk, 1.3));
             p.drawLine(QPointF(1.5, 11), QPointF(5, 11));
             p.drawLine(QPointF(5, 11), QPointF(11, 6));
             p.drawLine(QPointF(11, 11), QPointF(14.5, 11));
             p.setBrush(kPaper);
             p.drawEllipse(QPointF(5, 11), 1.3, 1.3);
             p.drawEllipse(QPointF(11, 11), 1.3, 1.3);
         }},
        {"(none)", [](QPainter& p) {
             p.setPen(pen(kGrey, 1.4));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
             p.drawLine(QPointF(4.2, 11.8), QPointF(11.8, 4.2));
         }},
        {"Ping", [](QPainter& p) {
             // A dot at (3.5, 12.5) and three quarter arcs whose rectangles all centre on that
             // dot, giving radii 5, 9 and 13 over the upper right quadrant.
             p.setPen(Qt::NoPen);
             p.setBrush(kScreen);
             p.drawEllipse(QPointF(3.5, 12.5), 1.8, 1.8);
             p.setPen(pen(kScreen, 1.4));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(-1.5, 7.5, 10, 10), 0, 90 * 16);
             p.drawArc(QRectF(-5.5, 3.5, 18, 18), 0, 90 * 16);
             p.drawArc(QRectF(-9.5, -0.5, 26, 26), 0, 90 * 16);
         }},
        {"WOL", [](QPainter& p) {
             monitor(p, 1, 2, 12, 9, QColor(0x1e, 0x24, 0x2c));
             p.setPen(Qt::NoPen);
             p.setBrush(kAmber);
             p.drawEllipse(QPointF(12, 4), 3, 3);
             p.setBrush(kFace);
             p.drawEllipse(QPointF(13.5, 3), 2.4, 2.4);
         }},
        {"Shutdown", [](QPainter& p) { power(p, kRed); }},
        // A skipped event: an arrow that hops over the event's block.
        {"Skip", [](QPainter& p) {
             p.setPen(pen(kInk));
             p.setBrush(kFace);
             p.drawRoundedRect(QRectF(5.5, 9, 5, 5), 1, 1);
             p.setPen(pen(kAmber, 1.6));
             p.setBrush(Qt::NoBrush);
             // The arc spans 20 to 160 degrees over the block at its foot; the arrowhead at (13.8,
             // 7.2) marks its right end.
             p.drawArc(QRectF(2, 3.5, 12, 11), 20 * 16, 140 * 16);
             p.drawPolyline(QPolygonF({QPointF(11.2, 5.2), QPointF(13.8, 7.2), QPointF(14.6, 4.1)}));
             p.setPen(pen(kGrey, 1.4));
             p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
         }},
        // The row being dragged: a row card under the four arrows of a move.
        {"Action", [](QPainter& p) {
             p.setPen(pen(kInk));
             p.setBrush(kPaper);
             p.drawRoundedRect(QRectF(3, 5.5, 10, 5), 1, 1);
             p.setPen(pen(kScreen, 1.3));
             p.drawLine(QPointF(8, 1), QPointF(8, 15));
             p.drawLine(QPointF(1, 8), QPointF(15, 8));
             p.setPen(Qt::NoPen);
             p.setBrush(kScreen);
             for (const QPolygonF& head :
                  {QPolygonF({QPointF(8, 0.5), QPointF(6, 3), QPointF(10, 3)}),
                   QPolygonF({QPointF(8, 15.5), QPointF(6, 13), QPointF(10, 13)}),
                   QPolygonF({QPointF(0.5, 8), QPointF(3, 6), QPointF(3, 10)}),
                   QPolygonF({QPointF(15.5, 8), QPointF(13, 6), QPointF(13, 10)})})
                 p.drawPolygon(head);
         }},
        // The relay of the X-10 function: a switch module with its mark.
        {"X-10", [](QPainter& p) {
             p.setPen(pen(kInk));
             p.setBrush(kFace);
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
             letters(p, QStringLiteral("X10"), QRectF(1.5, 1.5, 13, 7), kInk, 5);
             p.setPen(pen(kInk, 1.2));
             p.drawLine(QPointF(3, 12), QPointF(6, 12));
             p.drawLine(QPointF(6, 12), QPointF(10.5, 9));
             p.drawLine(QPointF(10, 12), QPointF(13, 12));
             p.setBrush(kGreen);
             p.drawEllipse(QPointF(6, 12), 1, 1);
             p.drawEllipse(QPointF(10, 12), 1, 1);
         }},
    };
    return icons;
}

// The time protocols of the client test window: a clock and the protocol's mark.
const QList<QPair<QString, Drawing>>& protocolIcons()
{
    // Builds a protocol drawing: a clock at the upper left and the mark in the lower right box.
    // The lambda captures mark and colour by value, so each entry keeps its own after marked
    // returns.
    auto marked = [](const QString& mark, const QColor& colour) {
        return [mark, colour](QPainter& p) {
            clock(p, 6, 6, 5);
            letters(p, mark, QRectF(5, 9, 11, 7), colour, 7);
        };
    };
    static const QList<QPair<QString, Drawing>> icons{
        {"NIST", [](QPainter& p) {
             // A monitor with a small clock over its lower right, where other icons put a badge.
             monitor(p, 1, 2, 12, 9, kScreen);
             clock(p, 11.5, 11.5, 4);
         }},
        {"Daytime", marked(QStringLiteral("DT"), kInk)},
        {"SNTP", marked(QStringLiteral("S"), kGreen)},
        {"Time-TCP", marked(QStringLiteral("T"), kScreen)},
        {"Time-UDP", marked(QStringLiteral("U"), kAmber)},
    };
    return icons;
}

bool save(const QString& path, const Drawing& draw)
{
    // A 32-pixel image cleared to transparent, so nothing undrawn gets a background.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Doubles the 16-unit grid onto the 32-pixel image: the badge centre 11.5 lands at pixel 23.
    p.scale(2.0, 2.0);
    draw(p);
    p.end();
    return image.save(path, "PNG");
}

// Maps "(none)" to "none" for its file name; any other key is used as it is. The protocol loop
// uses its keys directly.
QString fileName(const QString& key) { return key == QLatin1String("(none)") ? QStringLiteral("none") : key; }

} // namespace

int main(int argc, char** argv)
{
    // A GUI application object is needed for the fonts that letters uses.
    QGuiApplication app(argc, argv);
    // The output folder is the first argument, else the current folder.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir dir(out);
    // mkpath also makes the output folder itself; its result is unchecked, and a folder that can't
    // be made shows up as failed saves.
    dir.mkpath(QStringLiteral("tree"));
    dir.mkpath(QStringLiteral("actions"));
    dir.mkpath(QStringLiteral("protocols"));
    // With &= every icon is still tried after a failure, and any failure makes the exit status 1.
    bool ok = true;
    for (const auto& [key, draw] : treeIcons())
        ok &= save(dir.filePath(QStringLiteral("tree/") + fileName(key) + QStringLiteral(".png")), draw);
    for (const auto& [key, draw] : actionIcons())
        ok &= save(dir.filePath(QStringLiteral("actions/") + fileName(key) + QStringLiteral(".png")), draw);
    for (const auto& [key, draw] : protocolIcons())
        ok &= save(dir.filePath(QStringLiteral("protocols/") + key + QStringLiteral(".png")), draw);
    // The program icon at the folder's root: a wide monitor with a clock on its screen.
    ok &= save(dir.filePath(QStringLiteral("Rallion.png")), [](QPainter& p) {
        monitor(p, 1, 1, 14, 10, kScreen);
        clock(p, 8, 6, 3.6);
    });
    return ok ? 0 : 1;
}

/*
 * Paints the window's toolbar pictures with QPainter and hands them out as icons. The draw
 * functions work in fractions of a side length s, so one description serves any size.
 * ImageCollectionIcons runs a table of them, rendering each picture at two pixel densities.
 * ImageCollectionNames is a separate list matched to that table by position alone, so an entry
 * added, removed or moved in one must change in the other too.
 */
#include "ImageCollection.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace orv {

namespace {

const QColor Blue(0x2F, 0x80, 0xED);
const QColor DarkBlue(0x1B, 0x4F, 0x9C);
const QColor Green(0x27, 0xAE, 0x60);
const QColor Amber(0xF2, 0xA9, 0x3B);
const QColor Grey(0x8A, 0x93, 0x9E);

// Builds the side wall as an open path: down the left edge, along the front half of the bottom
// ellipse (180 degrees on from 180, which Qt counts counter-clockwise), then up the right edge.
// The lid is drawn last because it has to cover the flat upper edge of the wall's fill.
void drawCylinder(QPainter& p, QRectF r, const QColor& c) {
    const qreal cap = r.height() / 4;
    QPainterPath body;
    body.moveTo(r.left(), r.top() + cap / 2);
    body.lineTo(r.left(), r.bottom() - cap / 2);
    body.arcTo(QRectF(r.left(), r.bottom() - cap, r.width(), cap), 180, 180);
    body.lineTo(r.right(), r.top() + cap / 2);
    p.setPen(QPen(c.darker(140), 1.2));
    p.setBrush(c);
    p.drawPath(body);
    p.setBrush(c.lighter(130));
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), cap));
}

void drawDatabase(QPainter& p, qreal s) { drawCylinder(p, QRectF(s * 0.2, s * 0.12, s * 0.6, s * 0.76), Blue); }

void drawSave(QPainter& p, qreal s) {
    p.setPen(QPen(DarkBlue, 1.2));
    p.setBrush(Blue);
    p.drawRoundedRect(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(s * 0.28, s * 0.15, s * 0.44, s * 0.26));
    p.setBrush(DarkBlue);
    p.drawRect(QRectF(s * 0.3, s * 0.56, s * 0.4, s * 0.29));
}

void drawPicture(QPainter& p, qreal s) {
    p.setPen(QPen(Grey.darker(130), 1.2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(s * 0.12, s * 0.2, s * 0.76, s * 0.6));
    p.setPen(Qt::NoPen);
    p.setBrush(Green);
    QPolygonF hill{
        {s * 0.16, s * 0.76}, {s * 0.4, s * 0.45}, {s * 0.56, s * 0.62}, {s * 0.66, s * 0.52}, {s * 0.84, s * 0.76}};
    p.drawPolygon(hill);
    p.setBrush(Amber);
    p.drawEllipse(QPointF(s * 0.68, s * 0.34), s * 0.07, s * 0.07);
}

void drawOpenDatabase(QPainter& p, qreal s) {
    p.setPen(QPen(Amber.darker(140), 1.2));
    p.setBrush(Amber);
    QPolygonF folder{{s * 0.08, s * 0.3}, {s * 0.3, s * 0.3},  {s * 0.36, s * 0.38},
                     {s * 0.8, s * 0.38}, {s * 0.8, s * 0.85}, {s * 0.08, s * 0.85}};
    p.drawPolygon(folder);
    // Drawn after the folder so that the cylinder stands in front of its upper right part.
    drawCylinder(p, QRectF(s * 0.5, s * 0.1, s * 0.42, s * 0.55), Blue);
}

// Fits n squares and n - 1 gaps into 0.76 of the side. For s = 100 and n = 2 the gap is 6 and a
// cell (76 - 6) / 2 = 35, so the squares start at 12 and 53 and end at 88.
void drawGrid(QPainter& p, qreal s, int n, const QColor& c) {
    const qreal gap = s * 0.06, cell = (s * 0.76 - gap * (n - 1)) / n;
    p.setPen(QPen(c.darker(140), 1));
    p.setBrush(c);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            p.drawRect(QRectF(s * 0.12 + x * (cell + gap), s * 0.12 + y * (cell + gap), cell, cell));
}

void drawInfo(QPainter& p, qreal s) {
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(s * 0.5, s * 0.3), s * 0.06, s * 0.06);
    p.drawRect(QRectF(s * 0.45, s * 0.42, s * 0.1, s * 0.32));
}

void drawReload(QPainter& p, qreal s) {
    p.setPen(QPen(Green, s * 0.1, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const QRectF arc(s * 0.2, s * 0.2, s * 0.6, s * 0.6);
    // Qt takes arc angles in sixteenths of a degree. The arc runs from 60 to 350 degrees
    // counter-clockwise, and the arrow head below sits over its 60 degree end.
    p.drawArc(arc, 60 * 16, 290 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Green);
    QPolygonF head{{s * 0.56, s * 0.06}, {s * 0.8, s * 0.22}, {s * 0.54, s * 0.36}};
    p.drawPolygon(head);
}

} // namespace

QStringList ImageCollectionNames() {
    return {QStringLiteral("133"), QStringLiteral("142"), QStringLiteral("146"), QStringLiteral("134"),
            QStringLiteral("135"), QStringLiteral("156"), QStringLiteral("36"),  QStringLiteral("42")};
}

QList<QIcon> ImageCollectionIcons(QSize size) {
    const std::function<void(QPainter&, qreal)> painters[] = {
        drawDatabase,
        drawSave,
        drawPicture,
        drawOpenDatabase,
        [](QPainter& p, qreal s) { drawGrid(p, s, 3, Blue); },
        [](QPainter& p, qreal s) { drawGrid(p, s, 2, Green); },
        drawInfo,
        drawReload,
    };
    QList<QIcon> icons;
    for (const auto& paint : painters) {
        QIcon icon;
        for (int scale : {1, 2}) {
            // A 16 by 16 size gives pixmaps of 16 and 32 pixels. With the device pixel ratio set,
            // both are painted in the same 16 logical units, which is why paint gets the unscaled
            // width.
            QPixmap pm(size * scale);
            pm.setDevicePixelRatio(scale);
            // A new pixmap has undefined contents, so it is cleared before anything is painted.
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            paint(p, qreal(size.width()));
            // Painting has to be finished before the icon takes the pixmap.
            p.end();
            icon.addPixmap(pm);
            icon.addPixmap(pm, QIcon::Disabled); // disabled pictures are not greyed
        }
        icons << icon;
    }
    return icons;
}

} // namespace orv

/*
 * Draws simple pictures with Qt, encodes them as image file bytes, and makes up entry names.
 * Colours, shapes and names follow from the seed alone, so the same arguments repeat the same
 * picture and name.
 */
#include "Pictures.h"

#include <QBuffer>
#include <QPainter>
#include <QRadialGradient>

#include <cstdio>

namespace orv::test {

QImage DrawPicture(int width, int height, unsigned seed) {
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const int hue = static_cast<int>((seed * 47u) % 360u);
    QLinearGradient bg(0, 0, width, height);
    bg.setColorAt(0, QColor::fromHsv(hue, 160, 230));
    bg.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 200, 90));
    p.fillRect(img.rect(), bg);
    const int n = 3 + static_cast<int>(seed % 4);
    for (int i = 0; i < n; ++i) {
        // The radius is 10 to 25 percent of the shorter side, and centres lie between 20 and 74
        // percent of each side, so the picture scales to any size.
        const double r = (0.10 + 0.05 * ((seed + static_cast<unsigned>(i)) % 4)) * std::min(width, height);
        const double cx = width * (0.2 + 0.6 * ((seed * 7u + static_cast<unsigned>(i) * 13u) % 10u) / 10.0);
        const double cy = height * (0.2 + 0.6 * ((seed * 3u + static_cast<unsigned>(i) * 29u) % 10u) / 10.0);
        QRadialGradient g(cx, cy, r);
        g.setColorAt(0, QColor::fromHsv((hue + 60 * i) % 360, 90, 255));
        g.setColorAt(1, QColor::fromHsv((hue + 60 * i) % 360, 255, 160));
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(cx, cy), r, r);
    }
    p.setBrush(QColor(255, 255, 255, 90));
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(width * (0.1 + 0.2 * i), height * 0.82, width * 0.12, height * 0.1));
    p.end();
    return img;
}

// jpegQuality matters for JPEG only. BMP is first converted to 24 bits per pixel, as drawn
// pictures have 32.
Bytes EncodePicture(const QImage& img, TPictureFormat format, int jpegQuality) {
    QByteArray ba;
    QBuffer buf(&ba);
    buf.open(QIODevice::WriteOnly);
    switch (format) {
    case TPictureFormat::Png: img.save(&buf, "PNG"); break;
    case TPictureFormat::Jpeg: img.save(&buf, "JPEG", jpegQuality); break;
    case TPictureFormat::Bmp: img.convertToFormat(QImage::Format_RGB888).save(&buf, "BMP"); break;
    }
    return Bytes(ba.begin(), ba.end());
}

std::u16string EntryName(unsigned seed) {
    // Sixteen hex digits and the terminator. The multiplication comes before the XOR, and as the
    // factor is odd, different seeds give different names.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx",
                  static_cast<unsigned long long>(seed) * 0x9E3779B97F4A7C15ULL ^ 0x5bd1e9955bd1e995ULL);
    return std::u16string(buf, buf + 16);
}

} // namespace orv::test

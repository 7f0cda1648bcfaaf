// Writes the program icon for the hicolor theme: the window's "open database" picture,
// drawn at each size rather than scaled, as <dir>/<n>x<n>/apps/orvanta.png.
#include "ImageCollection.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: orvanta-icons ORDNER\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const int n : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(n);
        const QIcon icon = orv::ImageCollectionIcons(QSize(n, n)).value(3);
        if (!QDir().mkpath(folder) || !icon.pixmap(QSize(n, n), 1.0).save(folder + QStringLiteral("/orvanta.png"))) {
            std::fprintf(stderr, "orvanta-icons: %s nicht geschrieben\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}

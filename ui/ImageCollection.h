// The window's eight pictures (`ImageCollection1`, names "133", "142", "146", "134",
// "135", "156", "36", "42" in this order), drawn in code so they read on light and dark
// styles alike.
#pragma once

#include <QIcon>
#include <QList>
#include <QSize>
#include <QStringList>

namespace orv {

QStringList ImageCollectionNames();
// Index 0 database list, 1 save, 2 picture, 3 open database, 4 browser grid, 5 tiles,
// 6 information, 7 reload.
QList<QIcon> ImageCollectionIcons(QSize size);

} // namespace orv

// Pictures we draw ourselves, encoded as PNG, JPEG or BMP, for demo caches and benchmarks.
#pragma once

#include "CacheWriter.h"

#include <QImage>

namespace orv::test {

enum class TPictureFormat { Png, Jpeg, Bmp };

// A deterministic picture (gradient, discs and bars) of the given size, varied by seed.
QImage DrawPicture(int width, int height, unsigned seed);
Bytes EncodePicture(const QImage& img, TPictureFormat format, int jpegQuality = 85);

// A 16-hex-digit entry name like Explorer's, derived from the seed.
std::u16string EntryName(unsigned seed);

} // namespace orv::test

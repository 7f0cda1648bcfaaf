/*
 * Turns stored bytes into images through Qt's reader, with the format fixed by the given kind
 * rather than guessed from the content. Both public decode functions share one template, which
 * checks the size claimed in the header and then lets a callback set the scaling before the pixels
 * are read. A graphic keeps its image and source bytes in step, so saving needs no re-encoding.
 */
#include "ThumbGraphics.h"

#include "FileIO.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>

namespace orv {

namespace {

const char* qtFormat(TThumbKind kind) {
    switch (kind) {
    case TThumbKind::Png: return "png";
    case TThumbKind::Jpeg: return "jpeg";
    case TThumbKind::Bitmap: break;
    }
    return "bmp";
}

} // namespace

namespace {

// The reader for data of the given kind, its header read: the image size, or an invalid
// one (and nothing to read) when the header is unreadable or claims too much.
template <class Configure>
QImage decode(std::span<const std::uint8_t> data, TThumbKind kind, Configure configure) {
    if (data.empty())
        return {};
    // The reader works on a view of the caller's bytes; nothing is copied.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    // Declared before the reader, which keeps a pointer to it and so must be destroyed first.
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, qtFormat(kind));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!PlausibleImageSize(size.width(), size.height(), data.size()))
        return {};
    // Scaling must be set before read(), which is where the pixels are decoded.
    configure(reader, size);
    QImage img;
    if (!reader.read(&img))
        return {};
    return img;
}

} // namespace

QImage DecodeImageData(std::span<const std::uint8_t> data, TThumbKind kind, QSize boundingSize) {
    return decode(data, kind, [boundingSize](QImageReader& reader, QSize size) {
        // The default boundingSize is invalid and means full size; smaller images are never
        // enlarged. A 4000x2 image bounded by 100x100 scales to 100x0, which expandedTo raises to
        // 100x1.
        if (boundingSize.isValid() && (size.width() > boundingSize.width() || size.height() > boundingSize.height()))
            reader.setScaledSize(size.scaled(boundingSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    });
}

QImage DecodeImageDataReduced(std::span<const std::uint8_t> data, TThumbKind kind, int divisor) {
    return decode(data, kind, [divisor](QImageReader& reader, QSize size) {
        // Low quality: no smoothing of the small result, which nobody looks at.
        reader.setQuality(0);
        // Division rounds down, so with divisor 8 a 1000x5 image becomes 125x1. The divisor must
        // not be zero.
        reader.setScaledSize(QSize(std::max(1, size.width() / divisor), std::max(1, size.height() / divisor)));
    });
}

bool TGraphic::LoadFromStream(std::span<const std::uint8_t> data) {
    FImage = DecodeImageData(data, Kind());
    if (FImage.isNull()) {
        // The old image is already replaced by a null one, so its bytes must go too.
        FData.clear();
        return false;
    }
    FData.assign(data.begin(), data.end());
    return true;
}

void TGraphic::SaveToFile(const std::filesystem::path& fileName) const {
    WriteNewFile(fileName, FData.data(), FData.size());
}

std::unique_ptr<TGraphic> NewGraphicOfKind(TThumbKind kind) {
    switch (kind) {
    case TThumbKind::Png: return std::make_unique<TPngImage>();
    case TThumbKind::Jpeg: return std::make_unique<TJPEGImage>();
    case TThumbKind::Bitmap: break;
    }
    return std::make_unique<TBitmap>();
}

std::unique_ptr<TGraphic> GetThumbGraphic(const TVLThumbsDB& db, std::int32_t index, std::u16string& ThumbName) {
    // Cleared first so that both early returns leave it empty.
    ThumbName.clear();
    const auto data = db.ReadThumbData(index);
    if (!data)
        return nullptr;
    auto graphic = NewGraphicOfKind(ThumbKindOf(*data));
    if (!graphic->LoadFromStream(*data))
        return nullptr;
    ThumbName = db.ThumbnailImages[static_cast<std::size_t>(index)].ThumbName;
    return graphic;
}

} // namespace orv

#include "ThumbGraphics.h"

#include "FileIO.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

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

QImage DecodeImageData(std::span<const std::uint8_t> data, TThumbKind kind, QSize boundingSize) {
    if (data.empty())
        return {};
    // The reader works on a view of the caller's bytes; nothing is copied.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                     static_cast<qsizetype>(data.size()));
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
    if (boundingSize.isValid() && (size.width() > boundingSize.width() || size.height() > boundingSize.height()))
        reader.setScaledSize(size.scaled(boundingSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage img;
    if (!reader.read(&img))
        return {};
    return img;
}

bool ThumbDataWellFormed(std::span<const std::uint8_t> data) {
    switch (ThumbKindOf(data)) {
    case TThumbKind::Png: return PngWellFormed(data);
    case TThumbKind::Jpeg: return JpegWellFormed(data);
    case TThumbKind::Bitmap: return BmpWellFormed(data);
    }
    return false;
}

bool TGraphic::LoadFromStream(std::span<const std::uint8_t> data) {
    FImage = DecodeImageData(data, Kind());
    if (FImage.isNull()) {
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

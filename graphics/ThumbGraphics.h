// Decoding of stored thumbnail data into images. The kind is chosen by the data's first
// two bytes only; an image keeps the exact bytes it was loaded from and saves those.
#pragma once

#include "ImageStructure.h"
#include "VLThumbsDB.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orv {

class TGraphic {
public:
    virtual ~TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    virtual TThumbKind Kind() const = 0;
    // Loads from exactly these bytes; false (and an empty image) if they do not decode.
    bool LoadFromStream(std::span<const std::uint8_t> data);
    // Writes the bytes the image was loaded from, unchanged. Throws std::system_error on
    // failure; never replaces an existing file and leaves nothing half-written behind.
    void SaveToFile(const std::filesystem::path& fileName) const;

    const QImage& Image() const { return FImage; }
    const std::vector<std::uint8_t>& Data() const { return FData; }
    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    const char16_t* DefaultExtension() const { return ThumbKindExtension(Kind()); }

protected:
    TGraphic() = default;

private:
    QImage FImage;
    std::vector<std::uint8_t> FData;
};

class TBitmap final : public TGraphic {
public:
    TThumbKind Kind() const override { return TThumbKind::Bitmap; }
};
class TPngImage final : public TGraphic {
public:
    TThumbKind Kind() const override { return TThumbKind::Png; }
};
class TJPEGImage final : public TGraphic {
public:
    TThumbKind Kind() const override { return TThumbKind::Jpeg; }
};

std::unique_ptr<TGraphic> NewGraphicOfKind(TThumbKind kind);

// Decodes data of the given kind, optionally scaled to fit into boundingSize (aspect
// ratio kept, decoded at that size where the format allows). Null image on failure or
// when the header claims more pixels than allowed.
QImage DecodeImageData(std::span<const std::uint8_t> data, TThumbKind kind, QSize boundingSize = {});

// Decodes with each side divided by divisor where the format can decode at a reduced
// size (JPEG, from 1/8: every coded byte is still read and entropy-decoded, so the data
// fails exactly where a full decode fails); other formats are decoded whole and scaled.
QImage DecodeImageDataReduced(std::span<const std::uint8_t> data, TThumbKind kind, int divisor);

// The thumbnail decoded into an image of its kind, or nullptr. ThumbName is the entry's
// name on success and empty otherwise. A negative index raises std::out_of_range; an
// unreadable cache raises std::system_error.
std::unique_ptr<TGraphic> GetThumbGraphic(const TVLThumbsDB& db, std::int32_t index, std::u16string& ThumbName);

} // namespace orv

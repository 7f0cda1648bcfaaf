// Pictures from a cache entry's stored bytes, decoded by the system (WIC) and scaled to a
// cell: only the scaled picture is held, never the full one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>

namespace orv::win {

// One decoded, scaled picture: a 32-bit premultiplied DIB section.
class TPicture {
public:
    TPicture(HBITMAP bitmap, int width, int height) : FBitmap(bitmap), FWidth(width), FHeight(height) {}
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    HBITMAP Bitmap() const { return FBitmap; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    std::size_t Bytes() const { return static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight) * 4; }
    // Drawn centred into the rectangle with its alpha.
    void Draw(HDC dc, const RECT& into) const;

private:
    HBITMAP FBitmap;
    int FWidth;
    int FHeight;
};

// The picture in the bytes, scaled to fit maxWidth x maxHeight with its aspect ratio (never
// enlarged unless grow is set); none when the bytes are no picture the structure checks and
// the system's decoders accept. Call on a thread that has joined COM.
std::unique_ptr<TPicture> DecodePicture(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight,
                                        bool grow = false);

} // namespace orv::win

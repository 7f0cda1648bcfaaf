// Structure checks of encoded images without decoding their pixels: headers, segment
// and chunk bounds, table references and checksums. They accept what the decoders can
// load and refuse what the decoders refuse for a reason found outside the compressed
// pixel stream, in a few microseconds per image.
#pragma once

#include <cstdint>
#include <span>

namespace orv {

// Largest image we decode: thumbnails are at most 2560 pixels wide; anything claiming
// far more than its data can hold is refused before a pixel buffer is allocated.
inline constexpr int MaxImageSide = 16384;
inline constexpr std::int64_t MaxImagePixels = 40LL * 1024 * 1024;
inline constexpr std::int64_t MaxPixelsPerDataByte = 8800; // 1-bit PNG at deflate's best ratio

bool PlausibleImageSize(std::int64_t width, std::int64_t height, std::size_t dataSize);

// Baseline, extended or progressive 8-bit JPEG (Huffman or arithmetic): markers from SOI
// through the first scan header, frame and scan parameters, quantisation and Huffman
// tables. Scan data cut short is accepted, as the decoder fills it in.
bool JpegWellFormed(std::span<const std::uint8_t> data);

// PNG: signature, IHDR first and valid, every chunk inside the data, critical chunks'
// CRCs, a palette where the colour type needs one, and at least one IDAT before IEND.
bool PngWellFormed(std::span<const std::uint8_t> data);

// BMP file image: file and info header, bit depth and compression, colour table and bit
// masks inside the data, some pixel data. Pixel rows cut short are accepted, as the
// decoder keeps them.
bool BmpWellFormed(std::span<const std::uint8_t> data);

// The structure check: true when the data is a well-formed image of the kind its first
// two bytes name, checked without decoding. It accepts everything GetThumbGraphic loads
// and refuses what it refuses for a damaged header, a wrong checksum or data cut short;
// it may accept data whose compressed pixels are broken. The fast first step of every
// decoder's answer.
bool ThumbDataWellFormed(std::span<const std::uint8_t> data);

} // namespace orv

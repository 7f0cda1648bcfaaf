// The decodability answer of the decoders GetThumbGraphic uses, made without building
// the pixels where a format allows: the same data decodes or fails, at a fraction of
// the cost. Exporting many entries asks this for each one.
#pragma once

#include "ThumbExport.h"

#include <cstdint>
#include <span>

namespace orv {

class TQtThumbDecoder final : public TThumbDecoder {
public:
    // First the structure check (a few microseconds, never refuses what decodes), then
    // per kind: JPEG decoded at an eighth of its size (every coded byte is still read
    // and entropy-decoded), PNG's image data inflated and its row filters checked as
    // the PNG decoder reads them, a bitmap decoded (plain rows cost no more).
    bool Decodes(std::span<const std::uint8_t> data) const override;
};

// The instance everything shares; it holds no state.
const TThumbDecoder& QtThumbDecoder();

// The PNG step alone, for data the structure check has accepted: the rows the decoder
// would read inflate from the IDAT chunks, each with a known filter, as the decoder
// feeds them, and the stream ends where the decoder accepts its end.
bool PngImageDataSound(std::span<const std::uint8_t> data);

} // namespace orv

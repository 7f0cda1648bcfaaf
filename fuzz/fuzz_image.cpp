// Arbitrary image data as the one entry of a well-formed cache: GetThumbGraphic, and
// the scaled decode the views use, never crash, hang or build an image larger than
// the limits, whatever size the header claims; the structure check never refuses data
// that loads, and the decodability answer that exporting asks is the decoder's own.
#include "CacheWriter.h"
#include "FuzzSupport.h"
#include "ThumbDecoders.h"
#include "ThumbGraphics.h"
#include "VLThumbsDB.h"

using namespace orv;
using namespace orv::fuzz;

namespace {

void checkImage(const QImage& img) {
    if (img.isNull())
        return;
    Require(img.width() <= MaxImageSide && img.height() <= MaxImageSide, "image side beyond the limit");
    Require(std::int64_t{img.width()} * img.height() <= MaxImagePixels, "image beyond the pixel limit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return -1; // a record without data has no entry
    const TFuzzEnv& env = Env();
    test::TCacheLayout layout;
    layout.records = {{u"0123456789abcdef", test::Bytes(data, data + size)}};
    const test::Bytes file = BuildCache(layout);
    WriteInput(file.data(), file.size());

    const auto db = TVLThumbsDB::CreateBuffered(env.cache);
    Require(db->NumThumbs() == 1, "one record, not one entry");
    std::u16string name;
    const auto graphic = GetThumbGraphic(*db, 0, name);
    Require(graphic ? name == u"0123456789abcdef" : name.empty(), "name does not match the answer");
    if (graphic) {
        checkImage(graphic->Image());
        Require(graphic->Data() == layout.records[0].data, "image keeps other bytes than the entry's");
    }
    const std::span<const std::uint8_t> in(data, size);
    Require(!graphic || ThumbDataWellFormed(in), "structure check refuses data that loads");
    Require(QtThumbDecoder().Decodes(in) == (graphic != nullptr), "decodability answer differs from the decoder");

    const QImage small = DecodeImageData(in, ThumbKindOf(in), QSize(96, 96));
    checkImage(small);
    if (!small.isNull())
        Require(small.width() <= 96 && small.height() <= 96, "scaled decode larger than asked");
    return 0;
}

// Extraction of every entry of an arbitrary cache: the stream is exactly the entry's
// bytes or none, and a decoded image is of the kind its first two bytes name, keeps
// those bytes, and comes with the entry's name (none comes with an empty name).
#include "FuzzSupport.h"
#include "ThumbGraphics.h"
#include "VLThumbsDB.h"

#include <stdexcept>

using namespace orv;
using namespace orv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzEnv& env = Env();
    WriteInput(data, size);
    const auto db = TVLThumbsDB::CreateBuffered(env.cache);
    const std::int32_t n = db->NumThumbs();
    for (std::int32_t i = 0; i < n; ++i) {
        const auto& e = db->ThumbnailImages[static_cast<std::size_t>(i)];
        const bool inside = std::uint64_t{e.fileOffset} + e.Datasize <= size;
        const std::span<const std::uint8_t> expected =
            inside ? std::span<const std::uint8_t>(data + e.fileOffset, e.Datasize) : std::span<const std::uint8_t>();

        const auto stream = db->GetThumbStream(i);
        Require(stream.has_value() == inside, "stream present although the data is not inside the file, or absent");
        if (stream)
            Require(std::equal(stream->begin(), stream->end(), expected.begin(), expected.end()),
                    "stream differs from the bytes at fileOffset");

        std::u16string name = u"stale";
        const auto graphic = GetThumbGraphic(*db, i, name);
        if (!graphic) {
            Require(name.empty(), "no image but a name");
            continue;
        }
        Require(inside, "image from data outside the file");
        Require(name == e.ThumbName, "image with another name than its entry");
        Require(graphic->Kind() == ThumbKindOf(expected), "image kind not chosen by the first two bytes");
        Require(std::equal(graphic->Data().begin(), graphic->Data().end(), expected.begin(), expected.end()),
                "image keeps other bytes than the entry's");
        Require(!graphic->Image().isNull(), "image without pixels");
    }
    Require(!db->GetThumbStream(n), "stream for the index equal to the count");
    std::u16string name;
    Require(!GetThumbGraphic(*db, n, name) && name.empty(), "image for the index equal to the count");
    try {
        (void)db->GetThumbStream(-1);
        Fail("negative index accepted");
    } catch (const std::out_of_range&) {
    }
    return 0;
}

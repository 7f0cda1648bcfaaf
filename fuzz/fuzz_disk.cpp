// Discovery in any disk: the partition table, each volume's file system, the profile folders,
// deleted names, the free clusters and the files found, read in place. Nothing may crash or
// hang; a refused image says why; every volume lies in the image, its free clusters in the
// volume, in order; every file found is named from the root and found again by its address.
#include "DiskImage.h"
#include "DiskInput.h"
#include "FuzzSupport.h"

#include <array>

using namespace orv;
using namespace orv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto disk = std::make_shared<TSparseDisk>(std::span<const std::uint8_t>(data, size));
    std::string why;
    const auto img = image::TDiskImage::FromSource(disk, why);
    if (!img) {
        Require(!why.empty(), "an image refused without a reason");
        return 0;
    }
    for (const auto& p : img->Problems())
        Require(!p.text.empty(), "a problem without its text");
    for (const auto& v : img->Volumes()) {
        Require(v.offset < img->Size(), "a volume starts past the image");
        std::uint64_t end = 0;
        for (const auto& r : img->Unallocated(v)) {
            Require(r.length > 0 && r.offset >= end, "free clusters out of order");
            Require(r.offset >= v.offset, "free clusters before their volume");
            end = r.offset + r.length;
        }
    }
    const auto found = img->Survey();
    for (const auto& p : found.problems)
        Require(!p.text.empty(), "a problem without its text");
    std::array<std::uint8_t, 4096> buf{};
    for (const auto& f : found.files) {
        Require(!f.path.empty() && f.path[0] == '/', "a file not named from the root");
        if (f.kind != image::TFoundKind::SearchIndex)
            Require(!f.user.empty(), "a profile's cache without its user");
        if (const auto src = img->OpenFile(f, why)) {
            const std::int64_t n = src->Size();
            for (std::uint64_t at = 0; at < 16 * buf.size() && static_cast<std::int64_t>(at) < n; at += buf.size()) {
                const std::int64_t got = src->ReadAt(at, buf.data(), buf.size());
                Require(got <= static_cast<std::int64_t>(buf.size()), "read more than asked");
                if (got <= 0)
                    break;
            }
        }
        if (!f.deleted)
            Require(img->FindPath(f.partition, f.path, why).has_value(), "a found file is not found by its address");
    }
    return 0;
}

#include "ImageInput.h"

#include "EvidenceFile.h"
#include "TextUtils.h"

namespace orv::report {

namespace fs = std::filesystem;

std::string VolumeText(unsigned partition, std::uint64_t offset) {
    return "p" + std::to_string(partition) + "@" + std::to_string(offset);
}

TInput ImageFileInput(const std::string& imageGiven, const std::shared_ptr<image::TDiskImage>& img,
                      const image::TFoundFile& f, const std::string& given) {
    TInput in;
    in.given = given;
    in.path = fs::path(Utf8ToUtf16(given));
    in.image = imageGiven;
    in.volume = VolumeText(f.partition, f.volumeOffset);
    in.user = f.user;
    in.deletedFile = f.deleted;
    in.open = [img, f, path = in.path](std::string& why) -> std::unique_ptr<TEvidenceFile> {
        auto src = img->OpenFile(f, why);
        return src ? TEvidenceFile::FromSource(std::move(src), path) : nullptr;
    };
    const std::size_t slash = f.path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : f.path.substr(0, slash);
    in.openBeside = [img, partition = f.partition, folder](const fs::path& idxPath) -> std::unique_ptr<TEvidenceFile> {
        std::string why;
        const auto idx = img->FindPath(partition, folder + "/" + Utf16ToUtf8(idxPath.filename().u16string()), why);
        if (!idx || idx->deleted)
            return nullptr;
        auto src = img->OpenFile(*idx, why);
        return src ? TEvidenceFile::FromSource(std::move(src), idxPath) : nullptr;
    };
    return in;
}

} // namespace orv::report

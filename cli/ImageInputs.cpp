#include "ImageInputs.h"

#include "ImageInput.h"

#include "CliCommon.h"
#include "EvidenceFile.h"
#include "FileIO.h"
#include "TextUtils.h"

#include <algorithm>
#include <system_error>

namespace orv::cli {

namespace fs = std::filesystem;

std::string VolumeText(unsigned partition, std::uint64_t offset) { return report::VolumeText(partition, offset); }

bool TImages::IsImageArg(const std::string& arg) {
    // The image part must exist, so a path that merely parses as an address still gets the plain
    // check below.
    if (const auto a = image::ParseAddress(arg); a && FileExists(a->image))
        return true;
    const fs::path p = PathArg(arg);
    std::error_code ec;
    return image::LooksLikeImage(p) && fs::is_regular_file(p, ec);
}

std::shared_ptr<image::TDiskImage> TImages::Get(const std::string& given, std::string& why) {
    if (const auto it = FOpen.find(given); it != FOpen.end())
        return it->second;
    std::shared_ptr<image::TDiskImage> img = image::TDiskImage::Open(PathArg(given), why);
    // Only a success is kept, under the text as given: a failed image is tried again and fills why
    // again, and two spellings of one path open twice.
    if (img)
        FOpen.emplace(given, img);
    return img;
}

std::vector<fs::path> TImages::Files() const {
    std::vector<fs::path> files;
    for (const auto& [given, img] : FOpen)
        for (auto& f : img->Files())
            files.push_back(std::move(f));
    return files;
}

report::TInput TImages::input(const std::string& imageGiven, const std::shared_ptr<image::TDiskImage>& img,
                              const image::TFoundFile& f, const std::string& given) {
    return report::ImageFileInput(imageGiven, img, f, given);
}

void TImages::noteIndexes(const std::string& given, const image::TDiskImage& img,
                          const std::vector<image::TFoundFile>& found) {
    // Several addresses into one image would otherwise list its indexes again each time.
    if (FIndexesNoted[given])
        return;
    FIndexesNoted[given] = true;
    // One index per volume: Windows.db before Windows.edb, as in a folder.
    std::map<std::string, const image::TFoundFile*> perVolume;
    for (const auto& f : found) {
        if (f.kind != image::TFoundKind::SearchIndex)
            continue;
        const std::string key = given + "#" + VolumeText(f.partition, f.volumeOffset);
        const bool isDb = f.path.size() >= 3 && f.path.substr(f.path.size() - 3) == ".db";
        // A .db replaces what was there and anything else only fills a gap, so the order of
        // finding .db and .edb does not matter. The pointers lead into found and hold only during
        // this call.
        if (!perVolume.count(key) || isDb)
            perVolume[key] = &f;
    }
    for (const auto& [key, f] : perVolume) {
        TImageSearchIndex ix;
        ix.key = key;
        ix.shown = image::AddressText(given, f->partition, f->path);
        // Without a slash, rfind gives npos, and adding 1 wraps to 0: the whole path is the name.
        ix.name = f->path.substr(f->path.rfind('/') + 1);
        std::string why;
        ix.file = img.OpenFile(*f, why);
        if (const auto wal = img.FindPath(f->partition, f->path + "-wal", why); wal && !wal->deleted)
            ix.wal = img.OpenFile(*wal, why);
        // An index that cannot be opened is left out without a message; one without a -wal file is
        // kept.
        if (ix.file)
            FIndexes.push_back(std::move(ix));
    }
}

void TImages::note(const std::string& given, const image::TImageProblem& p, std::vector<std::string>& errors) {
    if (p.damage)
        errors.push_back(given + ": " + p.text);
    else
        FErr << "orvanta-cli: " << TerminalText(given) << ": " << p.text << "\n";
}

std::vector<report::TInput> TImages::Expand(const std::string& arg, std::vector<std::string>& errors) {
    if (!IsImageArg(arg))
        return report::ExpandInputs({arg}, errors);
    if (!image::ImagesSupported()) {
        errors.push_back(arg + ": " + image::kNoImageSupport);
        return {};
    }
    std::vector<report::TInput> inputs;
    std::string why;
    if (const auto a = image::ParseAddress(arg); a && FileExists(a->image)) {
        const std::string imageGiven = arg.substr(0, arg.rfind("#p" + std::to_string(a->partition) + ":"));
        const auto img = Get(imageGiven, why);
        if (!img) {
            errors.push_back(imageGiven + ": " + why);
            return {};
        }
        const auto f = img->FindPath(a->partition, a->path, why);
        if (!f) {
            errors.push_back(arg + ": " + why);
            return {};
        }
        noteIndexes(imageGiven, *img, img->Discover());
        inputs.push_back(input(imageGiven, img, *f, arg));
        return inputs;
    }
    const auto img = Get(arg, why);
    if (!img) {
        errors.push_back(arg + ": " + why);
        return {};
    }
    // Each failure is named; whatever else the image holds is still read.
    for (const auto& p : img->Problems())
        note(arg, p, errors);
    if (img->Volumes().empty()) {
        // Said once, unless a named failure already says why.
        const auto& problems = img->Problems();
        if (std::none_of(problems.begin(), problems.end(), [](const auto& p) { return p.damage; }))
            errors.push_back(arg + ": kein lesbares Dateisystem im Image");
        return {};
    }
    const auto discovery = img->Survey();
    for (const auto& p : discovery.problems)
        note(arg, p, errors);
    const auto& found = discovery.files;
    noteIndexes(arg, *img, found);
    std::size_t deleted = 0;
    for (const auto& f : found) {
        if (f.kind != image::TFoundKind::Cache)
            continue;
        inputs.push_back(input(arg, img, f, image::AddressText(arg, f.partition, f.path)));
        deleted += f.deleted ? 1 : 0;
    }
    FErr << "orvanta-cli: " << TerminalText(arg) << ": " << img->Volumes().size() << " Datenträger, " << inputs.size()
         << " Caches in Benutzerprofilen";
    if (deleted)
        FErr << " (davon " << deleted << " gelöscht)";
    FErr << "\n";
    return inputs;
}

std::vector<report::TInput> TImages::ExpandAll(const std::vector<std::string>& args, std::vector<std::string>& errors,
                                               std::vector<std::size_t>* argumentOf) {
    std::vector<report::TInput> all;
    for (std::size_t a = 0; a < args.size(); ++a)
        for (auto& in : Expand(args[a], errors)) {
            // argumentOf grows in step with all: two inputs from the first argument and one from
            // the second append 0, 0, 1. It must start empty for the positions to match.
            all.push_back(std::move(in));
            if (argumentOf)
                argumentOf->push_back(a);
        }
    return all;
}

} // namespace orv::cli

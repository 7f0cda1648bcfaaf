// Disk images among a command's paths. An image gives every cache its profiles hold (deleted
// ones too, marked), an address IMAGE#pN:/path the one file it names; every other path is
// expanded as before. Each image is opened once per run and read in place.
#pragma once

#include "CacheReport.h"
#include "DiskImage.h"
#include "SearchPaths.h"

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orv::cli {

class TImages {
public:
    explicit TImages(std::ostream& err) : FErr(err) {}

    // Whether arg names an image or a file inside one (by its address).
    static bool IsImageArg(const std::string& arg);

    // The caches of one argument: an image's or an address's through the image, anything
    // else through report::ExpandInputs. Problems go to errors (German).
    std::vector<report::TInput> Expand(const std::string& arg, std::vector<std::string>& errors);
    // Every argument in order, with the position of the argument each input came from.
    std::vector<report::TInput> ExpandAll(const std::vector<std::string>& args, std::vector<std::string>& errors,
                                          std::vector<std::size_t>* argumentOf = nullptr);

    // The search indexes found on the volumes of the images expanded so far.
    const std::vector<TImageSearchIndex>& SearchIndexes() const { return FIndexes; }

    // Every file of every image opened so far (each segment), for checks that an output
    // never replaces an input.
    std::vector<std::filesystem::path> Files() const;

    // The image as given, opened once per run; none (why set) when it cannot be.
    std::shared_ptr<image::TDiskImage> Get(const std::string& given, std::string& why);

private:
    // A problem of the image: damage among the errors, a mere fact on the error stream.
    void note(const std::string& given, const image::TImageProblem& p, std::vector<std::string>& errors);
    void noteIndexes(const std::string& given, const image::TDiskImage& img,
                     const std::vector<image::TFoundFile>& found);
    report::TInput input(const std::string& imageGiven, const std::shared_ptr<image::TDiskImage>& img,
                         const image::TFoundFile& f, const std::string& given);

    std::ostream& FErr;
    std::map<std::string, std::shared_ptr<image::TDiskImage>> FOpen;
    std::map<std::string, bool> FIndexesNoted;
    std::vector<TImageSearchIndex> FIndexes;
};

// "p2@1048576": the volume column's text.
std::string VolumeText(unsigned partition, std::uint64_t offset);

} // namespace orv::cli

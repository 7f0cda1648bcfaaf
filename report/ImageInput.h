// A cache found inside a disk image as a report input: read in place through the image,
// its index file beside it on the same volume, its image, volume and profile named.
#pragma once

#include "CacheReport.h"
#include "DiskImage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orv::report {

// "p2@1048576": the partition's number and the volume's byte offset, as the report's
// volume column has it.
std::string VolumeText(unsigned partition, std::uint64_t offset);

// imageGiven: the image as the examiner named it; given: how the input is shown (its
// address, as a rule).
TInput ImageFileInput(const std::string& imageGiven, const std::shared_ptr<image::TDiskImage>& img,
                      const image::TFoundFile& f, const std::string& given);

} // namespace orv::report

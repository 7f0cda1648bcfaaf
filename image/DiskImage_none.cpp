// Builds without the image libraries (Windows): every image is refused with one clear text.
#include "DiskImage.h"

namespace orv::image {

const char* const kNoImageSupport = "Dieses Programm wurde ohne Unterstützung für Disk-Images gebaut und liest keine "
                                    "Images (E01, RAW, VHD, VHDX, VMDK); Images unter Linux auswerten";

bool ImagesSupported() { return false; }

std::unique_ptr<TDiskImage> TDiskImage::Open(const std::filesystem::path&, std::string& why) {
    why = kNoImageSupport;
    return nullptr;
}

std::unique_ptr<TDiskImage> TDiskImage::FromSource(std::shared_ptr<const TReadSource>, std::string& why) {
    why = kNoImageSupport;
    return nullptr;
}

} // namespace orv::image

#pragma once

#include <filesystem>

namespace orv::fuzz {

// Small disks for fuzz_disk, in its sparse form: FAT and NTFS volumes holding a profile's
// cache folder, bare and inside MBR and GPT tables, made with Debian's tools (mtools,
// mkntfs, ntfscp, sfdisk). Where a tool is missing, fewer seeds.
void WriteDiskSeeds(const std::filesystem::path& dir);

} // namespace orv::fuzz

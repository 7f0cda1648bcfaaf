// The decoders from orvanta-decoders.so, loaded on first use. Only the module beside the
// executable (or in its installed library folder) is loaded, by absolute path: never one
// found through the search path or the working folder.
#include "CliDecoder.h"

#include "DecoderModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace orv::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "orvanta-decoders.so";

class TModuleDecoder final : public TThumbDecoder {
public:
    explicit TModuleDecoder(TOrvDecodesFn fn) : FDecodes(fn) {}
    bool Decodes(std::span<const std::uint8_t> data) const override { return FDecodes(data.data(), data.size()) != 0; }

private:
    TOrvDecodesFn FDecodes;
};

TOrvDecodesFn loadModule() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw std::runtime_error("Die Bilddecoder konnten nicht geladen werden: Programmordner unbekannt");
    const fs::path dir = exe.parent_path();
    std::string reasons;
    for (const fs::path& candidate : {dir / kModuleName, dir.parent_path() / "lib" / "orvanta" / kModuleName}) {
        if (!fs::is_regular_file(candidate, ec))
            continue;
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = ::dlerror();
            reasons += std::string("; ") + (why ? why : candidate.string());
            continue;
        }
        // Kept loaded for the life of the process: the image libraries do not unload cleanly.
        const auto abi = reinterpret_cast<TOrvDecoderAbiFn>(::dlsym(module, "orv_decoder_abi"));
        const auto decodes = reinterpret_cast<TOrvDecodesFn>(::dlsym(module, "orv_decodes"));
        if (abi && decodes && abi() == ORV_DECODER_ABI)
            return decodes;
        reasons += "; " + candidate.string() + " passt nicht zu diesem Programm";
    }
    throw std::runtime_error(std::string("Die Bilddecoder (") + kModuleName + ") konnten nicht geladen werden" +
                             (reasons.empty() ? ": nicht gefunden in " + dir.string() : reasons));
}

} // namespace

const TThumbDecoder& ThumbDecoder() {
    static const TModuleDecoder decoder(loadModule());
    return decoder;
}

} // namespace orv::cli

// The image decoders as a module of their own: the command line loads it on first use,
// so commands that do not decode start without the image libraries.
#include "DecoderModule.h"

#include "ThumbDecoders.h"

#include <QString>
#include <QtGlobal>

#include <iostream>
#include <span>

namespace {

// Decoder warnings about damaged thumbnails would drown the output; the counts say it.
const bool kQuietDecoders = [] {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtFatalMsg || type == QtCriticalMsg)
            std::cerr << msg.toStdString() << '\n';
    });
    return true;
}();

} // namespace

extern "C" {

__attribute__((visibility("default"))) int orv_decoder_abi() { return ORV_DECODER_ABI; }

__attribute__((visibility("default"))) int orv_decodes(const unsigned char* data, std::size_t size) {
    return orv::QtThumbDecoder().Decodes(std::span<const std::uint8_t>(data, size)) ? 1 : 0;
}
}

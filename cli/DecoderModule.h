// The interface of the decoder module, orvanta-decoders.so: plain C, so the command
// line and the module need not share a C++ runtime layout.
#pragma once

#include <cstddef>

#define ORV_DECODER_ABI 1

extern "C" {
// ORV_DECODER_ABI of the module.
typedef int (*TOrvDecoderAbiFn)();
// 1 when the data decodes as the window would decode it, 0 otherwise. Thread-safe.
typedef int (*TOrvDecodesFn)(const unsigned char* data, std::size_t size);
}

// The decoder behind the commands' decodability answers. Every command asks it here, so
// the decoders are loaded on first use and commands that never decode start without them.
#pragma once

#include "ThumbExport.h"

namespace orv::cli {

// Throws std::runtime_error (German text) when the decoders cannot be loaded.
const TThumbDecoder& ThumbDecoder();

} // namespace orv::cli

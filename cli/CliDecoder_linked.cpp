// The decoders linked in: for builds without the module (Windows) and for the tests.
#include "CliDecoder.h"

#include "ThumbDecoders.h"

namespace orv::cli {

const TThumbDecoder& ThumbDecoder() { return QtThumbDecoder(); }

} // namespace orv::cli

/*
 * Supplies the commands' decoder by forwarding to QtThumbDecoder.
 */
#include "CliDecoder.h"

#include "ThumbDecoders.h"

namespace orv::cli {

// Passes the reference on, owning nothing.
const TThumbDecoder& ThumbDecoder() { return QtThumbDecoder(); }

} // namespace orv::cli

#pragma once
// LAME prints its messages (the encoder configuration, decoder warnings)
// through report functions; ours sends them to the library log at debug level
// instead of standard error. Used by Mp3Encoder and Mp3Decoder.

#include <cstdarg>

namespace orvane {

void logLameMessage(const char* format, va_list arguments);

}  // namespace orvane

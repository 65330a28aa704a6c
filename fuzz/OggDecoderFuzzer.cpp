// libFuzzer target: arbitrary bytes into the Ogg Vorbis decoder (see DecoderFuzzTargets.h).
#include "DecoderFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvane::fuzzing::requireNoProblem(orvane::fuzzing::checkOggDecoder(data, size));
  return 0;
}

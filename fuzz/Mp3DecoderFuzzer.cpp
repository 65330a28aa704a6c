// libFuzzer target: arbitrary bytes into the MP3 decoder (see DecoderFuzzTargets.h).
#include "DecoderFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvane::fuzzing::requireNoProblem(orvane::fuzzing::checkMp3Decoder(data, size));
  return 0;
}

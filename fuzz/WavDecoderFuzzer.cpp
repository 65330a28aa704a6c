// libFuzzer target: arbitrary bytes into the WAV decoders (whole-file and streaming) (see DecoderFuzzTargets.h).
#include "DecoderFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvane::fuzzing::requireNoProblem(orvane::fuzzing::checkWavDecoder(data, size));
  return 0;
}

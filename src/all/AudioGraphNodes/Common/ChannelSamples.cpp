/*
 * Multiplies one channel's samples by a constant gain, stepping through each run by its own
 * stride.
 */
#include "AudioGraphNodes/Common/ChannelSamples.h"

namespace orvane {

void scaleChannel(ChannelSamples<const float> input, ChannelSamples<float> output, std::uint32_t frames, float gain) {
  // With both strides 1 the samples are contiguous, and the loop needs no index multiplication.
  if (input.stride == 1 && output.stride == 1) {
    for (std::uint32_t f = 0; f < frames; ++f) output.data[f] = input.data[f] * gain;
    return;
  }
  for (std::uint32_t f = 0; f < frames; ++f) output.data[f * output.stride] = input.data[f * input.stride] * gain;
}

}  // namespace orvane

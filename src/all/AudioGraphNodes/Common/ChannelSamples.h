#pragma once
// Per-channel kernels the level nodes share, over the strided channel views
// of AudioGraph/AudioBus/BusSamples.h (planar and interleaved alike).
//
// Threads: called from block processing; nothing here allocates, locks or
// throws.

#include <cstdint>

#include "AudioGraph/AudioBus/BusSamples.h"

namespace orvane {

/// output[f] = input[f] * gain for f < frames. The two runs may be the same.
void scaleChannel(ChannelSamples<const float> input, ChannelSamples<float> output, std::uint32_t frames, float gain);

}  // namespace orvane

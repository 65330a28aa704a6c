#pragma once
// Layout-free access to the channels of a buffer view, for node kernels.
//
// A graph hands a node whatever views its caller and its pool hold: planar or
// interleaved, and on a direct call not even of the same shape on both sides.
// These helpers treat channel c of any view as a strided run of samples and
// never read or write outside either view, so a node's block call neither
// throws nor overruns when two views differ; the planar case (stride 1) runs
// as a plain loop the compiler vectorises.
//
// Threads: called from block processing; nothing here allocates, locks or
// throws.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioGraph/AudioBus/AudioBus.h"

namespace orvane {

/// Sample f of one channel lies at data[f * stride].
template <typename Sample>
struct ChannelSamples {
  Sample* data;
  std::size_t stride;
};

inline ChannelSamples<const float> readChannel(const AudioBuffer<float>& buffer, std::uint32_t channel) {
  if (buffer.getIsInterleaved()) return {buffer.getReadPointer(0) + channel, buffer.getNumberOfChannels()};
  return {buffer.getReadPointer(channel), 1};
}

inline ChannelSamples<float> writeChannel(AudioBuffer<float>& buffer, std::uint32_t channel) {
  if (buffer.getIsInterleaved()) return {buffer.getWritePointer(0) + channel, buffer.getNumberOfChannels()};
  return {buffer.getWritePointer(channel), 1};
}

/// The channel and frame counts both views hold.
inline std::uint32_t commonChannels(const AudioBuffer<float>& a, const AudioBuffer<float>& b) {
  return std::min(a.getNumberOfChannels(), b.getNumberOfChannels());
}
inline std::uint32_t commonFrames(const AudioBuffer<float>& a, const AudioBuffer<float>& b) {
  return std::min(a.getNumberOfFrames(), b.getNumberOfFrames());
}

/// output[f] = input[f] * gain for f < frames. The two runs may be the same.
void scaleChannel(ChannelSamples<const float> input, ChannelSamples<float> output, std::uint32_t frames, float gain);

/// Copies the samples the two views have in common and the sample rate. Views
/// of one shape and layout are copied as AudioBuffer::copyFrom does; others
/// channel by channel over the smaller counts.
void copySamples(const AudioBuffer<float>& input, AudioBuffer<float>& output);

/// AudioBus::copyFrom without its shape check: an unconnected output is
/// skipped, an unconnected input clears the output, else copySamples.
void copyBus(const AudioBus& input, const AudioBus& output);

}  // namespace orvane

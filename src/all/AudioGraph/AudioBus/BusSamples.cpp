/*
 * Copies and clears samples between buffers whose layout or size may differ. copyBusSamples
 * settles missing buffers and passes the rest to copySamples, which chooses between a whole-buffer
 * copy, a clear and a channel-by-channel copy through copyChannel.
 */
#include "AudioGraph/AudioBus/BusSamples.h"

namespace orvane {

void copySamples(const AudioBuffer<float>& from, AudioBuffer<float>& to, ShapeMismatch onMismatch) {
  if (haveSameShape(from, to)) {
    to.copyFrom(from);
    return;
  }
  const bool sameCounts = from.getNumberOfChannels() == to.getNumberOfChannels() &&
                          from.getNumberOfFrames() == to.getNumberOfFrames();
  // Equal counts in another layout pass this test, so planar to interleaved is converted even
  // under ShapeMismatch::clear.
  if (!sameCounts && onMismatch == ShapeMismatch::clear) {
    to.clear();
    return;
  }
  // From 2 channels of 256 frames to 1 channel of 128, this copies the first 128 frames of channel
  // 0.
  const std::uint32_t frames = commonFrames(from, to);
  for (std::uint32_t c = 0; c < commonChannels(from, to); ++c) copyChannel(from, c, to, c, frames);
  // copyChannel moves samples only, so the rate has to be carried over here.
  to.setSampleRate(from.getSampleRate());
}

void copyBusSamples(const AudioBus& from, const AudioBus& to, ShapeMismatch onMismatch) {
  AudioBuffer<float>* target = to.getBuffer();
  if (target == nullptr) return;
  if (const AudioBuffer<float>* source = from.getBuffer())
    copySamples(*source, *target, onMismatch);
  else
    target->clear();
}

void copyChannel(const AudioBuffer<float>& from, std::uint32_t fromChannel, AudioBuffer<float>& to,
                 std::uint32_t toChannel, std::uint32_t numberOfFrames) {
  const ChannelSamples<const float> source = readChannel(from, fromChannel);
  const ChannelSamples<float> target = writeChannel(to, toChannel);
  if (source.stride == 1 && target.stride == 1) {
    // The planar case as a plain loop the compiler vectorises.
    for (std::uint32_t f = 0; f < numberOfFrames; ++f) target.data[f] = source.data[f];
    return;
  }
  // In interleaved stereo, frame 3 of channel 1 is sample 1 + 3 * 2 = 7 of the buffer.
  for (std::uint32_t f = 0; f < numberOfFrames; ++f) target[f] = source[f];
}

void clearChannel(AudioBuffer<float>& buffer, std::uint32_t channel) {
  const ChannelSamples<float> target = writeChannel(buffer, channel);
  // Stepping by the stride leaves the other channels of an interleaved buffer untouched.
  for (std::uint32_t f = 0; f < buffer.getNumberOfFrames(); ++f) target[f] = 0.0f;
}

}  // namespace orvane

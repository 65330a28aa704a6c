#pragma once
// Moving samples between buses and buffers of any layout, for block code.
//
// A node or a graph end meets whatever views its caller and the graph's pool
// hold: planar or interleaved, and on a direct call not even of the same
// shape on both sides. These helpers treat channel c of any view as a strided
// run of samples, never read or write outside either view and never throw,
// so a block call neither overruns nor raises on the audio thread. Views of
// one shape and layout are copied as AudioBuffer::copyFrom does; views that
// differ only in layout are converted sample by sample; views of other
// channel or frame counts follow the caller's ShapeMismatch choice.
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
  Sample& operator[](std::uint32_t frame) const { return data[frame * stride]; }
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

/// Both views have the same channel count, frame count and layout.
inline bool haveSameShape(const AudioBuffer<float>& a, const AudioBuffer<float>& b) {
  return a.getNumberOfChannels() == b.getNumberOfChannels() && a.getNumberOfFrames() == b.getNumberOfFrames() &&
         a.getIsInterleaved() == b.getIsInterleaved();
}

/// What a copy does when the two views hold different channel or frame counts.
enum class ShapeMismatch {
  /// The destination is zeroed (sample rate kept): a block of another shape
  /// cannot stand for the source.
  clear,
  /// The channels and frames both views hold are copied with the sample
  /// rate; the rest of the destination is left as it was.
  copyOverlap,
};

/// `to` receives the samples of `from`, sample rate included, when both hold
/// the same channel and frame counts (converting the layout when it differs);
/// otherwise as `onMismatch` says.
void copySamples(const AudioBuffer<float>& from, AudioBuffer<float>& to, ShapeMismatch onMismatch);

/// The unconnected-bus rule around copySamples: an unconnected `to` is left
/// alone, an unconnected `from` clears `to`.
void copyBusSamples(const AudioBus& from, const AudioBus& to, ShapeMismatch onMismatch);

/// numberOfFrames samples of one channel to one channel; the caller keeps the
/// channels and the frame count inside both buffers.
void copyChannel(const AudioBuffer<float>& from, std::uint32_t fromChannel, AudioBuffer<float>& to,
                 std::uint32_t toChannel, std::uint32_t numberOfFrames);

/// Zeros one channel of the buffer.
void clearChannel(AudioBuffer<float>& buffer, std::uint32_t channel);

}  // namespace orvane

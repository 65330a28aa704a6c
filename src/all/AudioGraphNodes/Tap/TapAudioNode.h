#pragma once
// A sink that lets host code look at the audio of a graph: every block of its
// bus is copied into a buffer of its own, then the host's callback runs.
// For host code only: no factory entry and no type description.
//
//   TapAudioNode tap;
//   tap.tapCallback = [&] { analyse(*tap.tapBuffer); };   // before start
//   graph.addNode(tap, false);
//
// tapBuffer is a planar view made at each format negotiation with the bus's
// channels, frames and sample rate (null before the first). Its samples live
// in a store allocated once, at construction, for up to maxNumberOfSamples
// samples (two channels of 48000 frames) in up to maxNumberOfChannels
// channels; a format beyond that is refused at negotiation. A block of
// another shape than the negotiated one (direct callers) reaches the tap as
// silence, and so does an unconnected input.
//
// Threads: set tapCallback on the control thread while no block runs.
// Negotiation, consume and the callback run on the processing thread; the
// callback reads tapBuffer there, and other threads must copy the samples
// out by their own means. An exception thrown by the callback is caught and
// logged as a warning.

#include <array>
#include <cstdint>
#include <functional>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioData.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"

namespace orvane {

class TapAudioNode : public SingleBusAudioSinkNode {
 public:
  static constexpr std::uint32_t maxNumberOfChannels = 64;
  static constexpr std::uint32_t maxNumberOfSamples = 2 * 48000;

  /// Called after each block has been copied into tapBuffer; empty at first.
  std::function<void()> tapCallback;
  /// The last block, or null before the first negotiation.
  AudioBuffer<float>* tapBuffer = nullptr;

  TapAudioNode();
  ~TapAudioNode() override;

  using SingleBusAudioSinkNode::consume;
  using SingleBusAudioSinkNode::setBusFormats;
  /// Points tapBuffer at a zeroed view of the format; true for every set
  /// format that fits the store, false otherwise.
  bool setBusFormat(AudioBusFormat& format) override;
  /// Copies the block into tapBuffer, then calls tapCallback. Always true.
  bool consume(AudioBus& bus) override;

 private:
  buffer::AudioData<float> store{2, 48000};
  std::array<float*, maxNumberOfChannels> channelPointers{};
  AudioBuffer<float> view;
};

}  // namespace orvane

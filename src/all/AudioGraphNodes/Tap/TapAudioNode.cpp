/*
 * Keeps a copy of the latest audio block in a fixed store and notifies host code after each one.
 * setBusFormat lays a planar view over the store and publishes it through tapBuffer; consume then
 * refills that view in place. A refused format returns before anything is changed, so the former
 * view stays in use.
 */
#include "AudioGraphNodes/Tap/TapAudioNode.h"

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "Logging/Logger.h"

namespace orvane {

TapAudioNode::TapAudioNode() : view(1, 1, false, 0, channelPointers.data()) { channelPointers[0] = store.getBuffer(); }

TapAudioNode::~TapAudioNode() = default;

bool TapAudioNode::setBusFormat(AudioBusFormat& format) {
  if (!format.isSet()) return false;
  if (format.numberOfChannels > maxNumberOfChannels)
    return refusal::refuse("TapAudioNode", "It takes at most %u channels, not %u",
                           static_cast<unsigned>(maxNumberOfChannels), static_cast<unsigned>(format.numberOfChannels));
  // The product is taken in 64 bits: in 32 bits, 64 channels of 2^26 frames would wrap to 0 and
  // pass.
  if (static_cast<std::uint64_t>(format.numberOfChannels) * format.numberOfFrames > maxNumberOfSamples)
    return refusal::refuse("TapAudioNode", "It takes blocks of at most %u samples (frames x channels), not %u x %u",
                           static_cast<unsigned>(maxNumberOfSamples), static_cast<unsigned>(format.numberOfFrames),
                           static_cast<unsigned>(format.numberOfChannels));
  float* block = store.getBuffer();
  // Channels lie back to back: with 512 frames, channel 1 starts at sample 512.
  for (std::uint32_t c = 0; c < format.numberOfChannels; ++c)
    channelPointers[c] = block + static_cast<std::size_t>(c) * format.numberOfFrames;
  view = AudioBuffer<float>(format.numberOfChannels, format.numberOfFrames, false, format.sampleRate,
                            channelPointers.data());
  view.clear();
  tapBuffer = &view;
  return true;
}

bool TapAudioNode::consume(AudioBus& bus) {
  if (tapBuffer != nullptr) {
    if (const AudioBuffer<float>* block = bus.getBuffer())
      copySamples(*block, *tapBuffer, ShapeMismatch::clear);
    else
      tapBuffer->clear();
  }
  // Runs even before any negotiation, when tapBuffer is still null.
  if (tapCallback) {
    try {
      tapCallback();
    } catch (...) {
      Logger::warning("[TapAudioNode] The tap callback threw an exception.");
    }
  }
  return true;
}

}  // namespace orvane

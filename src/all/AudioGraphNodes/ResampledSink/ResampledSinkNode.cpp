/*
 * Feeds a hosted sink node blocks at its own sample rate, made from graph blocks of another rate.
 * Negotiation, configuration and hosting go through the ResamplingHost; consume interleaves the
 * input, converts it into the host's ring and hands on the whole blocks found there. What is left
 * over waits in the ring for the next call, so one call may reach the hosted node several times or
 * not at all.
 */
#include "AudioGraphNodes/ResampledSink/ResampledSinkNode.h"

#include <cstring>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

// Matched to the members of HostTexts by position: two texts swapped would still compile and log
// the wrong message.
constexpr HostTexts kTexts{
    "[ResampledSinkNode] Could not create node: ",
    "[ResampledSinkNode] The node is not a SingleBusAudioSinkNode.",
    "[ResampledSinkNode] Unknown parameter: ",
    "[ResampledSinkNode] SinkNode was not set.",
    "[ResampledSinkNode] Internal sample rate was not set.",
    "[ResampledSinkNode] Sample rate ratio is not supported.",
    "[ResampledSinkNode] The sink node cannot be replaced while the graph is running.",
    "ResampledSinkNode",
};

}  // namespace

NodeTypeInfo ResampledSinkNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "ResampledSink",
      .displayName = "Resampled Sink",
      .description = "Encapsulates a SingleBusAudioSinkNode and provides environment for it with specified sample "
                     "rate.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_UTILITY},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

ResampledSinkNode::ResampledSinkNode() : ResampledSinkNode(OZAnyMap()) {}

ResampledSinkNode::ResampledSinkNode(const OZAnyMap& config) : host(HostedSide::sink, kTexts) {
  host.readConfiguration(config, this, ownedSink);
  // The pointer the blocks use, for an owned and a borrowed node alike; null when the
  // configuration gave no node.
  sinkNode = ownedSink.get();
  host.linkInner(sinkNode, getChanges());
}

ResampledSinkNode::~ResampledSinkNode() = default;

bool ResampledSinkNode::setSinkNode(SingleBusAudioSinkNode* node) {
  return host.replaceInner(sinkNode, ownedSink, node, getChanges());
}

bool ResampledSinkNode::setBusFormat(AudioBusFormat& format) { return host.negotiate(format, sinkNode); }

bool ResampledSinkNode::consume(AudioBus& bus) {
  if (!host.prepareBlock(sinkNode)) return false;
  const AudioBusFormat& format = host.negotiated;
  const std::uint32_t frames = format.numberOfFrames;
  const std::uint32_t channels = format.numberOfChannels;
  const std::uint32_t samples = frames * channels;
  const std::uint32_t rate = host.activeRate;
  const AudioBuffer<float>* buffer = bus.getBuffer();
  // A null buffer goes on as silence, but another shape is refused, because the loops below trust
  // the negotiated counts.
  if (buffer != nullptr && !host.matchesNegotiated(*buffer)) return false;

  // 1. The block, interleaved when it has several channels (silence when the
  // input is not connected), converted into the ring.
  float* staged = host.interleaveStore.getBuffer();
  const float* input = staged;
  if (buffer == nullptr) {
    std::memset(staged, 0, samples * sizeof(float));
  } else if (channels == 1) {
    input = buffer->getReadPointer(0);  // a mono view is never interleaved
  } else {
    // Stereo frame 3 of channel 1 lands at index 3 x 2 + 1 = 7.
    for (std::uint32_t c = 0; c < channels; ++c) {
      const ChannelSamples<const float> from = readChannel(*buffer, c);
      for (std::uint32_t f = 0; f < frames; ++f) staged[f * channels + c] = from[f];
    }
  }
  // Used twice: as the converter's output, then as the hosted node's block. The samples must be in
  // the ring before the second use overwrites them.
  float* converted = host.innerBlock.getBuffer();
  AudioBuffer<float> innerView(channels, frames, false, rate, host.innerBlock.getBuffers());
  AudioBus innerBus(&innerView);
  try {
    const std::uint32_t room = host.ring.getAvailableItemsToProduce() / channels;
    const unsigned produced =
        host.converter.process(input, converted, format.sampleRate, rate, frames, room, channels, false);
    // The converter counts frames, the ring samples. From 48000 to 16000 Hz, 480 stereo frames
    // give about 160, so 320 samples; a hosted block needs 960, which takes about three calls.
    host.ring.produce(converted, produced * channels);

    // 2. Every whole block in the ring to the hosted node.
    while (host.ring.getAvailableItemsToConsume() >= samples) {
      if (channels == 1) {
        host.ring.consume(host.innerBlock.getBuffers()[0], samples);
      } else {
        host.ring.consume(staged, samples);
        for (std::uint32_t c = 0; c < channels; ++c)
          for (std::uint32_t f = 0; f < frames; ++f) innerView.setSample(c, f, staged[f * channels + c]);
      }
      // The result is not looked at: the block has left the ring either way.
      sinkNode->consume(innerBus);
    }
  } catch (...) {
    // Not reached within the negotiated limits; a block must not throw.
    host.resetStream();
    return false;
  }
  return true;
}

}  // namespace orvane

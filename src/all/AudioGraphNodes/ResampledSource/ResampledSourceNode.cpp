/*
 * Delivers graph blocks made from a hosted source node that runs at a rate of its own. produce
 * clears the bus and has fill run the hosted node, converting its blocks into the ring until one
 * graph block is there; produce then takes that block out and separates its channels. Surplus
 * samples stay in the ring for later calls, so the hosted node runs only when the ring is short.
 */
#include "AudioGraphNodes/ResampledSource/ResampledSourceNode.h"

#include "AudioGraph/AudioBus/BusSamples.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

constexpr HostTexts kTexts{
    "[ResampledSourceNode] Could not create node: ",
    "[ResampledSourceNode] The node is not a SingleBusAudioSourceNode.",
    "[ResampledSourceNode] Unknown parameter: ",
    "[ResampledSourceNode] SourceNode was not set.",
    "[ResampledSourceNode] Internal sample rate was not set.",
    "[ResampledSourceNode] Sample rate ratio is not supported.",
    "[ResampledSourceNode] The source node cannot be replaced while the graph is running.",
    "ResampledSourceNode",
};

}  // namespace

NodeTypeInfo ResampledSourceNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "ResampledSource",
      .displayName = "Resampled Source",
      .description = "Encapsulates a SingleBusAudioSourceNode and provides environment for it with specified sample "
                     "rate.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_UTILITY},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

ResampledSourceNode::ResampledSourceNode() : ResampledSourceNode(OZAnyMap()) {}

// The converter's output store gets its largest size here, so that no block has to allocate it.
ResampledSourceNode::ResampledSourceNode(const OZAnyMap& config)
    : host(HostedSide::source, kTexts),
      convertedStore(ResamplingHost::maxNumberOfChannels, ResamplingHost::capacitySamples) {
  host.readConfiguration(config, this, ownedSource);
  sourceNode = ownedSource.get();
  host.linkInner(sourceNode, getChanges());
}

ResampledSourceNode::~ResampledSourceNode() = default;

bool ResampledSourceNode::setSourceNode(SingleBusAudioSourceNode* node) {
  return host.replaceInner(sourceNode, ownedSource, node, getChanges());
}

bool ResampledSourceNode::setBusFormat(AudioBusFormat& format) { return host.negotiate(format, sourceNode); }

bool ResampledSourceNode::produce(AudioBus& bus) {
  AudioBuffer<float>* buffer = bus.getBuffer();
  // With no buffer to write to, the hosted node is not run and the ring keeps what it holds.
  if (buffer == nullptr) return true;
  // Comes before every check, so that each refusal below leaves silence; fill itself never touches
  // the bus.
  buffer->clear();
  if (!host.prepareBlock(sourceNode) || !host.matchesNegotiated(*buffer)) return false;
  const AudioBusFormat& format = host.negotiated;

  const std::uint32_t frames = format.numberOfFrames;
  const std::uint32_t channels = format.numberOfChannels;
  if (!fill(frames, channels, format.sampleRate)) return false;

  const std::uint32_t samples = frames * channels;
  if (channels == 1) {
    host.ring.consume(buffer->getWritePointer(0), samples);  // a mono view is never interleaved
    return true;
  }
  // Free for reuse here: fill is done with it as converter input.
  float* staged = host.interleaveStore.getBuffer();
  host.ring.consume(staged, samples);
  for (std::uint32_t c = 0; c < channels; ++c) {
    const ChannelSamples<float> to = writeChannel(*buffer, c);
    for (std::uint32_t f = 0; f < frames; ++f) to[f] = staged[f * channels + c];
  }
  return true;
}

// Tops the ring up to one graph block. Each round is one block of the hosted
// node, which gives about frames x busRate / internalRate frames, so
// internalRate / busRate + 2 rounds always suffice unless the converter
// stalls; a ring still short after them leaves the block silent.
bool ResampledSourceNode::fill(std::uint32_t frames, std::uint32_t channels, std::uint32_t busRate) {
  const std::uint32_t rate = host.activeRate;
  const std::uint32_t samples = frames * channels;
  AudioBuffer<float> innerView(channels, frames, false, rate, host.innerBlock.getBuffers());
  AudioBus innerBus(&innerView);
  float* staged = host.interleaveStore.getBuffer();
  // Separate from innerBlock, which the converter reads directly for mono: output written there
  // would overwrite input.
  float* converted = convertedStore.getBuffer();
  // Integer division: 48000 to 16000 Hz allows 3 + 2 = 5 rounds, where about three of 160 frames
  // fill a 480-frame block; 16000 to 48000 Hz allows 0 + 2, where one round gives about 1440
  // frames.
  const std::uint32_t maxRounds = rate / busRate + 2;
  try {
    for (std::uint32_t round = 0; host.ring.getAvailableItemsToConsume() < samples; ++round) {
      // Tested only after the ring was found short, so the last permitted round still counts.
      if (round == maxRounds) return false;
      // What earlier rounds converted stays in the ring for the next call.
      if (!sourceNode->produce(innerBus)) return false;
      const float* input = innerView.getReadPointer(0);
      if (channels > 1) {
        for (std::uint32_t f = 0; f < frames; ++f)
          for (std::uint32_t c = 0; c < channels; ++c) staged[f * channels + c] = innerView.getSample(c, f);
        input = staged;
      }
      // In frames, as the converter counts: 9600 free samples are room for 4800 stereo frames.
      const std::uint32_t room = host.ring.getAvailableItemsToProduce() / channels;
      const unsigned produced =
          host.converter.process(input, converted, rate, busRate, frames, room, channels, false);
      host.ring.produce(converted, produced * channels);
    }
  } catch (...) {
    // Not reached within the negotiated limits; a block must not throw.
    host.resetStream();
    return false;
  }
  return true;
}

}  // namespace orvane

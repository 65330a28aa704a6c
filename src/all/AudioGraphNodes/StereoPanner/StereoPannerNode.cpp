/*
 * Scales each channel of a stereo block by its own gain, both gains worked out anew from one
 * atomic pan value per block. Negotiation lets through only two-channel formats, while the block
 * call still copes with unconnected buses and other buffer shapes.
 */
#include "AudioGraphNodes/StereoPanner/StereoPannerNode.h"

#include "AudioConstants.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/Common/ChannelSamples.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

NodeTypeInfo StereoPannerNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "StereoPanner",
      .displayName = "Stereo Panner",
      .description = "A simple stereo panner node that pans a stereo signal between left and right channels.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_MIXING},
      .configuration = OZAnyMap(),
      .properties = OZAnyMap(),
      .actions = OZAnyMap(),
      .events = OZAnyMap(),
  };
}

StereoPannerNode::StereoPannerNode() = default;

StereoPannerNode::~StereoPannerNode() = default;

void StereoPannerNode::setPan(float newPan) { pan.store(newPan); }

float StereoPannerNode::getPan() const { return pan.load(); }

bool StereoPannerNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  for (const AudioBusFormat* format : {&inputFormat, &outputFormat}) {
    // An unset format skips the channel check, so one side may still be open when the two are
    // matched below.
    if (format->isSet() && !refusal::takesChannels("StereoPannerNode", *format, constants::STEREO)) return false;
  }
  return refusal::matchInputAndOutput("StereoPannerNode", inputFormat, outputFormat);
}

bool StereoPannerNode::process(AudioBus& input, AudioBus& output) {
  if (!output.isConnected()) return true;
  if (!input.isConnected()) {
    // Without input nothing below would write the output, so it is silenced here rather than left
    // with old samples.
    output.clear();
    return true;
  }
  // Loaded once so both gains come from the same pan; relaxed order suffices because no other data
  // is published with it.
  const float p = pan.load(std::memory_order_relaxed);
  // Pan 0.25 gives left 0.75 and right 1; pan -0.5 gives left 1 and right 0.5.
  const float gains[constants::STEREO] = {p < 0.0f ? 1.0f : 1.0f - p, p > 0.0f ? 1.0f : 1.0f + p};
  const AudioBuffer<float>& in = *input.getBuffer();
  AudioBuffer<float>& out = *output.getBuffer();
  // The cap keeps gains[c] within its two entries.
  const std::uint32_t channels = std::min<std::uint32_t>(commonChannels(in, out), constants::STEREO);
  const std::uint32_t frames = commonFrames(in, out);
  for (std::uint32_t c = 0; c < channels; ++c) scaleChannel(readChannel(in, c), writeChannel(out, c), frames, gains[c]);
  return true;
}

}  // namespace orvane

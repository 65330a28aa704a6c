/*
 * Spreads one mono signal over all channels of the output. Negotiation works back from the output
 * format when that is known, and otherwise forward from a mono input. Processing follows whatever
 * channel count the output buffer has.
 */
#include "AudioGraphNodes/MonoToMultiChannel/MonoToMultiChannelNode.h"

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

constexpr const char* kTag = "MonoToMultiChannelNode";

}  // namespace

NodeTypeInfo MonoToMultiChannelNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "MonoToMultiChannel",
      .displayName = "Mono to Multi-Channel",
      .description =
          "Converts a mono audio bus to a multi-channel audio bus by copying the mono signal to all "
          "output channels.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_MIXING},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

bool MonoToMultiChannelNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  if (outputFormat.isSet()) {
    // The output's channel count plays no part here: an output of 48000 Hz, 6 channels and 512
    // frames asks for an input of 48000 Hz, 1 channel and 512 frames.
    const AudioBusFormat expected(outputFormat.sampleRate, 1, outputFormat.numberOfFrames);
    return BusRouting::imposeOnInput(kTag, inputFormat, expected);
  }
  if (!inputFormat.isSet() || !refusal::takesChannels(kTag, inputFormat, 1)) return false;
  outputFormat = AudioBusFormat(inputFormat.sampleRate, 2, inputFormat.numberOfFrames);
  return true;
}

bool MonoToMultiChannelNode::process(AudioBus& input, AudioBus& output) {
  AudioBuffer<float>* target = output.getBuffer();
  if (target == nullptr) return true;
  const AudioBuffer<float>* source = input.getBuffer();
  // The copy below runs over the target's frame count, so a source of another length is replaced
  // by silence, not copied in part.
  if (source == nullptr || source->getNumberOfFrames() != target->getNumberOfFrames()) {
    target->clear();
    return true;
  }
  for (std::uint32_t c = 0; c < target->getNumberOfChannels(); ++c) {
    copyChannel(*source, 0, *target, c, target->getNumberOfFrames());
  }
  return true;
}

}  // namespace orvane

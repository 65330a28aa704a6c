/*
 * Mixes the channels of one bus down to a single channel. Negotiation starts from the output
 * format when it is set, and otherwise derives a mono output from the input. Processing checks the
 * buffers itself before it hands them to the conversion, together with the current normalize
 * setting.
 */
#include "AudioGraphNodes/MultiChannelToMono/MultiChannelToMonoNode.h"

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Conversion/BufferConversion.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

constexpr const char* kTag = "MultiChannelToMonoNode";

}  // namespace

NodeTypeInfo MultiChannelToMonoNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "MultiChannelToMono",
      .displayName = "Multi-Channel to Mono",
      .description = "Converts a multi-channel audio bus to a mono audio bus by mixing all input channels.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_MIXING},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

bool MultiChannelToMonoNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  if (outputFormat.isSet()) {
    if (outputFormat.numberOfChannels != 1)
      return refusal::refuse(kTag, "Its output carries 1 channel, not %u",
                             static_cast<unsigned>(outputFormat.numberOfChannels));
    // With the output known, the input is held to stereo: a mono output of 48000 Hz and 512 frames
    // asks for 48000 Hz, 2 channels and 512 frames. Only the path below accepts other channel
    // counts.
    const AudioBusFormat expected(outputFormat.sampleRate, 2, outputFormat.numberOfFrames);
    return BusRouting::imposeOnInput(kTag, inputFormat, expected);
  }
  if (!inputFormat.isSet()) return false;
  outputFormat = AudioBusFormat(inputFormat.sampleRate, 1, inputFormat.numberOfFrames);
  return true;
}

bool MultiChannelToMonoNode::process(AudioBus& input, AudioBus& output) {
  AudioBuffer<float>* target = output.getBuffer();
  if (target == nullptr) return true;
  const AudioBuffer<float>* source = input.getBuffer();
  // The conversion refuses a non-mono output or differing frame counts by
  // throwing; such buses never come from a graph, and get silence here.
  if (source == nullptr || !target->isMono() || source->getNumberOfFrames() != target->getNumberOfFrames()) {
    target->clear();
    return true;
  }
  // The flag is read once here, so a change from another thread cannot split a block. With it on,
  // stereo samples 0.8 and 0.6 sum to 1.4 and are scaled to 0.7.
  multichannelToMono(*source, *target, getNormalize());
  return true;
}

}  // namespace orvane

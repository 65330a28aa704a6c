#include "AudioGraphNodes/MultiChannelToMono/MultiChannelToMonoNode.h"

#include "Conversion/BufferConversion.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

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
    if (outputFormat.numberOfChannels != 1) return false;
    const AudioBusFormat expected(outputFormat.sampleRate, 2, outputFormat.numberOfFrames);
    if (inputFormat.isSet()) return inputFormat == expected;
    inputFormat = expected;
    return true;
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
  multichannelToMono(*source, *target, getNormalize());
  return true;
}

}  // namespace orvane

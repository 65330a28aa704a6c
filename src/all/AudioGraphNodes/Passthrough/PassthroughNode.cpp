/*
 * Copies each block from input to output and keeps nothing between blocks. Its type description
 * has empty configuration, properties, actions and events, so formats are all there is to
 * negotiate.
 */
#include "AudioGraphNodes/Passthrough/PassthroughNode.h"

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

NodeTypeInfo PassthroughNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Passthrough",
      .displayName = "Passthrough",
      .description = "Passes an audio signal through.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_UTILITY},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

bool PassthroughNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  return refusal::matchInputAndOutput("PassthroughNode", inputFormat, outputFormat);
}

bool PassthroughNode::process(AudioBus& input, AudioBus& output) {
  // The clear policy gives silence, not a partial copy, when the shapes differ.
  copyBusSamples(input, output, ShapeMismatch::clear);
  return true;
}

}  // namespace orvane

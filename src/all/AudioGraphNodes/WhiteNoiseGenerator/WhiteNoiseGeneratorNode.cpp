/*
 * Passes each buffer it is given to the generator and accepts every format unchanged, storing
 * nothing from it, since produce works from the buffer alone.
 */
#include "AudioGraphNodes/WhiteNoiseGenerator/WhiteNoiseGeneratorNode.h"

#include "Schema/SchemaConstants.h"

namespace orvane {

NodeTypeInfo WhiteNoiseGeneratorNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "WhiteNoiseGenerator",
      .displayName = "White Noise Generator",
      .description = "Generates white noise.",
      .categories = {NODE_CATEGORY_GENERATION},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

bool WhiteNoiseGeneratorNode::setBusFormat(AudioBusFormat&) { return true; }

bool WhiteNoiseGeneratorNode::produce(AudioBus& bus) {
  // A bus without a buffer is left alone and still counts as success.
  if (AudioBuffer<float>* buffer = bus.getBuffer()) generator.generate(*buffer);
  return true;
}

}  // namespace orvane

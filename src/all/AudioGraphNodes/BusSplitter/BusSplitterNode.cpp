/*
 * Copies one input bus into every output bus. The number of outputs is read from the configuration
 * at construction and kept by the base class; negotiation and block processing both compare their
 * lists with it before touching a bus.
 */
#include "AudioGraphNodes/BusSplitter/BusSplitterNode.h"

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

// The count is read while the base is being initialised, because the base constructor takes it; if
// reading throws, no node comes into being.
BusSplitterNode::BusSplitterNode(const OZAnyMap& config)
    : AudioProcessorNode(1, BusRouting::readBusCount(config, "numberOfOutputs", 4, "BusSplitterNode")) {}

NodeTypeInfo BusSplitterNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "BusSplitter",
      .displayName = "Bus Splitter",
      .description = "Splits a single audio bus into multiple audio buses.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_MIXING},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

bool BusSplitterNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  if (inputFormats.getNumberOfBuses() != 1 || outputFormats.getNumberOfBuses() != getNumberOfOutputs()) return false;
  return refusal::matchInputsAndOutputs("BusSplitterNode", "input and outputs", inputFormats, outputFormats);
}

bool BusSplitterNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (inputs.getNumberOfBuses() != 1 || outputs.getNumberOfBuses() != getNumberOfOutputs()) return false;
  // Each output gets its own copy from input bus 0, so a shape mismatch on one output does not
  // stop the rest from being filled.
  for (unsigned i = 0; i < outputs.getNumberOfBuses(); ++i)
    copyBusSamples(inputs.getBus(0), outputs.getBus(i), ShapeMismatch::clear);
  return true;
}

}  // namespace orvane

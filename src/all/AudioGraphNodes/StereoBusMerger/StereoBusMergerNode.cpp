/*
 * Joins several stereo inputs into one wide output, leaving the format and sample work to the
 * shared bus routing helpers. The number of inputs is settled at construction, and both
 * negotiation and processing refuse bus lists that do not match it.
 */
#include "AudioGraphNodes/StereoBusMerger/StereoBusMergerNode.h"

#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

StereoBusMergerNode::StereoBusMergerNode(const OZAnyMap& config)
    : AudioProcessorNode(BusRouting::readBusCount(config, "numberOfInputs", 2, "StereoBusMergerNode"), 1) {}

NodeTypeInfo StereoBusMergerNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "StereoBusMerger",
      .displayName = "Stereo Bus Merger",
      .description = "Converts n stereo audio buses into a single audio bus with n*2 channels.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_MIXING},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

bool StereoBusMergerNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  if (inputFormats.getNumberOfBuses() != getNumberOfInputs() || outputFormats.getNumberOfBuses() != 1) return false;
  // The 2 is the channels per input and must stay equal to the one given to mergeBuses: three
  // inputs make six output channels.
  return BusRouting::mergeBusFormats("StereoBusMergerNode", inputFormats, outputFormats, 2);
}

bool StereoBusMergerNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (inputs.getNumberOfBuses() != getNumberOfInputs() || outputs.getNumberOfBuses() != 1) return false;
  BusRouting::mergeBuses(inputs, outputs.getBus(0), 2);
  return true;
}

}  // namespace orvane

/*
 * Gathers mono buses into the channels of one bus. The constructor fixes the input count, which
 * negotiation and processing both compare with the lists they get. The channel work is left to
 * BusRouting, called with the same channels-per-input value in both places.
 */
#include "AudioGraphNodes/MonoBusMerger/MonoBusMergerNode.h"

#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

MonoBusMergerNode::MonoBusMergerNode(const OZAnyMap& config)
    : AudioProcessorNode(BusRouting::readBusCount(config, "numberOfInputs", 2, "MonoBusMergerNode"), 1) {}

NodeTypeInfo MonoBusMergerNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "MonoBusMerger",
      .displayName = "Mono Bus Merger",
      .description = "Converts n mono audio buses into a single audio bus with n channels.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_MIXING},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

bool MonoBusMergerNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  if (inputFormats.getNumberOfBuses() != getNumberOfInputs() || outputFormats.getNumberOfBuses() != 1) return false;
  // The last argument is the channels per input and must equal the one passed in process. Three
  // mono inputs of 512 frames thus need a 3-channel output of 512 frames.
  return BusRouting::mergeBusFormats("MonoBusMergerNode", inputFormats, outputFormats, 1);
}

bool MonoBusMergerNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (inputs.getNumberOfBuses() != getNumberOfInputs() || outputs.getNumberOfBuses() != 1) return false;
  BusRouting::mergeBuses(inputs, outputs.getBus(0), 1);
  return true;
}

}  // namespace orvane

// The list operations of the three single-bus node classes: they forward to
// the single-bus operations when each list holds exactly one entry. The graph
// always passes lists sized by the node's own bus counts, so the refusals only
// guard direct callers.

#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"

namespace orvane {

bool SingleBusAudioSourceNode::setBusFormats(AudioBusFormatList& outputFormats) {
  if (outputFormats.getNumberOfBuses() != 1) return false;
  return setBusFormat(outputFormats.getBusFormat(0));
}

bool SingleBusAudioSourceNode::produce(AudioBusList& outputs) {
  if (outputs.getNumberOfBuses() != 1) return false;
  return produce(outputs.getBus(0));
}

bool SingleBusAudioProcessorNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  if (inputFormats.getNumberOfBuses() != 1 || outputFormats.getNumberOfBuses() != 1) return false;
  return setBusFormat(inputFormats.getBusFormat(0), outputFormats.getBusFormat(0));
}

bool SingleBusAudioProcessorNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (inputs.getNumberOfBuses() != 1 || outputs.getNumberOfBuses() != 1) return false;
  return process(inputs.getBus(0), outputs.getBus(0));
}

bool SingleBusAudioSinkNode::setBusFormats(AudioBusFormatList& inputFormats) {
  if (inputFormats.getNumberOfBuses() != 1) return false;
  return setBusFormat(inputFormats.getBusFormat(0));
}

bool SingleBusAudioSinkNode::consume(AudioBusList& inputs) {
  if (inputs.getNumberOfBuses() != 1) return false;
  return consume(inputs.getBus(0));
}

}  // namespace orvane

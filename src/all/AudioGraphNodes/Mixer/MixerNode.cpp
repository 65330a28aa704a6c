/*
 * Sums a configured number of input buses into one output bus. The constructor fixes the input
 * count, and negotiation and processing both check their lists against it before touching a bus.
 * Negotiation requires one common format, and processing still skips an input whose shape differs
 * from the output's.
 */
#include "AudioGraphNodes/Mixer/MixerNode.h"

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

// The count is read while the base is being initialised, so a refused configuration throws before
// a node exists.
MixerNode::MixerNode(const OZAnyMap& config)
    : AudioProcessorNode(BusRouting::readBusCount(config, "numberOfInputs", 4, "MixerNode"), 1) {}

NodeTypeInfo MixerNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Mixer",
      .displayName = "Mixer",
      .description = "Mixes multiple audio buses into a single audio bus.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_MIXING},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

bool MixerNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  if (inputFormats.getNumberOfBuses() != getNumberOfInputs() || outputFormats.getNumberOfBuses() != 1) return false;
  return refusal::matchInputsAndOutputs("MixerNode", "inputs and output", inputFormats, outputFormats);
}

bool MixerNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (inputs.getNumberOfBuses() != getNumberOfInputs() || outputs.getNumberOfBuses() != 1) return false;
  AudioBuffer<float>* output = outputs.getBus(0).getBuffer();
  if (output == nullptr) return true;
  // Starting from silence and adding each input keeps the input order of the
  // sum; 0 + x is exact, so a single input passes through unchanged.
  output->clear();
  for (unsigned i = 0; i < inputs.getNumberOfBuses(); ++i) {
    const AudioBuffer<float>* input = inputs.getBus(i).getBuffer();
    // Nothing limits the sum: samples 0.75 and 0.5 give 1.25. An input of another shape is left
    // out, not partly added.
    if (input != nullptr && haveSameShape(*input, *output)) BusRouting::addInto(*input, *output);
  }
  return true;
}

}  // namespace orvane

/*
 * Negates audio by copying each input bus to the output bus of the same index and then inverting
 * that output in place. Format negotiation pairs the buses by index in the same way.
 */
#include "AudioGraphNodes/Invert/InvertNode.h"

#include <algorithm>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"

namespace orvane {

InvertNode::InvertNode() : AudioProcessorNode(1, 1), invert(std::make_unique<Invert>()) {}

InvertNode::~InvertNode() = default;

bool InvertNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  // Pairing by index needs equal counts; this case returns false without a message, unlike a
  // mismatched pair.
  if (inputFormats.getNumberOfBuses() != outputFormats.getNumberOfBuses()) return false;
  for (unsigned i = 0; i < inputFormats.getNumberOfBuses(); ++i) {
    if (!AudioBusFormat::matchBusFormats(inputFormats.getBusFormat(i), outputFormats.getBusFormat(i)))
      return refusal::refuse("InvertNode", "Its input %u and output %u must have the same format", i, i);
  }
  return true;
}

bool InvertNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  const unsigned buses = std::min(inputs.getNumberOfBuses(), outputs.getNumberOfBuses());
  for (unsigned i = 0; i < buses; ++i) {
    const AudioBus& input = inputs.getBus(i);
    const AudioBus& output = outputs.getBus(i);
    if (!output.isConnected()) continue;
    // The copy has to come first, because the inversion takes its samples from the output buffer.
    copyBusSamples(input, output, ShapeMismatch::copyOverlap);
    invert->process(*output.getBuffer());
  }
  return true;
}

}  // namespace orvane

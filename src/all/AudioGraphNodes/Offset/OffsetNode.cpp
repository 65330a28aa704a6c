/*
 * Copies each block to the output and shifts it there by a constant, which the control side
 * changes through the Offset it forwards to.
 */
#include "AudioGraphNodes/Offset/OffsetNode.h"

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"

namespace orvane {

OffsetNode::OffsetNode(float initialOffset) : offset(std::make_unique<Offset>(initialOffset)) {}

OffsetNode::~OffsetNode() = default;

void OffsetNode::setOffset(float newOffset) { offset->setOffset(newOffset); }

float OffsetNode::getOffset() const { return offset->getOffset(); }

bool OffsetNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  return refusal::matchInputAndOutput("OffsetNode", inputFormat, outputFormat);
}

bool OffsetNode::process(AudioBus& input, AudioBus& output) {
  if (!output.isConnected()) return true;
  // Must precede the offset, which works in place on the output; copying afterwards would
  // overwrite the shifted samples.
  copyBusSamples(input, output, ShapeMismatch::copyOverlap);
  offset->process(*output.getBuffer());
  return true;
}

}  // namespace orvane

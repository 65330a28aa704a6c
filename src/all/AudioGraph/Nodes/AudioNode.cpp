/*
 * Supplies the defaults a node keeps unless it overrides them: idle start and stop hooks, refusals
 * that are final, and a name built from identifier and type.
 */
#include "AudioGraph/Nodes/AudioNode.h"

namespace orvane {

AudioNode::AudioNode(unsigned int numberOfInputs, unsigned int numberOfOutputs) : Node(numberOfInputs, numberOfOutputs) {}

AudioNode::~AudioNode() = default;

std::string AudioNode::getDisplayName() const { return getObjectID() + " (" + getType() + ")"; }

void AudioNode::onGraphStart() {}

void AudioNode::onGraphStop() {}

bool AudioNode::refusalWaitsOutsideGraph() const { return false; }

}  // namespace orvane

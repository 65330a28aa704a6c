/*
 * Allocates a node's format and bus lists by its bus counts, and finds whether a bus is connected
 * by scanning the connection lists, so the answers are only as current as those lists.
 */
#include "AudioGraph/AudioGraphNodeState.h"

namespace orvane {

AudioGraphNodeState::AudioGraphNodeState(unsigned numberOfInputBuses, unsigned numberOfOutputBuses)
    : numberOfInputBuses(numberOfInputBuses), numberOfOutputBuses(numberOfOutputBuses) {
  if (numberOfInputBuses > 0) {
    inputFormats = std::make_unique<AudioBusFormatVector>(numberOfInputBuses);
    inputBuses = std::make_unique<AudioBusVector>(numberOfInputBuses);
  }
  if (numberOfOutputBuses > 0) {
    outputFormats = std::make_unique<AudioBusFormatVector>(numberOfOutputBuses);
    outputBuses = std::make_unique<AudioBusVector>(numberOfOutputBuses);
  }
}

// A bus number out of range matches no connection and gives false.
bool AudioGraphNodeState::isInputBusConnected(unsigned bus) const {
  for (const AudioGraphNodeConnection* connection : inputConnections)
    if (connection->destinationBusIndex == bus) return true;
  return false;
}

// Here the node is the source, so the source bus index is compared.
bool AudioGraphNodeState::isOutputBusConnected(unsigned bus) const {
  for (const AudioGraphNodeConnection* connection : outputConnections)
    if (connection->sourceBusIndex == bus) return true;
  return false;
}

}  // namespace orvane

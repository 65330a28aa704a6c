#pragma once
// The run state of one audio node of a started graph: the format lists it
// negotiates, the bus lists it is handed per block, and the connections that
// end and start at it.
//
// A side without buses has neither a format list nor a bus list (the graph
// passes an empty list there) and counts as set. Formats start unset and buses
// unconnected.
//
// Threads: built and freed by the graph on the thread that starts and stops
// it; filled and read on the processing thread. The connection lists are
// reserved by the graph at start, so refilling them in a format pass never
// allocates.

#include <memory>
#include <vector>

#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"
#include "AudioGraph/AudioGraphNodeConnection.h"

namespace orvane {

class AudioGraphNodeState {
 public:
  AudioGraphNodeState(unsigned numberOfInputBuses, unsigned numberOfOutputBuses);

  unsigned getNumberOfInputBuses() const { return numberOfInputBuses; }
  unsigned getNumberOfOutputBuses() const { return numberOfOutputBuses; }

  /// No input side, or every input entry set.
  bool getIsInputFormatSet() const { return !inputFormats || inputFormats->isSet(); }
  bool getIsOutputFormatSet() const { return !outputFormats || outputFormats->isSet(); }
  /// No input side, or at least one input entry set.
  bool getIsInputFormatPartlySet() const { return !inputFormats || inputFormats->isPartlySet(); }
  bool getIsOutputFormatPartlySet() const { return !outputFormats || outputFormats->isPartlySet(); }

  bool hasConnectedInputBuses() const { return !inputConnections.empty(); }
  bool hasConnectedOutputBuses() const { return !outputConnections.empty(); }
  bool isInputBusConnected(unsigned bus) const;
  bool isOutputBusConnected(unsigned bus) const;

  std::unique_ptr<AudioBusFormatVector> inputFormats;
  std::unique_ptr<AudioBusFormatVector> outputFormats;
  std::unique_ptr<AudioBusVector> inputBuses;
  std::unique_ptr<AudioBusVector> outputBuses;
  /// Connections whose destination is this node, in connection order.
  std::vector<AudioGraphNodeConnection*> inputConnections;
  /// Connections whose source is this node, in connection order.
  std::vector<AudioGraphNodeConnection*> outputConnections;

 private:
  unsigned numberOfInputBuses;
  unsigned numberOfOutputBuses;
};

}  // namespace orvane

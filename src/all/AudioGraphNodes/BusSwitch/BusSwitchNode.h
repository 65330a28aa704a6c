#pragma once
// "BusSwitch": sends its single input to one of its output buses, the selected
// one; every other output is silent.
//
//   BusSwitchNode bus(OZAnyMap{{"numberOfOutputs", 3}, {"selectedBusIndex", 1}});
//   bus.setValue("selectedBusIndex", 2);   // the input moves to output 2
//
// Configuration: "numberOfOutputs" (unsigned, default 2; 1 to 64 accepted, the
// declared minimum of 2 is not enforced) and "selectedBusIndex" (unsigned,
// default 0, stored without a range check). Only the property
// "selectedBusIndex" (int) is registered on the object; its setter refuses an
// index that is not below the number of outputs. setSelectedBus and the
// configuration store any index; while it is out of range every output is
// silent and a warning is logged every block.
//
// Formats: a set input format is copied to every output; otherwise the set
// outputs must agree and the input takes output 0's format.
//
// Threads: construction and properties on the control thread; the selection is
// one atomic that the processing thread reads once per block.

#include <atomic>

#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class BusSwitchNode : public AudioProcessorNode {
 public:
  /// Throws std::invalid_argument for a "numberOfOutputs" of 0, above 64, or
  /// for either key holding a value that does not read as unsigned.
  explicit BusSwitchNode(const OZAnyMap& config);

  static NodeTypeInfo getNodeTypeInfo();
  /// The "numberOfOutputs" configuration entry of the type description.
  static OZAnyMap getNumberOfOutputsConfiguration();

  /// Any thread. Stores the index whatever its value; true when it is below
  /// the number of outputs.
  bool setSelectedBus(unsigned busIndex);
  unsigned getSelectedBus() const { return selectedBus.load(std::memory_order_relaxed); }
  unsigned getNumberOfOutputBuses() const { return numberOfOutputs; }

  /// Lists of other sizes than the node's bus counts: false.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// Clears every connected output, then copies the input into the selected
  /// one and returns true; an out-of-range selection leaves all outputs
  /// silent, logs the warning "[BusSwitchNode][process] Current selected bus
  /// is bigger than number of output buses, outputting silence..." and
  /// returns false.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;

 private:
  const unsigned numberOfOutputs;
  std::atomic<unsigned> selectedBus;
};

}  // namespace orvane

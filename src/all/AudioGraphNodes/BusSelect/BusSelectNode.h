#pragma once
// "BusSelect": forwards one of its input buses, the selected one, to its single
// output.
//
//   BusSelectNode select(OZAnyMap{{"numberOfInputs", 3}});
//   select.setValue("selectedBus", 2);   // input 2 is heard from the next block
//
// Configuration: "numberOfInputs" (unsigned, default 2; 1 to 64 accepted, the
// declared minimum of 2 is not enforced), fixed for the node's life and
// registered as the configuration value "numberOfInputs". Property
// "selectedBus" (int): its setter refuses an index that is not below the number
// of inputs; setSelectedBus stores any index, and while the selection is out of
// range the node outputs silence and logs a warning every block.
//
// Formats: all set inputs must agree; the output takes their format. With no
// input set, a set output format is copied to every input.
//
// Threads: construction and properties on the control thread; the selection is
// one atomic that the processing thread reads once per block.

#include <atomic>

#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class BusSelectNode : public AudioProcessorNode {
 public:
  /// Throws std::invalid_argument for a "numberOfInputs" of 0, above 64, or
  /// of a type that does not read as unsigned.
  explicit BusSelectNode(const OZAnyMap& config);

  static NodeTypeInfo getNodeTypeInfo();
  /// The "numberOfInputs" configuration entry of the type description.
  static OZAnyMap getNumberOfInputsConfiguration();

  /// Any thread. Stores the index whatever its value; true when it is below
  /// the number of inputs.
  bool setSelectedBus(unsigned busIndex);
  unsigned getSelectedBus() const { return selectedBus.load(std::memory_order_relaxed); }
  unsigned getNumberOfInputBuses() const { return numberOfInputs; }

  /// Lists of other sizes than the node's bus counts: false.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// Copies the selected input into the output (an unconnected input gives
  /// silence) and returns true; an out-of-range selection gives silence, the
  /// warning "[BusSelectNode][process] Current selected bus is bigger than
  /// number of input buses, outputting silence..." and false.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;

 private:
  const unsigned numberOfInputs;
  std::atomic<unsigned> selectedBus{0};
};

}  // namespace orvane

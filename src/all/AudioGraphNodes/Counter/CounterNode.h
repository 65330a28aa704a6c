#pragma once
// "Counter": an integer that the actions "increment" and "reset" change,
// announced by a "valueChanged" event {"value": <int>} after every change.
//
// A plain node without audio buses: it never runs in a graph's blocks and is
// usually driven through data connections (an event of another node calls
// "increment"). The event is emitted on the thread of the caller, which runs
// every listener synchronously.
//
// Two callers may change the value at once; each event carries the value its
// own change produced (the increment's result, or 0 for a reset), so two
// concurrent increments from 4 report 5 and 6, never 6 twice. The value wraps
// from 2147483647 to -2147483648.
//
// Threads: any thread may call increment, reset and the "value" getter.

#include <atomic>
#include <cstdint>

#include "AudioGraph/Nodes/Node.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"

namespace orvane {

class CounterNode : public Node {
 public:
  /// The configuration is not read. Value 0.
  explicit CounterNode(const OZAnyMap& config);
  ~CounterNode() override;

  /// "Orvane"/"Counter": property "value", actions "increment" and "reset",
  /// event "valueChanged".
  static NodeTypeInfo getNodeTypeInfo();

  /// The value now (the "value" property).
  std::int32_t getCurrentValue() const { return value.load(); }

  /// Adds 1 and emits "valueChanged" with the new value.
  void increment();
  /// Sets 0 and emits "valueChanged" with 0.
  void reset();
  /// Emits "valueChanged" with the value read now.
  void emitValueChangedEvent();

 private:
  void emitValueChanged(std::int32_t newValue);

  std::atomic<std::int32_t> value{0};
};

}  // namespace orvane

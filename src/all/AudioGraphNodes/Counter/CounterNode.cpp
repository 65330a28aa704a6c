/*
 * Keeps an integer in an atomic and announces each change as an event. The registered actions call
 * the same increment and reset that C++ callers use, so both routes emit alike. Each change
 * finishes before its event goes out, and no lock is held while listeners run.
 */
#include "AudioGraphNodes/Counter/CounterNode.h"

#include <string>

#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kValue = "value";
const std::string kValueChanged = "valueChanged";

// Two's-complement wrap without the undefined signed overflow of ++.
std::int32_t plusOne(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 1u); }

}  // namespace

NodeTypeInfo CounterNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Counter",
      .displayName = "Counter",
      .description = "Counts up from 0 and outputs the current value.",
      .categories = {NODE_CATEGORY_UTILITY},
      .configuration = {},
      .properties = OZAnyMap{{kValue, OZAnyMap{{PROPERTY_FIELD_DESCRIPTION, "The current value of the counter."},
                                               {PROPERTY_FIELD_READ_ONLY, true},
                                               {PROPERTY_FIELD_TYPE, PROPERTY_TYPE_INT}}}},
      .actions = OZAnyMap{{"increment", OZAnyMap{{ACTION_FIELD_DESCRIPTION, "Increments the counter."}}},
                          {"reset", OZAnyMap{{ACTION_FIELD_DESCRIPTION, "Resets the counter to zero."}}}},
      .events = OZAnyMap{{kValueChanged,
                          OZAnyMap{{EVENT_FIELD_DESCRIPTION, "Emitted when the counter value changes."},
                                   {EVENT_FIELD_DATA,
                                    OZAnyMap{{kValue, OZAnyMap{{EVENT_DATA_FIELD_NAME, kValue},
                                                               {EVENT_DATA_FIELD_DESCRIPTION,
                                                                "The new value of the counter."},
                                                               {EVENT_DATA_FIELD_TYPE, EVENT_DATA_TYPE_INT}}}}}}}},
  };
}

CounterNode::CounterNode(const OZAnyMap&) : Node(0, 0) {
  // One description supplies the entries for all the registrations below, so the names used here
  // must exist in getNodeTypeInfo.
  const NodeTypeInfo info = getNodeTypeInfo();
  registerProperty(kValue, info.getProperty(kValue), OZAny(OZAny::Getter([this] { return OZAny(static_cast<int>(getCurrentValue())); })));
  registerAction("increment", info.getAction("increment"), [this](const OZAnyMap&) {
    increment();
    return makeSuccess<OZAny>(OZAny());
  });
  registerAction("reset", info.getAction("reset"), [this](const OZAnyMap&) {
    reset();
    return makeSuccess<OZAny>(OZAny());
  });
  registerEvent(kValueChanged, info.getEvent(kValueChanged));
}

CounterNode::~CounterNode() = default;

void CounterNode::increment() {
  std::int32_t before = value.load();
  // A failed exchange reloads before with the current value, so the next attempt adds 1 to what
  // another thread just stored and no increment is lost. The weak form may also fail without a
  // real change, which the loop absorbs.
  while (!value.compare_exchange_weak(before, plusOne(before))) {
  }
  // A successful exchange leaves before at the value it replaced, so going from 4 to 5 reports 5.
  // Reading the atomic again could pick up another caller's change instead.
  emitValueChanged(plusOne(before));
}

void CounterNode::reset() {
  // The store is unconditional, so resetting a counter that is already 0 still emits an event.
  value.store(0);
  emitValueChanged(0);
}

// Changes nothing; it reports whatever value is current, which may repeat one already announced.
void CounterNode::emitValueChangedEvent() { emitValueChanged(value.load()); }

void CounterNode::emitValueChanged(std::int32_t newValue) {
  emitEvent(kValueChanged, OZAny(OZAnyMap{{kValue, OZAny(static_cast<int>(newValue))}}));
}

}  // namespace orvane

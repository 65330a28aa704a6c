// The counter node: its value, its actions and the "valueChanged" events
// they emit on the caller's thread.

#include <gtest/gtest.h>

#include <vector>

#include "AudioGraphNodes/Counter/CounterNode.h"
#include "InitializedSDKTest.h"

using namespace orvane;

namespace {

using CounterNodeTest = test::InitializedSDKTest;

}  // namespace

TEST_F(CounterNodeTest, IncrementsAndResetsAnnouncingEachNewValue) {
  // The constructor takes a configuration map. A key the counter has no use for must neither fail
  // nor shift the starting value, so the first event still carries 1.
  CounterNode counter(OZAnyMap{{"ignored", 1}});
  std::vector<int> values;
  // Events arrive on the calling thread, so a plain vector needs no lock and is complete as soon
  // as callAction() returns.
  counter.addEventListener("valueChanged", [&](const std::string&, const OZAny& data) {
    values.push_back(OZAny::convert<OZAnyMap>(data).get<int>("value"));
  });
  for (int i = 0; i < 3; ++i) {
    const Result<OZAny> result = counter.callAction("increment", {});
    ASSERT_TRUE(result.isSuccess());
    // Success carries an empty OZAny; the new count is available from the event or by reading the
    // property.
    EXPECT_EQ(result.value().type(), OZAny::kindEmpty);
  }
  EXPECT_EQ(OZAny::convert<int>(counter.getValue("value").value()), 3);
  ASSERT_TRUE(counter.callAction("reset", {}).isSuccess());
  EXPECT_EQ(counter.getCurrentValue(), 0);
  // Emitting by hand changes nothing and announces the current value again, which is the second 0
  // below. The reads above add no entry.
  counter.emitValueChangedEvent();
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 0, 0}));
}

TEST_F(CounterNodeTest, ValueIsReadOnlyAndTheSchemaIsDeclared) {
  CounterNode counter(OZAnyMap{});
  // Writing a read-only property comes back as an error Result, and the value stays 0.
  const Result<void> refused = counter.setValue("value", 5);
  ASSERT_TRUE(refused.isError());
  EXPECT_EQ(counter.getCurrentValue(), 0);

  const OZAnyMap info = CounterNode::getNodeTypeInfo().toMap();
  // The maps are compared as exact JSON text, so any change of wording, flag or key breaks the
  // match.
  EXPECT_EQ(OZAnyMap::mapToJson(info.get<OZAnyMap>("properties")),
            R"({"value":{"description":"The current value of the counter.","readOnly":true,"type":"int"}})");
  EXPECT_EQ(OZAnyMap::mapToJson(info.get<OZAnyMap>("actions")),
            R"({"increment":{"description":"Increments the counter."},)"
            R"("reset":{"description":"Resets the counter to zero."}})");
  EXPECT_EQ(OZAnyMap::mapToJson(info.get<OZAnyMap>("events")),
            R"({"valueChanged":{"data":{"value":{"description":"The new value of the counter.","name":"value",)"
            R"("type":"int"}},"description":"Emitted when the counter value changes."}})");
  EXPECT_EQ(counter.getNumberOfInputs(), 0u);
  EXPECT_EQ(counter.getNumberOfOutputs(), 0u);
}


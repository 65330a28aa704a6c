/*
 * Builds Node objects directly and checks them on both sides of SDK initialisation. Before it, the
 * constructor must throw, log the same text once as an error and leave the object store as it was.
 * After an SDKSandbox initialises the SDK, the bus counts, type, title and state are read through
 * the generic getValue, setValue and callAction calls. Refusals there come back as error results
 * instead of exceptions.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraph/Nodes/Node.h"
#include "ExceptionText.h"
#include "Object/OrvaneObjectStore.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"

using namespace orvane;

namespace {

struct CountingObserver : OrvaneObjectStoreDelegate {
  int added = 0;
  int removed = 0;
  void objectStoreDidAddObject(OrvaneObject*) override { ++added; }
  void objectStoreWillRemoveObject(OrvaneObject*) override { ++removed; }
};

using NodeTest = LogRecordingTest;

}  // namespace

// Each case runs in its own process: this one never initialises the SDK.
TEST_F(NodeTest, RefusesToExistBeforeTheSDKIsInitialized) {
  OrvaneSDK::getInstance();  // the SDK object itself is stored; it is no node
  CountingObserver observer;
  OrvaneObjectStore::getInstance()->addDelegate(&observer);

  EXPECT_EQ(exceptionText<std::runtime_error>([] { Node node(1, 1); }), "[Node] Orvane SDK has not been initialized.");

  // The observer lives in this stack frame, so it is detached before the frame ends and the store
  // is left with no pointer to it.
  OrvaneObjectStore::getInstance()->removeDelegate(&observer);
  EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>{"[Node] Orvane SDK has not been initialized."});
  EXPECT_EQ(OrvaneObjectStore::getInstance()->getAllObjects().size(), 1u);
  // Summing both counters also catches a node that was added and then removed again, which would
  // leave the store's size at 1 but give 2 here.
  EXPECT_EQ(observer.added + observer.removed, 0);
}

TEST_F(NodeTest, AnswersItsBusCountsTypeAndTitle) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  Node node(1, 0);
  node.setObjectID("vad");

  EXPECT_EQ(node.getNumberOfInputs(), 1u);
  EXPECT_EQ(OZAny::convert<unsigned int>(node.getValue("numberOfInputs").value()), 1u);
  EXPECT_EQ(OZAny::convert<unsigned int>(node.getValue("numberOfOutputs").value()), 0u);
  // Checks the stored type itself, since convert can bridge types, as it does for the title below,
  // where the integer 5 reads back as "5".
  EXPECT_EQ(node.getValue("numberOfInputs").value().toAny().type(), typeid(unsigned int));
  EXPECT_EQ(OZAny::convert<std::string>(node.getValue("type").value()), "");  // built directly: no subtype

  const Result<void> refused = node.setValue("numberOfInputs", OZAny(3));
  ASSERT_TRUE(refused.isError());
  EXPECT_EQ(refused.error(), "Property `numberOfInputs` is read-only.");
  EXPECT_EQ(node.getNumberOfInputs(), 1u);

  ASSERT_TRUE(node.setValue("title", OZAny(5)).isSuccess());
  EXPECT_EQ(OZAny::convert<std::string>(node.getValue("title").value()), "5");

  node.setObjectSubtype("Orvane.VAD");
  const OZAnyMap state = OZAny::convert<OZAnyMap>(node.callAction("getState", OZAnyMap()).value());
  EXPECT_EQ(state.get<std::string>("type"), "Orvane.VAD");
  EXPECT_EQ(state.get<std::string>("objectID"), "vad");
  EXPECT_EQ(state.get<OZAnyMap>("properties").get<std::string>("title"), "5");
  EXPECT_EQ(state.get<OZAnyMap>("properties").get<unsigned int>("numberOfOutputs"), 0u);
  // Other names still reach the object model.
  EXPECT_TRUE(node.callAction("getProperties", OZAnyMap()).isSuccess());
  EXPECT_EQ(node.callAction("nothing", OZAnyMap()).error(), "Action `nothing` is not a valid action.");
}

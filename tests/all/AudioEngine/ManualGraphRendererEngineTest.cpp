// The manual engine made through the SDK's control API from a graph
// description: generated identifiers, the "createEngine" action, and global
// listeners reaching the nodes its graph creates.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "AudioEngine/ManualGraphRenderer.h"
#include "AudioGraph/AudioGraph.h"
#include "ExceptionText.h"
#include "InitializedSDKTest.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/Orvane.h"

using namespace orvane;

namespace {

using ManualGraphRendererEngineTest = orvane::test::InitializedSDKTest;

/// input -> gain (0.5) -> output.
OZAnyMap halvingDescription() {
  // "inputNode" and "outputNode" are named in the connections but not listed under "nodes": the
  // graph brings them itself. The description gives no ID for the graph, so one is generated.
  return OZAnyMap{
      {"nodes", OZAnyVector{OZAny(OZAnyMap{{"id", "gain"}, {"type", "Orvane.Gain"}, {"config", OZAnyMap{{"gain", 0.5f}}}})}},
      {"connections", OZAnyVector{OZAny(OZAnyMap{{"sourceNode", "inputNode"}, {"destinationNode", "gain"}}),
                                  OZAny(OZAnyMap{{"sourceNode", "gain"}, {"destinationNode", "outputNode"}})}}};
}

// Gives null both for an unknown ID and for an object of another type, so one null check in the
// caller covers both. The pointer is only borrowed from the store; the tests never delete it.
ManualGraphRenderer* engineByID(const std::string& id) {
  auto found = OrvaneObjectStore::getInstance()->findObjectByID(id);
  return found ? dynamic_cast<ManualGraphRenderer*>(*found) : nullptr;
}

}  // namespace

TEST_F(ManualGraphRendererEngineTest, TheCreateEngineActionMakesEngine1WithItsGraphStartedAndRunning) {
  std::vector<Event> events;
  ASSERT_TRUE(Orvane::addEventListener("*", "*", [&](const Event& event) { events.push_back(event); }).isSuccess());

  // The graph travels inside "config", so the engine comes back already holding it and no later
  // setValue is needed. The action's value is the new engine's ID, not the engine.
  auto created = Orvane::callAction(
      "orvane", "createEngine", OZAnyMap{{"type", "Orvane.Manual"}, {"config", OZAnyMap{{"graph", halvingDescription()}}}});
  ASSERT_TRUE(created.isSuccess()) << created.error();
  EXPECT_EQ(OZAny::convert<std::string>(created.value()), "engine1");
  ManualGraphRenderer* engine = engineByID("engine1");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(OZAny::convert<std::string>(engine->getValue("type").value()), "Orvane.Manual");
  ASSERT_NE(engine->getGraph(), nullptr);
  EXPECT_TRUE(engine->getGraph()->isRunning());
  // The "graph" value is not symmetric: a description map is set, but reading it gives the ID of
  // the graph made from it.
  const std::string graphID = OZAny::convert<std::string>(engine->getValue("graph").value());
  EXPECT_EQ(graphID, "graph1");

  // The output starts at 9.0, so a block left unwritten cannot pass. 0.5 * 0.5 = 0.25 is exact in
  // binary floating point, which lets whole vectors be compared for equality.
  std::vector<float> in(2 * 480, 0.5f), out(2 * 480, 9.0f);
  ASSERT_TRUE(Orvane::callAction("engine1", "process",
                                 OZAnyMap{{"numChannels", 2u}, {"numFrames", 480u}, {"sampleRate", 48000u},
                                          {"inputBuffer", in.data()}, {"outputBuffer", out.data()},
                                          {"isInterleaved", true}})
                  .isSuccess());
  EXPECT_EQ(out, std::vector<float>(2 * 480, 0.25f));

  // The listener made before the engine existed hears the graph's node.
  engine->getGraph()->getNodeByID("gain")->emitEvent("ping", OZAny(1));
  // The list is never cleared, so a count of one also shows that creating the engine and
  // processing a block sent this listener nothing. It has to be an ASSERT, as events[0] is read
  // next.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].objectURI, "orvane.engine1.graph1.gain");
  EXPECT_EQ(events[0].eventName, "ping");
}

TEST_F(ManualGraphRendererEngineTest, ANewGraphReplacesTheHeldOneAndABadDescriptionKeepsIt) {
  // No "config" this time: the engine starts without a graph and gets its first through setValue.
  // Both tests expect "engine1", so numbering must begin again for each test.
  ASSERT_TRUE(Orvane::createEngine(OZAnyMap{{"type", "Orvane.Manual"}}).isSuccess());
  ManualGraphRenderer* engine = engineByID("engine1");
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(engine->setValue("graph", halvingDescription()).isSuccess());
  auto first = engine->getGraph();
  EXPECT_TRUE(first->isRunning());
  ASSERT_TRUE(engine->setValue("graph", halvingDescription()).isSuccess());
  // Identity is compared, not content: an equal description still builds a new graph.
  EXPECT_NE(engine->getGraph(), first);
  EXPECT_TRUE(engine->getGraph()->isRunning());
  const auto first2 = engine->getGraph();

  // Bad descriptions fail in two ways: this one comes back as an error result, while a "nodes" of
  // the wrong type throws out of setValue. The checks after them cover both paths, as the held
  // graph must survive either.
  EXPECT_EQ(engine->setValue("graph", OZAnyMap{{"config", 5}}).error(), "Could not create audio graph.");
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { engine->setValue("graph", OZAnyMap{{"nodes", 5}}); }),
            "Could not cast nodes field to array.");
  EXPECT_EQ(engine->getGraph(), first2);
  EXPECT_TRUE(engine->getGraph()->isRunning());
  // The manual engine has no "start" action; its graph runs from the moment it is set.
  EXPECT_TRUE(Orvane::callAction("engine1", "start", OZAnyMap()).isError());
}

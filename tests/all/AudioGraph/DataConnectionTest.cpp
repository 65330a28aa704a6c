/*
 * Tests data connections, which turn an event emitted by one node into an action call on another.
 * The value of an event is fitted to the parameters the destination declares, then the action is
 * called before emitEvent returns, so the cases can read the recorded calls straight away.
 * Endpoints are written as "node/events/name" and "node/actions/name", and the graph gives each
 * connection an ID. The mapping cases call the conversion functions directly without a graph,
 * while the fixture cases cover adding, removing, failing actions and the lifetime of connections.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/DataConnection.h"
#include "DataConnectionNodes.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"
#include "Values/OZAnyMap.h"

using namespace orvane;
using namespace graphtest;

namespace {

// Initialises the SDK for the cases that build a graph. The mapping cases do without it, as they
// call only free functions.
class DataConnectionTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }
  SDKSandbox sandbox;
};

// The smallest schema these cases need: one required float. Name and description play no part in
// the fitting.
const OZAnyMap kFloatGain{{"gain", OZAnyMap{{"type", "float"}, {"isOptional", false}}}};

// Maps are compared as JSON text, in which the keys come out sorted whatever order they were
// written in.
std::string json(const OZAnyMap& map) { return OZAnyMap::mapToJson(map); }

std::string errorOf(const Result<std::string>& result) { return result.isError() ? result.error() : "(success)"; }

// Reads the connections back as the configuration reports them. The entry is itself a map with the
// list under "value", and the list is wrapped under "list" because mapToJson takes a map.
std::string configuredDataConnections(AudioGraph& graph) {
  const OZAnyMap configuration = OZAny::convert<OZAnyMap>(graph.callAction("getConfiguration", OZAnyMap()).value());
  return OZAnyMap::mapToJson(
      OZAnyMap{{"list", configuration.get<OZAnyMap>("dataConnections").getAny("value")}});
}

}  // namespace

// Signed and unsigned integers share one kind, as do float and double. Empty values, maps and
// lists have no kind of their own and answer "unknown".
TEST(DataConnectionMapping, ValueKindsAndConversions) {
  EXPECT_EQ(getTypeOfParameterValue(OZAny(true)), "boolean");
  EXPECT_EQ(getTypeOfParameterValue(OZAny(3)), "int");
  EXPECT_EQ(getTypeOfParameterValue(OZAny(3u)), "int");
  EXPECT_EQ(getTypeOfParameterValue(OZAny(0.5f)), "float");
  EXPECT_EQ(getTypeOfParameterValue(OZAny(0.5)), "float");
  EXPECT_EQ(getTypeOfParameterValue(OZAny("x")), "string");
  EXPECT_EQ(getTypeOfParameterValue(OZAny()), "unknown");
  EXPECT_EQ(getTypeOfParameterValue(OZAny(OZAnyMap())), "unknown");
  EXPECT_EQ(getTypeOfParameterValue(OZAny(OZAnyVector())), "unknown");

  EXPECT_EQ(OZAny::convert<float>(*convertParameterValueToType(OZAny("0.25"), "float")), 0.25f);
  // The fraction is cut off, not rounded: 2.9 becomes 2.
  EXPECT_EQ(OZAny::convert<int>(*convertParameterValueToType(OZAny(2.9f), "int")), 2);
  EXPECT_EQ(OZAny::convert<bool>(*convertParameterValueToType(OZAny("true"), "boolean")), true);
  EXPECT_EQ(OZAny::convert<std::string>(*convertParameterValueToType(OZAny(7), "string")), "7");
  // A failed conversion gives an empty optional instead of throwing, so the caller can try another
  // value or pass the original on.
  EXPECT_EQ(convertParameterValueToType(OZAny("loud"), "float"), std::nullopt);
  EXPECT_EQ(convertParameterValueToType(OZAny(1), "object"), std::nullopt);
  EXPECT_EQ(convertParameterValueToType(OZAny(OZAnyMap()), "string"), std::nullopt);
}

TEST(DataConnectionMapping, ParametersAreFittedToTheDeclaredTypes) {
  // "b" is optional, so it is filled only from a value supplied under that very name and never
  // from a leftover one.
  const OZAnyMap intPair{{"a", OZAnyMap{{"type", "int"}}}, {"b", OZAnyMap{{"type", "int"}, {"isOptional", true}}}};
  struct Case {
    const char* name;
    OZAnyMap schema;
    OZAnyMap parameters;
    const char* expected;
  };
  // A parameter not supplied by name first takes a value of its own kind, then the first
  // convertible one. For {"a": "1.5", "z": 2.0} the float z wins although a comes earlier. For
  // intPair with a0, c and x, the boolean a0 is not taken as an int, so c gives 7, and the
  // optional b stays out.
  const Case cases[] = {
      {"a bare value is found as the first float", kFloatGain, {{"data", 0.5f}}, R"({"gain":0.5})"},
      {"a text is converted", kFloatGain, {{"gain", "0.25"}}, R"({"gain":0.25})"},
      {"an unconvertible text is passed on", kFloatGain, {{"gain", "loud"}}, R"({"gain":"loud"})"},
      {"a value of the same kind is preferred to an earlier convertible one", kFloatGain,
       {{"a", "1.5"}, {"z", 2.0f}}, R"({"gain":2.0})"},
      {"else the first convertible one in key order", intPair, {{"c", "7"}, {"x", "y"}, {"a0", true}},
       R"({"a":7})"},
      {"a supplied optional name is still fitted", intPair, {{"a", 1}, {"b", "2"}}, R"({"a":1,"b":2})"},
      {"nothing fits: the name stays out", kFloatGain, {{"x", "loud"}}, R"({})"},
      {"a map for an object parameter is kept", {{"o", OZAnyMap{{"type", "object"}}}},
       {{"o", OZAnyMap{{"k", 1}}}}, R"({"o":{"k":1}})"},
      {"undeclared names are dropped", {}, {{"gain", 0.5f}}, R"({})"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all cases share the same expectation line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json(mapActionParameters(c.schema, c.parameters)), c.expected);
  }
}

TEST_F(DataConnectionTest, AnEventCallsTheActionWithMappedParameters) {
  ActionNode source("source"), destination("destination");
  AnyActionNode free("free");
  AudioGraph graph("g", OZAnyMap());
  for (Node* node : std::initializer_list<Node*>{&source, &destination, &free})
    ASSERT_TRUE(graph.addNode(*node, false).isSuccess());

  // The schema registered with the action is returned unchanged, while an undeclared action below
  // yields an empty map.
  EXPECT_EQ(json(getActionParametersForObject(destination, "setGain")),
            R"({"gain":{"description":"Linear gain.","isOptional":false,"name":"gain","type":"float"}})");
  EXPECT_EQ(json(getActionParametersForObject(destination, "nothing")), "{}");

  // An endpoint can be given as separate node, event and action names or, as below, as two paths.
  // Both are reported in path form.
  const Result<std::string> id = graph.addConnection("source", "destination", "level", "setGain");
  ASSERT_TRUE(id.isSuccess());
  EXPECT_EQ(id.value(), "connection1");
  ASSERT_TRUE(graph.addConnection("source/events/level", "free/actions/anything").isSuccess());

  source.emitEvent("level", OZAny(0.5f));
  // The text "0.25" becomes the number 0.25, and "other" is dropped because the action does not
  // declare it.
  source.emitEvent("level", OZAny(OZAnyMap{{"gain", "0.25"}, {"other", 1}}));
  // No connection listens to this event, so neither list of calls may grow.
  source.emitEvent("unrelated", OZAny(1.0f));
  EXPECT_EQ(destination.calls, (std::vector<std::string>{R"({"gain":0.5})", R"({"gain":0.25})"}));
  // An action nobody declares gets an empty map.
  EXPECT_EQ(free.calls, (std::vector<std::string>{"anything {}", "anything {}"}));

  EXPECT_EQ(configuredDataConnections(graph),
            R"({"list":[{"destination":"destination/actions/setGain","id":"connection1","source":"source/events/level"},)"
            R"({"destination":"free/actions/anything","id":"connection2","source":"source/events/level"}]})");
}

TEST_F(DataConnectionTest, AddingAndRemovingAnswersWithItsTexts) {
  ActionNode source("vad"), destination("gain");
  AudioGraph graph("g", OZAnyMap());
  ASSERT_TRUE(graph.addNode(source, false).isSuccess());
  ASSERT_TRUE(graph.addNode(destination, false).isSuccess());

  const Result<std::string> first = graph.addConnection("vad/events/start", "gain/actions/setGain");
  ASSERT_TRUE(first.isSuccess());
  // The same connection as above written in the other form, so duplicates are recognised by their
  // endpoints and not by how they were spelled.
  EXPECT_EQ(errorOf(graph.addConnection("vad", "gain", "start", "setGain")),
            "A data connection with the same source and destination already exists.");
  EXPECT_EQ(errorOf(graph.addConnection("nobody", "gain", "start", "setGain")), "Could not find source node with ID: nobody");
  EXPECT_EQ(errorOf(graph.addConnection("vad", "nobody", "start", "setGain")),
            "Could not find destination node with ID: nobody");
  EXPECT_EQ(errorOf(graph.addConnection("vad/start", "gain/actions/mute")),
            "Source must be of type 'events' and destination of type 'actions'.");
  EXPECT_EQ(errorOf(graph.addConnection(OZAnyMap{{"destination", "gain/actions/setGain"}})),
            "Could not read 'source' field from connection configuration");
  // A field of the wrong type is reported just like a missing one.
  EXPECT_EQ(errorOf(graph.addConnection(OZAnyMap{{"source", "vad/events/start"}, {"destination", OZAnyVector()}})),
            "Could not read 'destination' field from connection configuration");
  // Malformed paths throw instead of returning an error, and the type depends on what is missing:
  // "vad" has no slash at all, while "vad/events" lacks the event name.
  EXPECT_THROW(graph.addConnection("vad", "gain/actions/x"), std::invalid_argument);
  EXPECT_THROW(graph.addConnection("vad/events", "gain/actions/x"), std::out_of_range);

  // Through the graph's actions; identifiers are not reused.
  EXPECT_TRUE(graph.callAction("removeConnection", OZAnyMap{{"id", first.value()}}).isSuccess());
  // The second removal fails because the first one already deleted the entry.
  EXPECT_EQ(graph.callAction("removeConnection", OZAnyMap{{"id", first.value()}}).error(),
            "Could not find connection with ID: " + first.value());
  source.emitEvent("start", OZAny(0.5f));
  EXPECT_TRUE(destination.calls.empty());
  const Result<OZAny> again = graph.callAction(
      "addConnection", OZAnyMap{{"source", "vad/events/start"}, {"destination", "gain/actions/setGain"}});
  ASSERT_TRUE(again.isSuccess());
  // The same endpoints get a new ID, so an ID kept from the removed connection cannot refer to
  // this one.
  EXPECT_NE(OZAny::convert<std::string>(again.value()), first.value());
  const OZAnyMap state = OZAny::convert<OZAnyMap>(graph.callAction("getState", OZAnyMap()).value());
  EXPECT_EQ(state.get<OZAnyMap>("configuration").get<OZAnyVector>("dataConnections").size(), 1u);
}

TEST_F(DataConnectionTest, AThrowingOrFailingActionIsLoggedAndTheOtherListenersStillRun) {
  ActionNode source("source"), throwing("throwing");
  AnyActionNode after("after");
  // Throws inside the handler before the call is recorded.
  throwing.onCall = [] { throw std::runtime_error("boom"); };
  AudioGraph graph("g", OZAnyMap());
  for (Node* node : std::initializer_list<Node*>{&source, &throwing, &after})
    ASSERT_TRUE(graph.addNode(*node, false).isSuccess());
  ASSERT_TRUE(graph.addConnection("source", "throwing", "tick", "setGain").isSuccess());
  // Connects the source to itself with an action it does not declare, so this call fails through
  // its Result and not through an exception.
  ASSERT_TRUE(graph.addConnection("source", "source", "tick", "undeclared").isSuccess());
  // Added last, so it runs only if the two failures before it do not end the dispatch.
  ASSERT_TRUE(graph.addConnection("source", "after", "tick", "ran").isSuccess());

  EXPECT_NO_THROW(source.emitEvent("tick", OZAny(1)));
  EXPECT_EQ(after.calls, std::vector<std::string>{"ran {}"});
  // A thrown exception and a returned error are logged with the same prefix, in the order the
  // connections were added.
  EXPECT_EQ(log.at(LogLevel::error),
            (std::vector<std::string>{"[AudioGraph] Could not call action on audio node. boom",
                                      "[AudioGraph] Could not call action on audio node. Action `undeclared` is not a "
                                      "valid action."}));
}

TEST_F(DataConnectionTest, ADottedDescriptionEntryMakesADataConnection) {
  // A dot in a "connections" entry marks an event and an action instead of audio buses. The text
  // given as bus index would make an audio connection throw, so building the graph shows it is not
  // read here.
  AudioGraph graph("g", OZAnyMap::jsonToMap(R"({"nodes": [{"id": "vad", "type": "Orvane.Gain"},
      {"id": "mute1", "type": "Orvane.Mute"}],
      "connections": [{"sourceNode": "vad.start", "destinationNode": "mute1.setMuted", "sourceBusIndex": "ignored"}],
      "dataConnections": [{"source": "vad/events/stop", "destination": "mute1/actions/unmute"}]})"));
  // IDs are handed out across both lists, with the entries of "connections" numbered first.
  EXPECT_EQ(OZAnyMap::mapToJson(OZAnyMap{{"list", graph.getConnectionsConfig()}}),
            R"({"list":[{"destination":"mute1/actions/setMuted","id":"connection1","source":"vad/events/start"},)"
            R"({"destination":"mute1/actions/unmute","id":"connection2","source":"vad/events/stop"}]})");
  EXPECT_FALSE(graph.isOutputNodeConnected());
}

TEST_F(DataConnectionTest, ConnectionsGoWithTheirNodesAndWithTheGraph) {
  // Declared outside the block so that it outlives the graph it was connected in.
  ActionNode borrowedSource("borrowed");
  {
    ActionNode destination("destination"), other("other");
    AudioGraph graph("g", OZAnyMap());
    ASSERT_TRUE(graph.addNode(borrowedSource, false).isSuccess());
    ASSERT_TRUE(graph.addNode(destination, false).isSuccess());
    ASSERT_TRUE(graph.addNode(other, false).isSuccess());
    ASSERT_TRUE(graph.addConnection("borrowed", "destination", "tick", "setGain").isSuccess());
    ASSERT_TRUE(graph.addConnection("other", "destination", "tick", "setGain").isSuccess());
    ASSERT_TRUE(graph.addConnection("borrowed", "other", "tick", "setGain").isSuccess());

    // Renamed after connecting: the node is still known by address.
    destination.setObjectID("renamed");
    // Removes both connections that lead to this node, although its ID no longer matches the one
    // they were made with.
    ASSERT_TRUE(graph.removeNode(destination).isSuccess());
    borrowedSource.emitEvent("tick", OZAny(0.5f));
    other.emitEvent("tick", OZAny(0.5f));
    EXPECT_TRUE(destination.calls.empty());
    // The one call came from the borrowed source. The event of "other" had only the removed node
    // as its destination.
    EXPECT_EQ(other.callCount, 1);
    // Of the three connections, the two leading to the removed node are gone and one remains.
    EXPECT_EQ(graph.getConnectionsConfig().size(), 1u);
  }
  // The graph and the other nodes are gone; the borrowed source lives on
  // and its event reaches nobody.
  EXPECT_NO_THROW(borrowedSource.emitEvent("tick", OZAny(0.5f)));
}

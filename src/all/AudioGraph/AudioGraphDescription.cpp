// AudioGraph: building from a description, and the graph's actions.

#include <any>
#include <memory>
#include <utility>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "Logging/Logger.h"
#include "Object/OrvaneObjectFactory.h"

namespace orvane {

namespace {

// An entry of this type or the next one makes no node: addNode answers with the identifier of the
// endpoint the graph already holds, so a description can list its endpoints beside its other
// nodes.
const std::string kGraphInputType = "Orvane.GraphInput";
const std::string kGraphOutputType = "Orvane.GraphOutput";

Result<void> fail(const std::string& message) { return makeError<void>(message); }

// A description list whose elements must all be maps, read in place;
// bad_any_cast otherwise.
std::vector<const OZAnyMap*> listOfMaps(const OZAny& value) {
  // The pointers borrow the maps inside the value, so the result is usable only while that value
  // lives unchanged. One element that is not a map fails the whole call.
  std::vector<const OZAnyMap*> maps;
  for (const OZAny& element : OZAny::vectorView(value)) maps.push_back(&OZAny::mapView(element));
  return maps;
}

// "node.name" -> {"node", "name"}, cut at the first dot; without a dot the
// name is empty.
std::pair<std::string, std::string> splitAtFirstDot(const std::string& text) {
  // Only the first dot cuts: "a.b.c" gives {"a", "b.c"}, and "a." gives {"a", ""}, the same empty
  // name as a text with no dot.
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return {text, ""};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Description

AudioGraph::DescribedLists AudioGraph::listsOf(const OZAnyMap& config) {
  // A missing key gives null, which the addDescribed methods take as nothing to add. The pointers
  // lead into config, which must outlive their use.
  const auto find = [&config](const char* key) { return config.hasKey(key) ? &config[key] : nullptr; };
  return DescribedLists{find("nodes"), find("connections"), find("dataConnections")};
}

Result<void> AudioGraph::configureGraph(const OZAnyMap& config) { return configureGraph(listsOf(config)); }

// Every list is read where it lies: a node's entry may hold a whole nested
// description (a subgraph's), which a copy per level would multiply by the
// depth.
Result<void> AudioGraph::configureGraph(const DescribedLists& lists) {
  // Nodes first, then audio connections, then the data connections list, so
  // that every connection finds its nodes.
  if (Result<void> nodesAdded = addDescribedNodes(lists.nodes); nodesAdded.isError()) return nodesAdded;
  // The first failing step ends the build with its error. What was added before it is not taken
  // back here.
  if (Result<void> connected = addDescribedConnections(lists.connections); connected.isError()) return connected;
  return addDescribedDataConnections(lists.dataConnections);
}

Result<void> AudioGraph::addDescribedNodes(const OZAny* list) {
  if (list == nullptr) return {};
  // Any failed conversion in this step, inside a node's constructor too,
  // reports as the one text clients know for an ill-formed node list.
  try {
    // Elements are converted one at a time as the loop reaches them, so the nodes ahead of an
    // ill-formed element have already been added when the cast fails.
    for (const OZAny& element : OZAny::vectorView(*list)) {
      const Result<std::string> added = addNode(OZAny::mapView(element));
      if (added.isError()) return fail("Could not add node to the audio graph: " + added.error());
    }
  } catch (const std::bad_any_cast&) {
    // Only a failed cast is turned into an error result; other exceptions from addNode pass
    // through to the caller.
    return fail("Could not cast nodes field to array.");
  }
  return {};
}

Result<void> AudioGraph::addDescribedConnections(const OZAny* list) {
  if (list == nullptr) return {};
  std::vector<const OZAnyMap*> entries;
  try {
    // The whole list is checked before the first connection is made, so a list with a non-map
    // element adds none. The try covers this step alone: a cast that fails later, while an entry
    // is being used, is not reported as a bad list.
    entries = listOfMaps(*list);
  } catch (const std::bad_any_cast&) {
    return fail("Could not cast connections field to array.");
  }
  for (const OZAnyMap* listed : entries) {
    const OZAnyMap& entry = *listed;
    if (!entry.hasKey("sourceNode")) return fail("Connection does not contain a sourceNode field.");
    if (!entry.hasKey("destinationNode")) return fail("Connection does not contain a destinationNode field.");
    const std::string sourceNode = entry.get<std::string>("sourceNode");
    // A dot in sourceNode alone decides the kind. {"a", "b"} is an audio connection and goes to
    // connect with the whole entry, bus indices included; {"a.done", "b.start"} is a data
    // connection from event "done" of a to action "start" of b.
    if (sourceNode.find('.') == std::string::npos) {
      const Result<void> connected = connect(entry);
      if (connected.isError()) return fail("Could not create connection: " + connected.error());
      continue;
    }
    const auto [sourceNodeID, eventName] = splitAtFirstDot(sourceNode);
    // A destination without a dot is not refused here: its action name goes on to addConnection
    // empty.
    const auto [destinationNodeID, actionName] = splitAtFirstDot(entry.get<std::string>("destinationNode"));
    const Result<std::string> added = addConnection(sourceNodeID, destinationNodeID, eventName, actionName);
    if (added.isError()) return fail("Could not create data connection: " + added.error());
  }
  return {};
}

Result<void> AudioGraph::addDescribedDataConnections(const OZAny* list) {
  if (list == nullptr) return {};
  std::vector<const OZAnyMap*> entries;
  try {
    // As with the audio connections, a non-map element fails the list before its first entry is
    // added.
    entries = listOfMaps(*list);
  } catch (const std::bad_any_cast&) {
    return fail("Could not cast dataConnections field to array.");
  }
  Logger::debug("[AudioGraphFactory] Creating " + std::to_string(entries.size()) + " data connections");
  for (const OZAnyMap* listed : entries) {
    const OZAnyMap& entry = *listed;
    // Asking for the level first spares building the text for each entry when debug lines are off.
    // The line is only informative, so entries lacking either key skip it and still reach
    // addConnection.
    if (entry.hasKey("source") && entry.hasKey("destination") && Logger::isEnabled(LogLevel::debug)) {
      try {
        Logger::debug("[AudioGraphFactory] Processing data connection: " + entry.get<std::string>("source") +
                      " -> " + entry.get<std::string>("destination"));
      } catch (const std::invalid_argument&) {
        // Not texts: addConnection reports it.
      }
    }
    const Result<std::string> added = addConnection(entry);
    if (added.isError()) return fail("Could not create data connection: " + added.error());
  }
  return {};
}

Result<std::string> AudioGraph::addNode(const OZAnyMap& entry) {
  // The type is read first because the two endpoint types are answered even while the graph is
  // running; other types are refused then.
  const std::string type = OZAny::convert<std::string>(entry.at("type"));
  if (type == kGraphInputType) return makeSuccess(inputNode.getObjectID());
  if (type == kGraphOutputType) return makeSuccess(outputNode.getObjectID());
  // Refused before the node exists: a node made for a running graph would
  // otherwise sit in the object store with no owner.
  if (running)
    return makeError<std::string>("Could not add node to audio graph: Could not add node because the audio graph is "
                                  "running.");

  const Result<OrvaneObject*> created = OrvaneObjectFactory::createNode(entry, this);
  if (created.isError()) return makeError<std::string>("Could not create node: " + created.error());
  // Holds the new object until the graph has taken it over, so both error returns below delete it.
  // Releasing it before addNode has succeeded would leak it on failure.
  std::unique_ptr<OrvaneObject> object(created.value());
  // The factory hands back the base type, and an object that is not a Node gives null here.
  auto* node = dynamic_cast<Node*>(object.get());
  if (node == nullptr) return makeError<std::string>("Could not create audio node from parameters.");
  const Result<void> added = addNode(*node, true);
  if (added.isError()) return makeError<std::string>("Could not add node to audio graph: " + added.error());
  object.release();  // owned through ownedNodes now
  // Releasing the pointer did not delete the object, so node is still valid.
  return makeSuccess(node->getObjectID());
}

// ---------------------------------------------------------------------------
// Values and actions

Result<void> AudioGraph::setValue(const std::string& key, const OZAny& value) {
  const Result<void> set = OrvaneObject::setValue(key, value);
  // Noted once the value is in place, and only when set.
  if (set.isSuccess()) changes.note();
  return set;
}

Result<OZAny> AudioGraph::callAction(const std::string& name, const OZAnyMap& params) {
  // The names handled here take precedence over the base class, which gets the rest. Results of
  // the typed methods go through toAny to fit the common return type.
  if (name == "getState") return getState(params);
  // The result carries the node's identifier, which the caller needs for a later connect or
  // removeNode.
  if (name == "addNode") return addNode(params).toAny();
  if (name == "removeNode") {
    const std::string id = params.get<std::string>("id");
    // removeNode takes a reference, so the identifier must be resolved and checked for null first.
    Node* node = getNodeByID(id);
    if (node == nullptr) return makeError<OZAny>("Could not find audio node with ID: " + id);
    return removeNode(*node).toAny();
  }
  if (name == "connect") return connect(params).toAny();
  if (name == "disconnect") return disconnectAction(params);
  if (name == "addConnection") return addConnection(params).toAny();
  if (name == "removeConnection") return removeConnection(params.get<std::string>("id")).toAny();
  return OrvaneObject::callAction(name, params);
}

Result<OZAny> AudioGraph::disconnectAction(const OZAnyMap& params) {
  const std::string sourceID = params.get<std::string>("sourceNode");
  const std::string destinationID = params.get<std::string>("destinationNode");
  const unsigned sourceBus = params.get<unsigned int>("sourceBusIndex");
  const unsigned destinationBus = params.get<unsigned int>("destinationBusIndex");
  // Both ends must resolve before disconnect is called, as it takes references; one unknown
  // identifier leaves the connections untouched.
  const AudioNode* source = getAudioNodeByID(sourceID);
  const AudioNode* destination = getAudioNodeByID(destinationID);
  if (source == nullptr || destination == nullptr)
    return makeError<OZAny>("Could not find source or destination node.");
  return disconnect(*source, sourceBus, *destination, destinationBus).toAny();
}

Result<OZAny> AudioGraph::getState(const OZAnyMap& params) {
  OZAnyVector nodeStates;
  // The states are gathered before the configuration is written, so a node that fails ends the
  // call with its own error and the three keys as they were.
  for (Node* node : nodes) {
    // Nodes get an empty map; the caller's params go only to the base call at the end.
    const Result<OZAny> state = node->callAction("getState", OZAnyMap());
    if (state.isError()) {
      Logger::error("[AudioGraph] Could not get state for node: " + node->getObjectID());
      return state;
    }
    nodeStates.push_back(state.value());
  }
  setConfigurationValue("nodes", OZAny(nodeStates));

  OZAnyVector connectionMaps;
  for (const AudioGraphNodeConnection& connection : connections) {
    // The lookup is dereferenced directly, which relies on every stored connection naming nodes
    // the graph still has.
    const auto idOf = [this](unsigned index) { return findAudioNode(index)->getObjectID(); };
    // Indices are turned back into identifiers under the keys disconnectAction reads, so an entry
    // of the state can be passed to "disconnect" as it stands.
    connectionMaps.push_back(OZAny(OZAnyMap{{"sourceNode", idOf(connection.sourceNodeIndex)},
                                            {"sourceBusIndex", connection.sourceBusIndex},
                                            {"destinationNode", idOf(connection.destinationNodeIndex)},
                                            {"destinationBusIndex", connection.destinationBusIndex}}));
  }
  setConfigurationValue("connections", OZAny(connectionMaps));
  setConfigurationValue("dataConnections", OZAny(getConnectionsConfig()));
  // The base call must come last, so that it runs with the three lists already refreshed from the
  // live graph.
  return OrvaneObject::callAction("getState", params);
}

}  // namespace orvane

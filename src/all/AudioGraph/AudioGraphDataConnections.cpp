// AudioGraph: data connections (an event of one node calling an action of
// another). The records live in dataConnections; each one's listener sits on
// its source node's event emitter.

#include <algorithm>
#include <exception>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/DataConnection.h"
#include "Logging/Logger.h"
#include "Object/OrvaneObjectStore.h"
#include "Utilities/URIParser.h"

namespace orvane {

namespace {

// Both segments are used twice: to build addresses from IDs and names, and to check addresses that
// arrive as text. Node n1 with event done gives n1/events/done.
const std::string kEventsSegment = "events";
const std::string kActionsSegment = "actions";

// The entry's text under `key`; any failure gives `error`.
std::optional<std::string> readAddress(const OZAnyMap& entry, const std::string& key) {
  // Any standard exception from the lookup or the conversion becomes nullopt, so the caller can
  // name the failing field in its own error.
  try {
    return OZAny::convert<std::string>(entry.at(key));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// The other two overloads end here. Every check comes before the first change, so a refused
// connection leaves no listener and no record behind.
Result<std::string> AudioGraph::addConnection(const std::string& sourceNodeID, const std::string& destinationNodeID,
                                              const std::string& eventName, const std::string& actionName) {
  const std::string source = sourceNodeID + "/" + kEventsSegment + "/" + eventName;
  const std::string destination = destinationNodeID + "/" + kActionsSegment + "/" + actionName;
  Logger::debug("[AudioGraph] Adding data connection: " + source + " -> " + destination);

  // Only the full pair counts as a duplicate, so one event may still drive several actions, and
  // one action may answer several events.
  const bool duplicate = std::any_of(dataConnections.begin(), dataConnections.end(), [&](const Connection& c) {
    return c.source == source && c.destination == destination;
  });
  if (duplicate) return makeError<std::string>("A data connection with the same source and destination already exists.");
  Node* sourceNode = getNodeByID(sourceNodeID);
  if (sourceNode == nullptr) return makeError<std::string>("Could not find source node with ID: " + sourceNodeID);
  Node* destinationNode = getNodeByID(destinationNodeID);
  if (destinationNode == nullptr)
    return makeError<std::string>("Could not find destination node with ID: " + destinationNodeID);

  Connection connection;
  connection.source = source;
  connection.destination = destination;
  // The returned listener ID is kept in the record because detachListener needs it to take this
  // listener off the source node again.
  connection.listenerID = sourceNode->addEventListener(eventName, makeDataConnectionListener(*destinationNode, actionName));
  connection.id = OrvaneObjectStore::getInstance()->getNextConnectionID();
  // The two vectors are parallel: index i in both describes the same connection. They must grow
  // and shrink together, and the configuration is refreshed only once both have changed.
  dataConnections.push_back(connection);
  dataConnectionEnds.push_back(DataConnectionEnds{sourceNode, destinationNode});
  refreshDataConnectionsConfig();
  Logger::debug("[AudioGraph] Data connection created with ID: " + connection.id);
  return makeSuccess(connection.id);
}

// Path segment 0 must give the kind of endpoint, and segment 1 gives the event or action name. The
// stored addresses are rebuilt from these pieces, not copied from the arguments.
Result<std::string> AudioGraph::addConnection(const std::string& source, const std::string& destination) {
  const std::string sourceNodeID = URIParser::getResource(source);
  const std::string destinationNodeID = URIParser::getResource(destination);
  if (URIParser::getPathSegment(source, 0) != kEventsSegment ||
      URIParser::getPathSegment(destination, 0) != kActionsSegment)
    return makeError<std::string>("Source must be of type 'events' and destination of type 'actions'.");
  return addConnection(sourceNodeID, destinationNodeID, URIParser::getPathSegment(source, 1),
                       URIParser::getPathSegment(destination, 1));
}

Result<std::string> AudioGraph::addConnection(const OZAnyMap& entry) {
  const std::optional<std::string> source = readAddress(entry, "source");
  if (!source) return makeError<std::string>("Could not read 'source' field from connection configuration");
  const std::optional<std::string> destination = readAddress(entry, "destination");
  if (!destination) return makeError<std::string>("Could not read 'destination' field from connection configuration");
  return addConnection(*source, *destination);
}

Result<void> AudioGraph::removeConnection(const std::string& id) {
  const auto found =
      std::find_if(dataConnections.begin(), dataConnections.end(), [&](const Connection& c) { return c.id == id; });
  if (found == dataConnections.end()) return makeError<void>("Could not find connection with ID: " + id);
  // The index is taken before any erase, because erasing invalidates the iterator and the index is
  // still needed for dataConnectionEnds.
  const auto index = static_cast<std::size_t>(found - dataConnections.begin());
  // This has to come before the erases, since detachListener reads both vectors at this index.
  detachListener(index);
  dataConnections.erase(found);
  dataConnectionEnds.erase(dataConnectionEnds.begin() + static_cast<std::ptrdiff_t>(index));
  refreshDataConnectionsConfig();
  return {};
}

OZAnyVector AudioGraph::getConnectionsConfig() const {
  OZAnyVector maps;
  for (const Connection& connection : dataConnections) maps.push_back(OZAny(connection.toMap()));
  return maps;
}

void AudioGraph::detachListener(std::size_t index) {
  // The nodes are remembered by address, not looked up by identifier, so a
  // node renamed after the connection was made still loses its listener.
  Node* source = dataConnectionEnds[index].source;
  if (hasNode(*source)) source->removeEventListener(dataConnections[index].listenerID);
}

// Matches a node at either end; a connection from a node to itself is listed once. Call it while
// the graph still holds the node, or detachListener will skip the listeners on it.
void AudioGraph::removeDataConnectionsOfNode(const Node& node) {
  // IDs are gathered first because removeConnection shifts later records down. If records 0 and 1
  // both matched, erasing 0 inside the loop would move 1 into its place and the increment would
  // skip it.
  std::vector<std::string> doomed;
  for (std::size_t index = 0; index < dataConnections.size(); ++index) {
    const DataConnectionEnds& ends = dataConnectionEnds[index];
    if (ends.source == &node || ends.destination == &node) doomed.push_back(dataConnections[index].id);
  }
  for (const std::string& connectionID : doomed) removeConnection(connectionID);
}

// Listeners go first, while both vectors are still filled. Unlike removeConnection, this does not
// rewrite the configuration value.
void AudioGraph::releaseDataConnections() {
  for (std::size_t index = 0; index < dataConnections.size(); ++index) detachListener(index);
  dataConnections.clear();
  dataConnectionEnds.clear();
}

void AudioGraph::refreshDataConnectionsConfig() { setConfigurationValue("dataConnections", OZAny(getConnectionsConfig())); }

}  // namespace orvane

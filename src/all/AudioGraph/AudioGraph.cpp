/*
 * Builds a directed graph of audio nodes from a configuration and runs blocks of audio through it.
 * A node's graph index links the edge graph, the connection list and the run-time state. Starting
 * fixes the execution order and creates the node states and the buffer pool. A block in new
 * formats is then negotiated: formats spread from the two boundary nodes along the connections and
 * output buses get buffers. Later blocks in equal formats go straight to execution. With a
 * resampler installed, its callback brings the graph its blocks, and a refused block leaves a text
 * and a kind behind.
 */
#include "AudioGraph/AudioGraph.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <set>
#include <stdexcept>
#include <string_view>

#include "AudioGraph/BusCountCheck.h"
#include "Logging/Logger.h"
#include "Logging/ReservedText.h"
#include "Object/ObjectSchemaLookup.h"
#include "Object/OrvaneObjectStore.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kGraphSubtype = "Orvane.AudioGraph";
// These keys are registered as configuration lists and their contents go to configureGraph, so
// applyConfigurationKeys has to recognise them to keep them out of its unknown-key error.
const char* const kListKeys[] = {"nodes", "connections", "dataConnections"};

OZAnyMap listEntry(const std::string& name, const std::string& description) {
  return OZAnyMap{{CONFIGURATION_FIELD_NAME, name},
                  {CONFIGURATION_FIELD_TYPE, CONFIGURATION_TYPE_ARRAY},
                  {CONFIGURATION_FIELD_DESCRIPTION, description}};
}

// Hands the value back unchanged up to and including the limit and throws std::invalid_argument
// above it, naming the key, so it can wrap a conversion inside an assignment or an initialiser.
unsigned bounded(unsigned value, unsigned limit, const std::string& key) {
  if (value > limit)
    throw std::invalid_argument("[AudioGraph] " + key + " must be at most " + std::to_string(limit) + ".");
  return value;
}

// Read before anything is built: the count sizes the node's bus lists.
unsigned busCount(const OZAnyMap& config, const std::string& key) {
  // A missing key means one bus. The constructor calls this in its initialiser list, so an
  // oversized count throws before the boundary node it would size is created.
  return bounded(OZAnyMap::get<unsigned int>(config, key, 1u), AudioGraph::maxBusCount, key);
}

Result<void> fail(const std::string& message) { return makeError<void>(message); }

// Room for why a block was refused: a node's display name, its format lists
// and the reason it gave; longer texts are cut.
constexpr std::size_t kRefusalCapacity = 2048;
constexpr std::size_t kReasonCapacity = 1024;


}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

AudioGraph::AudioGraph(const std::string& id, const OZAnyMap& config) : AudioGraph(id, config, listsOf(config)) {}

// The order of the steps matters: the boundary nodes get their identifiers and join the graph
// first, then the plain keys apply, and last the lists go to configureGraph. Every failure there
// leaves as an exception, so a graph that exists has been configured completely.
AudioGraph::AudioGraph(const std::string& id, const OZAnyMap& config, const DescribedLists& lists)
    : OrvaneObject("graph"),
      inputNode(busCount(config, "numberOfInputs")),
      outputNode(busCount(config, "numberOfOutputs")) {
  setObjectSubtype(kGraphSubtype);
  setObjectID(id);
  // Set before addNode, which indexes a node under the identifier it has at that moment.
  inputNode.setObjectID("inputNode");
  outputNode.setObjectID("outputNode");
  for (Node* node : {static_cast<Node*>(&inputNode), static_cast<Node*>(&outputNode)}) {
    OrvaneObjectStore::getInstance()->addObject(node);
    node->setParentObject(this);
  }
  // Added as not owned: the boundary nodes are members of the graph, and listing them in
  // ownedNodes would destroy them twice.
  addNode(inputNode, false);
  addNode(outputNode, false);
  // Kept because connection checks, format negotiation and the execution order all start from
  // these two indices. removeNode refuses both nodes, so the indices stay valid for the life of
  // the graph.
  inputNodeIndex = nodeIndices.at(&inputNode);
  outputNodeIndex = nodeIndices.at(&outputNode);
  // Reserved once here so that the texts written while blocks run find their room already there.
  // blockRefusal and graphRateRefusal get the same capacity because one is assigned to the other
  // on the block path.
  blockRefusal.reserve(kRefusalCapacity);
  nodeRefusalReason.reserve(kReasonCapacity);
  graphRateRefusal.reserve(kRefusalCapacity);
  blockFailure.reserve(kRefusalCapacity);

  applyConfigurationKeys(config);

  const OZAnyMap typeInfo = getObjectTypeInfo();
  for (const char* key : kListKeys) registerConfiguration(key, getObjectConfiguration(typeInfo, key), OZAny(OZAnyVector()));

  Result<void> configured;
  try {
    configured = configureGraph(lists);
  } catch (...) {
    // A constructor that throws gets no destructor call. The members clean up after themselves,
    // but the data connections made so far have to be released by hand, here and in the error
    // branch below.
    releaseDataConnections();
    throw;
  }
  if (configured.isError()) {
    releaseDataConnections();
    Logger::error("[AudioGraph] Could not configure audio graph: " + configured.error());
    throw std::runtime_error(configured.error());
  }
}

// Wraps the four numbers in a map and takes the configuration path, so the same limits apply. Bus
// counts are not given and default to one per side, and a sampleRate of 0 means no resampler.
AudioGraph::AudioGraph(unsigned maxNumberOfChannels, unsigned maxNumberOfFrames, unsigned sampleRate,
                       unsigned bufferSize)
    : AudioGraph("", OZAnyMap{{"maxNumberOfChannels", maxNumberOfChannels},
                              {"maxNumberOfFrames", maxNumberOfFrames},
                              {"sampleRate", sampleRate},
                              {"bufferSize", bufferSize}}) {}

// The resampler needs both sampleRate and bufferSize, and the map may yield them in either order,
// so the loop only collects them and the installation waits until after it. Given sampleRate
// alone, bufferSize stays 512; given bufferSize alone, the value is checked against its limit but
// no resampler is made.
void AudioGraph::applyConfigurationKeys(const OZAnyMap& config) {
  unsigned sampleRate = 0;
  unsigned bufferSize = 512;
  for (const auto& [key, value] : config) {
    if (key == "maxNumberOfChannels") {
      maxNumberOfChannels = bounded(OZAny::convert<unsigned int>(value), maxChannelCapacity, key);
    } else if (key == "maxNumberOfFrames") {
      maxNumberOfFrames = bounded(OZAny::convert<unsigned int>(value), maxFrameCapacity, key);
    } else if (key == "sampleRate") {
      sampleRate = OZAny::convert<unsigned int>(value);
    } else if (key == "bufferSize") {
      bufferSize = bounded(OZAny::convert<unsigned int>(value), maxBufferSize, key);
    } else if (key != "numberOfInputs" && key != "numberOfOutputs" &&
               std::find(std::begin(kListKeys), std::end(kListKeys), key) == std::end(kListKeys)) {
      // An unknown key is logged and skipped, while a known key with a value beyond its limit
      // throws and ends the construction.
      Logger::error("[AudioGraph] Unknown configuration key: " + key);
    }
  }
  if (sampleRate != 0) installResampler(sampleRate, bufferSize);
}

AudioGraph::~AudioGraph() {
  Logger::debug("[AudioGraph] destructor");
  if (running) {
    running = false;
    // Must come before resetNodeStates: the lent buffers are found through the output buses of the
    // node states, and after the reset there is nothing left to walk.
    returnAllAudioBuffers();
    resetNodeStates();
  }
  // The resampler's callback holds this graph and calls processInternal, so it goes before the
  // state that call works on.
  resampler.reset();
  resetNodeStates();
  nodeExecutionOrder.clear();
  ascendingExecutionOrder.clear();
  processQueue.clear();
  bufferPool.reset();
  // Released while the nodes still exist, as the owned ones are destroyed a few steps further
  // down.
  releaseDataConnections();
  connections.clear();
  connectedInputBuses.clear();
  connectedOutputBuses.clear();
  // Newest first, the reverse of construction: each node then leaves the
  // end of its parent's list of children, which costs nothing to shorten.
  while (!ownedNodes.empty()) ownedNodes.pop_back();
  nodeIndices.clear();
  nodesByID.clear();
  audioNodesByIndex.clear();
  nodes.clear();
  audioNodes.clear();
  graph = Graph();
  // The output node, then the input node, go with the members.
}

OZAnyMap AudioGraph::getObjectTypeInfo() {
  return OZAnyMap{
      {OBJECT_TYPE_FIELD_TYPE, "graph"},
      {OBJECT_TYPE_FIELD_SUBTYPE, kGraphSubtype},
      {OBJECT_TYPE_FIELD_DESCRIPTION,
       "A directed graph of audio nodes connected by buses, the core Orvane processing unit."},
      {OBJECT_TYPE_FIELD_CONFIGURATION,
       OZAnyMap{
           {"nodes", listEntry("nodes", "List of nodes in the audio graph.")},
           {"connections",
            listEntry("connections", "List of audio connections between audio nodes in the audio graph.")},
           {"dataConnections",
            listEntry("dataConnections", "List of data connections between nodes in the audio graph.")},
       }},
  };
}

// ---------------------------------------------------------------------------
// Queries

Node* AudioGraph::getInputNode() const { return const_cast<AudioGraphInputNode*>(&inputNode); }

Node* AudioGraph::getOutputNode() const { return const_cast<AudioGraphOutputNode*>(&outputNode); }

bool AudioGraph::hasNode(const Node& node) const { return nodeIndices.count(&node) != 0; }

// Looks in the identifier index first and then scans the nodes. Each indexed candidate is compared
// with its current identifier, because the index keeps the one from the time of adding and a
// renamed node must not answer to its old name. Among indexed nodes with the same identifier the
// one added first wins. With audioOnly, a node that is no AudioNode is passed over and the search
// goes on.
Node* AudioGraph::findNodeByID(const std::string& id, bool audioOnly) const {
  const auto indexed = nodesByID.find(id);
  if (indexed != nodesByID.end()) {
    for (Node* node : indexed->second) {
      if (node->getObjectID() == id && (!audioOnly || dynamic_cast<AudioNode*>(node) != nullptr)) return node;
    }
  }
  // A node renamed after it was added is not indexed under its new name.
  if (audioOnly) {
    for (AudioNode* node : audioNodes)
      if (node->getObjectID() == id) return node;
  } else {
    for (Node* node : nodes)
      if (node->getObjectID() == id) return node;
  }
  // Null is the answer for an unknown identifier, and connect relies on it to report a missing
  // node.
  return nullptr;
}

Node* AudioGraph::getNodeByID(const std::string& id) const { return findNodeByID(id, false); }

AudioNode* AudioGraph::getAudioNodeByID(const std::string& id) const {
  // With audioOnly set the search yields audio nodes or null. The cast is needed for the narrower
  // type, and a null pointer passes through it as null.
  return dynamic_cast<AudioNode*>(findNodeByID(id, true));
}

// Null covers three cases: an index past the end, the index of a node that is no AudioNode, and
// the index of a removed node, whose place removeNode empties.
AudioNode* AudioGraph::findAudioNode(unsigned index) const {
  return index < audioNodesByIndex.size() ? audioNodesByIndex[index] : nullptr;
}

// Takes graph indices, not positions in the node list, and answers for audio nodes alone: any
// other node gives null even though it is in the graph.
Node* AudioGraph::getNode(unsigned index) { return findAudioNode(index); }

// The input node counts as connected through its outgoing edges and the output node through its
// incoming ones. start stores both answers, and block processing uses the stored values.
bool AudioGraph::isInputNodeConnected() { return !graph.getOutNodes(inputNodeIndex).empty(); }

bool AudioGraph::isOutputNodeConnected() { return !graph.getInNodes(outputNodeIndex).empty(); }

// ---------------------------------------------------------------------------
// Editing

Result<void> AudioGraph::addNode(Node& node, bool owned) {
  // The refusals come before any change, so a node that is refused has not been taken over, even
  // with owned set, and still belongs to the caller.
  if (running) return fail("Could not add node because the audio graph is running.");
  if (hasNode(node)) return fail("Could not add node because the node is already added to the audio graph.");
  const unsigned index = graph.addNode();
  nodes.push_back(&node);
  if (owned) ownedNodes.emplace_back(&node);
  nodeIndices[&node] = index;
  // A list per identifier, because identifiers need not be unique. Nodes stay in the order they
  // were added, which findNodeByID uses to pick among equals.
  nodesByID[node.getObjectID()].push_back(&node);
  node.getChanges().passTo(changes);
  // Grown for every node, audio or not, so that the table covers each graph index. Places without
  // an audio node hold null.
  audioNodesByIndex.resize(graph.getIndexCount(), nullptr);
  if (auto* audioNode = dynamic_cast<AudioNode*>(&node)) {
    audioNodes.push_back(audioNode);
    audioNodesByIndex[index] = audioNode;
  }
  return {};
}

// Takes the node out of every table that refers to it and destroys it last if the graph owns it.
// The boundary nodes are refused because their indices are stored and used throughout.
Result<void> AudioGraph::removeNode(Node& node) {
  if (running) return fail("Could not remove node because the audio graph is running.");
  if (&node == &inputNode) return fail("Could not remove input node from audio graph.");
  if (&node == &outputNode) return fail("Could not remove output node from audio graph.");
  if (!hasNode(node)) return fail("Could not remove node because the node is not added to the audio graph.");
  const unsigned index = nodeIndices.at(&node);
  if (!graph.removeNode(index)) return fail("Could not remove node because of an internal error.");

  std::erase_if(connections, [index](const AudioGraphNodeConnection& connection) {
    return connection.sourceNodeIndex == index || connection.destinationNodeIndex == index;
  });
  // Several connections may have gone at once, so both bus tables are rebuilt from the remaining
  // list instead of being adjusted one entry at a time.
  indexConnectedBuses();
  removeDataConnectionsOfNode(node);
  std::erase_if(audioNodes, [&node](const AudioNode* audioNode) { return audioNode == &node; });
  std::erase(nodes, &node);
  nodeIndices.erase(&node);
  // Undoes the passTo of addNode while the node is still alive.
  changes.stopTaking(&node.getChanges());
  // Indexed under the identifier it had when added: normally still its own.
  auto indexed = nodesByID.find(node.getObjectID());
  if (indexed == nodesByID.end() || std::find(indexed->second.begin(), indexed->second.end(), &node) ==
                                        indexed->second.end()) {
    // Reached when the node was renamed after it was added: its entry sits under the old name, so
    // every entry is searched for the pointer itself.
    indexed = std::find_if(nodesByID.begin(), nodesByID.end(), [&node](const auto& entry) {
      return std::find(entry.second.begin(), entry.second.end(), &node) != entry.second.end();
    });
  }
  if (indexed != nodesByID.end()) {
    std::erase(indexed->second, &node);
    // The emptied entry is dropped so that identifiers of removed nodes do not pile up in the
    // index.
    if (indexed->second.empty()) nodesByID.erase(indexed);
  }
  audioNodesByIndex[index] = nullptr;

  const auto owner =
      std::find_if(ownedNodes.begin(), ownedNodes.end(), [&node](const auto& owned) { return owned.get() == &node; });
  // Erasing the entry destroys an owned node, so this has to stay the last step: everything above
  // still uses the reference. A node that is not owned lives on and remains the caller's.
  if (owner != ownedNodes.end()) {
    Logger::debug("[AudioGraph] Removing owned node");
    ownedNodes.erase(owner);
  }
  return {};
}

// Shared by connecting and disconnecting, with the verb completing the message: "connect" and a
// missing source give "Could not connect node because the source node does not exist." The nodes
// are checked before the buses because the bus limits come from the nodes. With two outputs,
// source buses 0 and 1 pass and 2 is out of range.
Result<void> AudioGraph::checkEndpoints(const char* verb, unsigned sourceIndex, unsigned sourceBus,
                                        unsigned destinationIndex, unsigned destinationBus) const {
  const std::string refused = std::string("Could not ") + verb + " node because the ";
  if (running) return fail(refused + "audio graph is started.");
  const AudioNode* source = findAudioNode(sourceIndex);
  if (source == nullptr) return fail(refused + "source node does not exist.");
  const AudioNode* destination = findAudioNode(destinationIndex);
  if (destination == nullptr) return fail(refused + "destination node does not exist.");
  if (sourceBus >= source->getNumberOfOutputs()) return fail(refused + "source bus index is out of range.");
  if (destinationBus >= destination->getNumberOfInputs())
    return fail(refused + "destination bus index is out of range.");
  return {};
}

// The callers look up indices with nodeIndices.at, which throws for an unknown node. This check
// comes first and turns that case into an ordinary error result.
Result<void> AudioGraph::checkNodesAdded(const char* verb, const AudioNode& source,
                                         const AudioNode& destination) const {
  const std::string refused = std::string("Could not ") + verb + " node because the ";
  if (!hasNode(source)) return fail(refused + "source node is not added to the graph.");
  if (!hasNode(destination)) return fail(refused + "destination node is not added to the graph.");
  return {};
}

// Input and output buses follow different rules. An input bus takes at most one connection, so a
// set is enough to track it. An output bus may feed several inputs, so its connections are
// counted, and the bus becomes free again when the count reaches zero.
Result<void> AudioGraph::connectAudioBuses(unsigned sourceIndex, unsigned sourceBus, unsigned destinationIndex,
                                           unsigned destinationBus) {
  const Result<void> endpoints = checkEndpoints("connect", sourceIndex, sourceBus, destinationIndex, destinationBus);
  if (endpoints.isError()) return endpoints;

  if (!graph.hasNode(sourceIndex) || !graph.hasNode(destinationIndex))
    return fail("Could not connect node due to an internal error.");
  // Two nodes share one edge however many buses join them. Whether the edge was there before
  // decides if a refusal further down may take it away.
  const bool edgeExisted = graph.hasDirectedEdge(sourceIndex, destinationIndex);
  // The graph keeps a topological order, so only a connection against it
  // costs a (local) search.
  if (!graph.addEdgeUnlessCycle(sourceIndex, destinationIndex)) {
    return fail("Could not connect node because the connection would make the audio graph cyclic.");
  }
  if (connectedInputBuses.count({destinationIndex, destinationBus}) != 0) {
    // The edge was added before the bus was checked. It is removed only if this call created it;
    // otherwise an earlier connection between the same nodes would lose the edge it depends on.
    if (!edgeExisted) graph.removeEdge(sourceIndex, destinationIndex);
    return fail("Could not connect node because the destination bus is already connected.");
  }
  connections.push_back(AudioGraphNodeConnection{sourceIndex, destinationIndex, sourceBus, destinationBus});
  connectedInputBuses.insert({destinationIndex, destinationBus});
  ++connectedOutputBuses[{sourceIndex, sourceBus}];
  return {};
}

// Requires an exact match of both nodes and both buses, then undoes what connectAudioBuses
// recorded. The edge stays as long as another connection joins the two nodes.
Result<void> AudioGraph::disconnectAudioBuses(unsigned sourceIndex, unsigned sourceBus, unsigned destinationIndex,
                                              unsigned destinationBus) {
  const Result<void> endpoints =
      checkEndpoints("disconnect", sourceIndex, sourceBus, destinationIndex, destinationBus);
  if (endpoints.isError()) return endpoints;

  const auto joins = [sourceIndex, destinationIndex](const AudioGraphNodeConnection& connection) {
    return connection.sourceNodeIndex == sourceIndex && connection.destinationNodeIndex == destinationIndex;
  };
  const auto found = std::find_if(connections.begin(), connections.end(), [&](const AudioGraphNodeConnection& c) {
    return joins(c) && c.sourceBusIndex == sourceBus && c.destinationBusIndex == destinationBus;
  });
  if (found == connections.end())
    return fail("Could not disconnect node because the specified connection does not exist.");
  connections.erase(found);
  connectedInputBuses.erase({destinationIndex, destinationBus});
  // The entry is erased at zero instead of being kept, because connect tests for a free bus by the
  // presence of the key and not by its count.
  if (--connectedOutputBuses[{sourceIndex, sourceBus}] == 0) connectedOutputBuses.erase({sourceIndex, sourceBus});
  // Has to follow the erase above. Otherwise the connection being removed would still be found and
  // the edge would stay behind, keeping its part in cycle checks and in the execution order.
  if (std::none_of(connections.begin(), connections.end(), joins)) graph.removeEdge(sourceIndex, destinationIndex);
  return {};
}

// Fills in the buses the caller left open and passes the result on. For a source with two outputs
// whose bus 0 is in use, an open source bus becomes 1. A source whose single output already feeds
// a node has no free bus, so a second destination can be reached only by naming bus 0 explicitly.
Result<void> AudioGraph::connect(const AudioNode& source, std::optional<unsigned> sourceBus,
                                 const AudioNode& destination, std::optional<unsigned> destinationBus) {
  const Result<void> added = checkNodesAdded("connect", source, destination);
  if (added.isError()) return added;
  const unsigned sourceIndex = nodeIndices.at(&source);
  const unsigned destinationIndex = nodeIndices.at(&destination);

  // The lowest bus of `count` that no connection uses on that side.
  const auto firstFreeBus = [this](unsigned nodeIndex, unsigned count, bool outputSide) -> std::optional<unsigned> {
    for (unsigned bus = 0; bus < count; ++bus) {
      const bool used = outputSide ? connectedOutputBuses.count({nodeIndex, bus}) != 0
                                   : connectedInputBuses.count({nodeIndex, bus}) != 0;
      if (!used) return bus;
    }
    return std::nullopt;
  };
  if (!sourceBus) {
    // A node without any output and a node with all outputs taken get different messages, which is
    // why the count is tested before the search.
    if (source.getNumberOfOutputs() == 0)
      return fail("Could not connect node because the source node has no output buses.");
    sourceBus = firstFreeBus(sourceIndex, source.getNumberOfOutputs(), true);
    if (!sourceBus) return fail("Could not connect node because the source node has no available output buses.");
  }
  if (!destinationBus) {
    if (destination.getNumberOfInputs() == 0)
      return fail("Could not connect node because the destination node has no input buses.");
    destinationBus = firstFreeBus(destinationIndex, destination.getNumberOfInputs(), false);
    if (!destinationBus)
      return fail("Could not connect node because the destination node has no available input buses.");
  }
  return connectAudioBuses(sourceIndex, *sourceBus, destinationIndex, *destinationBus);
}

// The map form of connect. The bus keys are optional and, when absent, leave the choice to the
// overload above. Only audio nodes are looked up, so the identifier of any other node is reported
// as not found.
Result<void> AudioGraph::connect(const OZAnyMap& map) {
  const std::string sourceID = map.get<std::string>("sourceNode");
  const std::string destinationID = map.get<std::string>("destinationNode");
  std::optional<unsigned> sourceBus;
  std::optional<unsigned> destinationBus;
  if (map.hasKey("sourceBusIndex")) sourceBus = map.get<unsigned int>("sourceBusIndex");
  if (map.hasKey("destinationBusIndex")) destinationBus = map.get<unsigned int>("destinationBusIndex");
  const AudioNode* source = getAudioNodeByID(sourceID);
  const AudioNode* destination = getAudioNodeByID(destinationID);
  if (source == nullptr || destination == nullptr) return fail("Could not find source or destination node.");
  return connect(*source, sourceBus, *destination, destinationBus);
}

// The four typed overloads leave both buses open, so each call uses the lowest free bus on either
// side. They reduce the result to a bool and the reason for a refusal is lost; callers that need
// it use the overload returning a Result.
bool AudioGraph::connect(const AudioSourceNode& source, const AudioProcessorNode& destination) {
  return connect(source, std::nullopt, destination, std::nullopt).isSuccess();
}

bool AudioGraph::connect(const AudioSourceNode& source, const AudioSinkNode& destination) {
  return connect(source, std::nullopt, destination, std::nullopt).isSuccess();
}

bool AudioGraph::connect(const AudioProcessorNode& source, const AudioProcessorNode& destination) {
  return connect(source, std::nullopt, destination, std::nullopt).isSuccess();
}

bool AudioGraph::connect(const AudioProcessorNode& source, const AudioSinkNode& destination) {
  return connect(source, std::nullopt, destination, std::nullopt).isSuccess();
}

Result<void> AudioGraph::disconnect(const AudioNode& source, unsigned sourceBus, const AudioNode& destination,
                                    unsigned destinationBus) {
  const Result<void> added = checkNodesAdded("disconnect", source, destination);
  if (added.isError()) return added;
  // Unlike connect, both buses have to be given. The lookups cannot throw here, since
  // checkNodesAdded has just found both nodes.
  return disconnectAudioBuses(nodeIndices.at(&source), sourceBus, nodeIndices.at(&destination), destinationBus);
}

// ---------------------------------------------------------------------------
// Start and stop

Result<void> AudioGraph::start() {
  // Everything a block needs is sized here: states, slots, orders, pool and queue. The running
  // flag is set only after all of it has succeeded, so a failed start leaves a stopped graph that
  // can still be edited and started again.
  Logger::debug("[AudioGraph] start");
  if (running) return fail("Could not start audio graph because it is already running.");
  runningBlockFailures.reset();
  try {
    processQueue.clear();
    // Format negotiation queues a node at most once, so with this capacity its push_back calls do
    // not reallocate.
    processQueue.reserve(nodes.size());

    const unsigned indexCount = graph.getIndexCount();
    nodeStates.clear();
    nodeStates.resize(indexCount);
    // One slot per graph index. Indices without an audio node keep an empty slot, which is why
    // later loops over runSlots skip those whose state is null.
    runSlots.assign(indexCount, RunSlot());
    for (AudioNode* node : audioNodes) {
      const unsigned index = nodeIndices.at(node);
      auto state = std::make_unique<AudioGraphNodeState>(node->getNumberOfInputs(), node->getNumberOfOutputs());
      RunSlot& slot = runSlots[index];
      slot.node = node;
      // The kind is worked out once by dynamic_cast, and the block path relies on it for its
      // static_casts. The first match decides, so the order of the tests matters for a node that
      // fits more than one type.
      slot.kind = dynamic_cast<AudioSourceNode*>(node)      ? NodeKind::source
                  : dynamic_cast<AudioProcessorNode*>(node) ? NodeKind::processor
                  : dynamic_cast<AudioSinkNode*>(node)      ? NodeKind::sink
                                                            : NodeKind::other;
      slot.state = state.get();
      // A side without buses points at the shared empty list, so the list pointers are never null.
      // executeNodes compares with that same address to skip sources without outputs and sinks
      // without inputs.
      slot.inputs = state->inputBuses ? static_cast<AudioBusList*>(state->inputBuses.get()) : &noBuses;
      slot.outputs = state->outputBuses ? static_cast<AudioBusList*>(state->outputBuses.get()) : &noBuses;
      slot.singleBus = slot.kind == NodeKind::source      ? dynamic_cast<SingleBusAudioSourceNode*>(node) != nullptr
                       : slot.kind == NodeKind::processor ? dynamic_cast<SingleBusAudioProcessorNode*>(node) != nullptr
                       : slot.kind == NodeKind::sink      ? dynamic_cast<SingleBusAudioSinkNode*>(node) != nullptr
                                                          : false;
      if (slot.singleBus) {
        // The bus records live in the node state's lists, which keep their
        // places while the graph runs.
        if (slot.inputs->getNumberOfBuses() == 1) slot.input = &slot.inputs->getBus(0);
        if (slot.outputs->getNumberOfBuses() == 1) slot.output = &slot.outputs->getBus(0);
        const bool needsInput = slot.kind == NodeKind::processor || slot.kind == NodeKind::sink;
        const bool needsOutput = slot.kind == NodeKind::source || slot.kind == NodeKind::processor;
        // The direct single-bus call stays selected only if each side the kind needs has exactly
        // one bus. Otherwise input or output would be null, and the node is run through its
        // list-based call instead.
        slot.singleBus = (!needsInput || slot.input != nullptr) && (!needsOutput || slot.output != nullptr);
      }
      nodeStates[index] = std::move(state);
    }
    // Each connection list gets its final capacity now, so that the format
    // pass refills them on the audio thread without allocating.
    std::vector<unsigned> incoming(indexCount), outgoing(indexCount);
    for (const AudioGraphNodeConnection& connection : connections) {
      ++outgoing[connection.sourceNodeIndex];
      ++incoming[connection.destinationNodeIndex];
    }
    for (unsigned index = 0; index < indexCount; ++index) {
      if (!nodeStates[index]) continue;
      nodeStates[index]->inputConnections.reserve(incoming[index]);
      nodeStates[index]->outputConnections.reserve(outgoing[index]);
    }

    nodeExecutionOrder = createNodeExecutionOrder();
    executionSlots.clear();
    // Copies of the finished slots in execution order, so that a block walks one compact array.
    // Changes made to runSlots after this point would not reach the copies.
    for (unsigned index : nodeExecutionOrder) executionSlots.push_back(runSlots[index]);
    // The same nodes by ascending index, used by chooseNextNode, so its choice among waiting nodes
    // depends on their indices and not on the execution order.
    ascendingExecutionOrder = nodeExecutionOrder;
    std::sort(ascendingExecutionOrder.begin(), ascendingExecutionOrder.end());
    unqueued.assign(indexCount, 0);

    // The number of connections is an upper bound for the buffers needed: prepareBuffers takes one
    // for each connected output bus, and the inputs it feeds share that buffer. One output feeding
    // three inputs counts three connections but takes one buffer.
    bufferPool = std::make_unique<AudioBufferPool<float>>(static_cast<std::uint32_t>(connections.size()),
                                                          maxNumberOfChannels, maxNumberOfFrames);
    inputConnected = isInputNodeConnected();
    outputConnected = isOutputNodeConnected();
    // Sized to the connected side but filled with unset formats, so the first block with real
    // formats compares as different and is negotiated. A side that is not connected gets an empty
    // list, equal to the empty list that stands in for the caller's.
    lastInputFormats = AudioBusFormatVector(inputConnected ? inputNode.getNumberOfOutputs() : 0);
    lastOutputFormats = AudioBusFormatVector(outputConnected ? outputNode.getNumberOfInputs() : 0);
    readyCallerFormats = CallerFormats();
    graphRateRefusalKind = BlockRefusalKind::none;
    firstOwnBlock = FirstOwnBlock::pending;
    // Comes after the two connected flags are stored, since the bus counts given to the resampler
    // are chosen by them.
    prepareResamplerBuses();
  } catch (const std::exception& e) {
    resetNodeStates();
    return fail(std::string("Could not start audio graph: ") + e.what());
  }
  // Set before the nodes are told, so a node that edits the graph from onGraphStart is refused.
  running = true;
  for (AudioNode* node : audioNodes) node->onGraphStart();
  // A subgraph node that runs this graph runs it again.
  changes.note();
  return {};
}

Result<void> AudioGraph::stop() {
  Logger::debug("[AudioGraph] stop");
  if (!running) return fail("[AudioGraph] Could not stop audio graph because it is not running.");
  // Cleared first, so the nodes see a stopped graph in onGraphStop. The node states still exist
  // during those calls; the buffers go back and the states are dropped only afterwards.
  running = false;
  for (AudioNode* node : audioNodes) node->onGraphStop();
  returnAllAudioBuffers();
  resetNodeStates();
  // A subgraph node that ran this graph falls back to what it does without.
  changes.note();
  return {};
}

// Example: the input node, the output node, B and A are added in that order and linked input to A
// to B to output, at positions 0, 1, 2 and 3. The input node and A get pass 0. B stands before its
// upstream A and gets pass 1, and the output node stands before B and gets pass 2. Sorted by pass
// and position, the order is input, A, B, output.
std::vector<unsigned> AudioGraph::createNodeExecutionOrder() {
  // The order is that of passes over the nodes in insertion order, each pass
  // taking every node whose upstream nodes are all taken (those taken earlier
  // in the same pass included). Isolated nodes and nodes linked to neither
  // the input nor the output node do not run. Computed without the passes:
  // a node's pass is the latest pass of its upstream nodes, one later for an
  // upstream node inserted after it (a pass reaches it only after passing
  // the node); sorting by (pass, insertion position) gives the order.
  const unsigned indexCount = graph.getIndexCount();
  std::vector<char> runs(indexCount, 0);
  // Edges are followed in both directions, so a side branch that neither starts at the input node
  // nor ends at the output node still runs if it is linked to a node that does.
  for (unsigned index : graph.getUndirectedComponent({inputNodeIndex, outputNodeIndex})) runs[index] = 1;
  std::vector<std::size_t> positionOf(indexCount, 0);
  std::vector<std::vector<unsigned>> upstreamOf(indexCount);
  std::vector<std::vector<unsigned>> downstreamOf(indexCount);
  std::vector<std::size_t> waitingFor(indexCount, 0);
  for (std::size_t position = 0; position < audioNodes.size(); ++position) {
    const unsigned index = nodeIndices.at(audioNodes[position]);
    positionOf[index] = position;
    upstreamOf[index] = graph.getInNodes(index);
    downstreamOf[index] = graph.getOutNodes(index);
    // Takes out a boundary node without any connection, which the component search includes merely
    // because it starts there.
    if (upstreamOf[index].empty() && downstreamOf[index].empty()) runs[index] = 0;
  }

  // Kahn's algorithm over the nodes that run (a linked node's neighbours are
  // linked too); the graph is acyclic.
  std::vector<unsigned> ready;
  for (AudioNode* node : audioNodes) {
    const unsigned index = nodeIndices.at(node);
    if (!runs[index]) continue;
    waitingFor[index] = upstreamOf[index].size();
    if (waitingFor[index] == 0) ready.push_back(index);
  }
  std::vector<std::size_t> pass(indexCount, 0);
  std::vector<std::pair<std::size_t, std::size_t>> keys;  // (pass, position)
  std::vector<unsigned> byPosition(audioNodes.size(), 0);
  // A node becomes ready only after all its upstream nodes have their pass, so the value computed
  // here is final. The order in which ready nodes are popped does not matter, because the sort
  // below settles the result.
  while (!ready.empty()) {
    const unsigned index = ready.back();
    ready.pop_back();
    std::size_t latest = 0;
    for (unsigned upstream : upstreamOf[index]) {
      latest = std::max(latest, pass[upstream] + (positionOf[upstream] > positionOf[index] ? 1 : 0));
    }
    pass[index] = latest;
    keys.emplace_back(latest, positionOf[index]);
    // Positions are unique, so this table leads from a sorted key back to the node's graph index.
    byPosition[positionOf[index]] = index;
    for (unsigned downstream : downstreamOf[index]) {
      if (--waitingFor[downstream] == 0) ready.push_back(downstream);
    }
  }
  std::sort(keys.begin(), keys.end());
  std::vector<unsigned> order;
  order.reserve(keys.size());
  for (const auto& [nodePass, position] : keys) order.push_back(byPosition[position]);
  return order;
}

// Derives both bus tables from the connection list, which is the reference for what is connected.
void AudioGraph::indexConnectedBuses() {
  connectedInputBuses.clear();
  connectedOutputBuses.clear();
  for (const AudioGraphNodeConnection& connection : connections) {
    connectedInputBuses.insert({connection.destinationNodeIndex, connection.destinationBusIndex});
    ++connectedOutputBuses[{connection.sourceNodeIndex, connection.sourceBusIndex}];
  }
}

// Replaces the resampler, or removes it when sampleRate is 0, in which case blocks run in the
// caller's own formats. On a running graph the new resampler also needs its bus counts, which
// start sets otherwise.
void AudioGraph::setProcessingConfig(unsigned sampleRate, unsigned bufferSize) {
  resampler.reset();
  if (sampleRate != 0) installResampler(sampleRate, bufferSize);
  if (running) prepareResamplerBuses();
}

void AudioGraph::installResampler(unsigned sampleRate, unsigned bufferSize) {
  resampler = std::make_unique<AudioGraphResampler>(static_cast<int>(sampleRate), static_cast<int>(bufferSize));
  // The callback captures this graph by pointer, so the resampler must not outlive it. It enters
  // at processInternal and not at process, which would clear the refusal being collected and hand
  // the block to the resampler again.
  resampler->setProcessCallback(
      [this](AudioBusList& inputs, AudioBusList& outputs) { return processInternal(inputs, outputs); });
}

void AudioGraph::prepareResamplerBuses() {
  if (!resampler) return;
  // A side without a connection gets no buses, in line with process, which replaces the caller's
  // list for such a side with the empty one.
  resampler->setNumberOfBuses(inputConnected ? inputNode.getNumberOfOutputs() : 0,
                              outputConnected ? outputNode.getNumberOfInputs() : 0);
}

// ---------------------------------------------------------------------------
// Blocks

bool AudioGraph::processBuffer(AudioBuffer<float>* input, AudioBuffer<float>* output) {
  AudioBusArray<1> inputList;
  AudioBusArray<1> outputList;
  AudioBusArray<0> none;
  inputList.getBus(0).setBuffer(input);
  outputList.getBus(0).setBuffer(output);
  // A null buffer is passed on as an empty list and not as one bus without a buffer, so the bus
  // count check sees a missing side.
  return process(input != nullptr ? static_cast<AudioBusList&>(inputList) : none,
                 output != nullptr ? static_cast<AudioBusList&>(outputList) : none);
}

bool AudioGraph::process(AudioBusList& inputs, AudioBusList& outputs) {
  // The first error line of the block (the resampler's checks included) is
  // kept as its refusal; the nodes' own lines while they run are not.
  blockRefusal.clear();
  blockRefusalKind = BlockRefusalKind::none;
  blockRefusalRepeats = false;
  LogCapture capture(&blockRefusal);
  if (!running) {
    Logger::error("[AudioGraph] process is called on an audio graph that is not started.");
    return refuseBlock(BlockRefusalKind::lasting);
  }
  // A list for a side whose graph node has no connection is ignored: the
  // offline engine hands one bus per file whatever the graph connects.
  AudioBusList& in = inputConnected ? inputs : noBuses;
  AudioBusList& out = outputConnected ? outputs : noBuses;
  // With a resampler the caller's block and the graph's own blocks differ in size and rate, so
  // admission and refusal follow their own path.
  if (resampler) return processAtGraphRate(in, out);
  if (!processInternal(in, out)) return false;  // every refusal there has its kind
  // A block that was admitted and ran leaves no refusal text behind, even if something was logged
  // while its formats were negotiated.
  blockRefusal.clear();
  return true;
}

bool AudioGraph::processAtGraphRate(AudioBusList& inputs, AudioBusList& outputs) {
  // A block of the caller's may hold several of the graph's own, or none.
  // The graph's blocks are readied for the caller's formats whenever those
  // change (the first block included): a refusal of them shows in this
  // block, as it would without the resampler, and not only in the first
  // caller block that happens to run one of the graph's.
  if (!callerFormatsReady(inputs.getFormat(), outputs.getFormat()) &&
      !prepareGraphRateBlocks(inputs.getFormat(), outputs.getFormat())) {
    outputs.clear();  // silence, as the resampler serves a refused block
    return false;
  }
  // May call processInternal several times or not at all. With equal rates, a bufferSize of 512
  // and caller blocks of 128 frames, one block of the graph's covers four of the caller's.
  const bool ran = resampler->process(inputs, outputs);
  if (!ran) {
    // A refusal of no kind came from the resampler's own checks: the
    // caller's buses.
    if (blockRefusalKind == BlockRefusalKind::none) refuseBlock(BlockRefusalKind::lasting);
    return false;
  }
  // One of the graph's blocks that failed in this caller block has its
  // output (silence) served with this or a later caller block, which then
  // counts as refused, so that its engine hears of it as it would without
  // the resampler. The others took their input and got their output from
  // blocks that ran: they answer that they ran, whatever came before.
  if (blockRefusalKind != BlockRefusalKind::none) {
    // The text is kept aside because process clears blockRefusal at the start of each caller
    // block, while the silence of the failed block may be served only in a later one.
    graphRateRefusal.assign(blockRefusal);  // both reserved alike: nothing allocates
    graphRateRefusalKind = blockRefusalKind;
  }
  if (resampler->servedFailedBlock()) {
    blockRefusal.assign(graphRateRefusal);
    // Its own formats were taken: the next caller block must be asked for.
    return refuseBlock(graphRateRefusalKind == BlockRefusalKind::none ? BlockRefusalKind::lasting : graphRateRefusalKind,
                       false);
  }
  blockRefusalKind = BlockRefusalKind::none;
  blockRefusalRepeats = false;
  blockRefusal.clear();
  return true;
}

// Runs one block in the graph's formats and records how the first one after start ended. The
// record leaves pending once and later blocks do not change it.
bool AudioGraph::processInternal(AudioBusList& inputs, AudioBusList& outputs) {
  const bool ran = runOwnBlock(inputs, outputs);
  if (firstOwnBlock == FirstOwnBlock::pending)
    firstOwnBlock = ran ? FirstOwnBlock::taken : FirstOwnBlock::refused;
  return ran;
}

bool AudioGraph::runOwnBlock(AudioBusList& inputs, AudioBusList& outputs) {
  LogCapture capture(&blockRefusal);
  if (!running) {
    Logger::error("[AudioGraph] process is called on an audio graph that is not started.");
    return refuseBlock(BlockRefusalKind::lasting);
  }
  Logger::trace("[AudioGraph] process");
  AudioBusList& in = inputConnected ? inputs : noBuses;
  AudioBusList& out = outputConnected ? outputs : noBuses;
  // Tells a handler in which phase an exception came. Before admission it is a refusal of the
  // formats; afterwards the formats were accepted and only this block failed.
  bool admitted = false;
  try {
    if (!admitBlock(in.getNumberOfBuses(), in.getFormat(), out.getNumberOfBuses(), out.getFormat())) return false;
    admitted = true;
    // The boundary nodes get pointers to this block's lists, so they have to be set again for each
    // block, before any node runs.
    inputNode.setGraphInAudioBuses(&in);
    outputNode.setGraphOutAudioBuses(&out);
    // Suspends the capture while nodes run, so that their own log lines do not become the block's
    // refusal. Being local to the try block, it ends before a handler runs, and the failure logged
    // there is captured again.
    LogCapture nodesRunning(nullptr);
    executeNodes();
    return true;
  } catch (const std::exception& e) {
    logBlockFailure(e.what(), admitted);
  } catch (...) {
    logBlockFailure(nullptr, admitted);
  }
  // A node threw. While negotiating, that is its answer to these formats;
  // while the block ran, only this block is lost: the formats stay
  // negotiated and the next block runs the nodes again.
  return refuseBlock(BlockRefusalKind::lasting, !admitted);
}

// Takes the exception text, or null when something other than a std::exception was thrown.
// whileRunning selects rate limiting, which applies to failures in running blocks and not to those
// in negotiation.
void AudioGraph::logBlockFailure(const char* what, bool whileRunning) {
  blockFailure.clear();
  if (what != nullptr) {
    appendWithin(blockFailure, "[AudioGraph] Block failed: ");
    appendWithin(blockFailure, what);
  } else {
    appendWithin(blockFailure, "[AudioGraph] Block failed with an unknown exception.");
  }
  // A node that throws while blocks run may throw on every one of them: its
  // line reaches the log at most once an interval, and the block's capture
  // takes it (the block's refusal) either way.
  std::optional<LogSilence> held;
  // The silence object has to live until after the error call below, hence the optional declared
  // outside the condition.
  if (whileRunning && !runningBlockFailures.admit()) held.emplace();
  Logger::error(blockFailure);
}

// Negotiates formats ahead of the first block without running a node. A later block in the same
// formats then finds them accepted and goes straight to execution. A side without a connection is
// ignored, as in process.
bool AudioGraph::prepareFor(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  blockRefusal.clear();
  blockRefusalKind = BlockRefusalKind::none;
  blockRefusalRepeats = false;
  LogCapture capture(&blockRefusal);
  if (!running) {
    Logger::error("[AudioGraph] Formats are prepared for an audio graph that is not started.");
    return refuseBlock(BlockRefusalKind::lasting);
  }
  AudioBusFormatList& in = inputConnected ? inputFormats : noFormats;
  AudioBusFormatList& out = outputConnected ? outputFormats : noFormats;
  if (resampler) return prepareGraphRateBlocks(in, out);
  try {
    return admitBlock(in.getNumberOfBuses(), in, out.getNumberOfBuses(), out);
  } catch (const std::exception& e) {
    logBlockFailure(e.what(), false);
  } catch (...) {
    logBlockFailure(nullptr, false);
  }
  return refuseBlock(BlockRefusalKind::lasting);  // a node threw while negotiating
}

// Compares the caller's formats with those last readied. Looking at bus 0 is enough because
// prepareGraphRateBlocks builds the graph's formats from that bus alone. The format of an absent
// side is not compared.
bool AudioGraph::callerFormatsReady(const AudioBusFormatList& inputFormats,
                                    const AudioBusFormatList& outputFormats) const {
  const CallerFormats& ready = readyCallerFormats;
  return ready.ready && inputFormats.getNumberOfBuses() == ready.inputs &&
         outputFormats.getNumberOfBuses() == ready.outputs &&
         (ready.inputs == 0 || inputFormats.getBusFormat(0) == ready.input) &&
         (ready.outputs == 0 || outputFormats.getBusFormat(0) == ready.output);
}

bool AudioGraph::prepareGraphRateBlocks(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  try {
    // Checked first, since the steps below read the caller's formats. A refusal here leaves the
    // graph's accepted formats untouched.
    if (!resampler->accepts(inputFormats, outputFormats)) return refuseBlock(BlockRefusalKind::lasting);
    // The resampler hands the graph blocks of bufferSize frames at the
    // graph's rate, with the caller's channel counts (one bus per side).
    const auto rate = static_cast<std::uint32_t>(resampler->getGraphSampleRate());
    const auto frames = static_cast<std::uint32_t>(resampler->getBufferSize());
    const bool input = inputFormats.getNumberOfBuses() == 1;
    const bool output = outputFormats.getNumberOfBuses() == 1;
    AudioBusFormatArray<1> graphInput, graphOutput;
    // Only the channel count is the caller's. With a graph rate of 16000 and a bufferSize of 512,
    // a caller format of 48000, 2 channels and 480 frames becomes 16000, 2 channels and 512
    // frames.
    if (input) graphInput.getBusFormat(0) = AudioBusFormat(rate, inputFormats.getBusFormat(0).numberOfChannels, frames);
    if (output)
      graphOutput.getBusFormat(0) = AudioBusFormat(rate, outputFormats.getBusFormat(0).numberOfChannels, frames);
    AudioBusFormatList& graphIn = input ? static_cast<AudioBusFormatList&>(graphInput) : noFormats;
    AudioBusFormatList& graphOut = output ? static_cast<AudioBusFormatList&>(graphOutput) : noFormats;
    if (!admitBlock(graphIn.getNumberOfBuses(), graphIn, graphOut.getNumberOfBuses(), graphOut)) return false;
    // Written after admitBlock, which clears the ready flag when it negotiates. If just the
    // caller's rate or frame count changed, the graph's formats are equal to the last ones,
    // admitBlock returns at once and this record is all that changes.
    readyCallerFormats = CallerFormats{true, inputFormats.getNumberOfBuses(), outputFormats.getNumberOfBuses(),
                                       input ? inputFormats.getBusFormat(0) : AudioBusFormat(),
                                       output ? outputFormats.getBusFormat(0) : AudioBusFormat()};
    return true;
  } catch (const std::exception& e) {
    logBlockFailure(e.what(), false);
  } catch (...) {
    logBlockFailure(nullptr, false);
  }
  return refuseBlock(BlockRefusalKind::lasting);  // a node threw while negotiating
}

// Decides whether a block in these formats can run, and does the negotiation if they are new. When
// it returns true, every running node has accepted its formats and the connected output buses hold
// buffers.
bool AudioGraph::admitBlock(unsigned numberOfInputs, AudioBusFormatList& inputFormats, unsigned numberOfOutputs,
                            AudioBusFormatList& outputFormats) {
  // Comes before everything else because the checks below index the format lists by the bus
  // numbers of the connections.
  if (!busCountsMatch(numberOfInputs, inputNode.getNumberOfOutputs(), inputConnected, numberOfOutputs,
                      outputNode.getNumberOfInputs(), outputConnected))
    return refuseBlock(BlockRefusalKind::lasting);
  // The usual case: nothing has changed since the last accepted block, the buffers are still
  // attached and the nodes are not asked again.
  if (inputFormats == lastInputFormats && outputFormats == lastOutputFormats) return true;
  Logger::trace("[AudioGraph] IO formats changed");
  // Blocks the graph can never hold are told apart from what the nodes
  // answer: checked first, they are the refusal even where a node would
  // refuse too.
  if (!callerFormatsFit(inputFormats, outputFormats)) return refuseBlock(BlockRefusalKind::lasting);
  returnAllAudioBuffers();
  // With every buffer back in the pool the formats accepted before no longer
  // stand: until a pass succeeds, every block negotiates again from scratch,
  // one in the formats of the last accepted block included (it would
  // otherwise run on buffers no node holds any more).
  forgetAcceptedFormats();
  try {
    blockRefusalKind = BlockRefusalKind::none;
    const Result<void> negotiated = setAudioFormatForAllNodes(inputFormats, outputFormats);
    if (negotiated.isError()) {
      Logger::error("[AudioGraph] Could not set audio formats for all nodes: " + negotiated.error());
      // Passing only where the node that refused said it waits for
      // something outside the graph (noteFormatRefusal).
      return refuseBlock(blockRefusalKind == BlockRefusalKind::passing ? BlockRefusalKind::passing
                                                                       : BlockRefusalKind::lasting);
    }
    if (!prepareBuffers()) {
      // prepareBuffers may stop halfway, with buffers already lent to some output buses.
      returnAllAudioBuffers();
      return refuseBlock(BlockRefusalKind::lasting);
    }
  } catch (...) {
    returnAllAudioBuffers();
    throw;
  }
  // Stored only after both steps have succeeded. Stored earlier, the formats of a failed pass
  // would take the quick way out on the next block and run nodes without buffers.
  lastInputFormats = inputFormats;
  lastOutputFormats = outputFormats;
  return true;
}

void AudioGraph::forgetAcceptedFormats() {
  readyCallerFormats.ready = false;
  // No caller's block has all-zero formats; the lists keep their size, so
  // nothing is allocated here.
  for (unsigned bus = 0; bus < lastInputFormats.getNumberOfBuses(); ++bus) lastInputFormats.getBusFormat(bus) = {};
  for (unsigned bus = 0; bus < lastOutputFormats.getNumberOfBuses(); ++bus) lastOutputFormats.getBusFormat(bus) = {};
}

// Builds a text such as "Gain refused its output formats [(sampleRate: 48000, numberOfChannels: 2,
// numberOfFrames: 512)]: " followed by the line the node logged, or ending after the formats if it
// logged nothing. The kind set here is read by admitBlock once the failed result gets back to it.
void AudioGraph::noteFormatRefusal(const RunSlot& slot, const std::string& what) {
  std::string text = slot.node->getDisplayName() + " refused its " + what;
  if (!nodeRefusalReason.empty()) text += ": " + nodeRefusalReason;
  keepWithin(blockRefusal, text);
  // A node refuses what it was built for, unless it says it waits for
  // something a later change outside the graph brings (the boundary nodes
  // never do: they answer for the caller's formats alone).
  blockRefusalKind = slot.node->refusalWaitsOutsideGraph() ? BlockRefusalKind::passing : BlockRefusalKind::lasting;
}

// Returns false so that callers can record the refusal and leave in one statement. repeats is
// false where just this block is lost, as when a node throws while running or the resampler serves
// the output of a failed block.
bool AudioGraph::refuseBlock(BlockRefusalKind kind, bool repeats) {
  blockRefusalKind = kind;
  blockRefusalRepeats = repeats;
  return false;
}

bool AudioGraph::callerFormatsFit(const AudioBusFormatList& inputFormats,
                                  const AudioBusFormatList& outputFormats) const {
  // Only the first bus of each side is compared, and only when both sides have one. A graph used
  // on one side alone has nothing to agree on.
  if (inputFormats.getNumberOfBuses() >= 1 && outputFormats.getNumberOfBuses() >= 1 &&
      inputFormats.getBusFormat(0).numberOfFrames != outputFormats.getBusFormat(0).numberOfFrames) {
    Logger::error("[AudioGraph] Input number of frames must match output number of frames.");
    return false;
  }
  // A connected boundary bus takes the caller's format, and so does the
  // output bus feeding the output node: each needs a buffer of exactly that
  // format. The input side first, as the buffers are lent in that order.
  for (const AudioGraphNodeConnection& connection : connections) {
    // Connections from the input node are checked against the input formats by source bus, and the
    // loop below checks those into the output node by destination bus. A direct link from input to
    // output is skipped there, having been checked here.
    if (connection.sourceNodeIndex != inputNodeIndex) continue;
    if (!fitsBuffers(inputNode, connection.sourceBusIndex, inputFormats.getBusFormat(connection.sourceBusIndex)))
      return false;
  }
  for (const AudioGraphNodeConnection& connection : connections) {
    if (connection.destinationNodeIndex != outputNodeIndex || connection.sourceNodeIndex == inputNodeIndex) continue;
    if (!fitsBuffers(*runSlots[connection.sourceNodeIndex].node, connection.sourceBusIndex,
                     outputFormats.getBusFormat(connection.destinationBusIndex)))
      return false;
  }
  return true;
}

// A format exactly at the limits still fits: with limits of 2 channels and 512 frames, 2 by 512
// passes, and either 3 channels or 513 frames is refused. The sample rate plays no part. The
// message is built only on refusal.
bool AudioGraph::fitsBuffers(const AudioNode& node, unsigned bus, const AudioBusFormat& format) const {
  if (format.numberOfChannels <= maxNumberOfChannels && format.numberOfFrames <= maxNumberOfFrames) return true;
  Logger::error("[AudioGraph] Output bus " + std::to_string(bus) + " of node '" + node.getDisplayName() + "' needs " +
                format.toString() + ", beyond the graph's buffers of " + std::to_string(maxNumberOfChannels) +
                " channels (maxNumberOfChannels) and " + std::to_string(maxNumberOfFrames) +
                " frames (maxNumberOfFrames).");
  return false;
}

// Clears the formats of the last pass, sets the caller's formats on the boundary nodes and lets
// them spread until each running node has been asked once. It fails at the first refusal or
// mismatch, and also when a node is left without complete formats.
Result<void> AudioGraph::setAudioFormatForAllNodes(AudioBusFormatList& inputFormats,
                                                   AudioBusFormatList& outputFormats) {
  Logger::trace("[AudioGraph] setAudioFormatForAllNodes");
  for (unsigned index : nodeExecutionOrder) {
    AudioGraphNodeState& state = *nodeStates[index];
    if (state.inputFormats) state.inputFormats->reset();
    if (state.outputFormats) state.outputFormats->reset();
  }
  for (RunSlot& slot : runSlots) {
    if (slot.state == nullptr) continue;
    // Clearing keeps the capacity reserved in start, so refilling the lists below does not
    // allocate.
    slot.state->inputConnections.clear();
    slot.state->outputConnections.clear();
  }
  for (AudioGraphNodeConnection& connection : connections) {
    connection.sourceFormat = nullptr;
    connection.destinationFormat = nullptr;
    nodeStates[connection.sourceNodeIndex]->outputConnections.push_back(&connection);
    nodeStates[connection.destinationNodeIndex]->inputConnections.push_back(&connection);
  }

  // The caller's formats enter through the two boundary nodes (the bus
  // counts were checked against the connected nodes before).
  AudioGraphNodeState& inputState = *nodeStates[inputNodeIndex];
  AudioGraphNodeState& outputState = *nodeStates[outputNodeIndex];
  // A boundary node is queued only if it is connected. Without connections it has no format to
  // pass on and is not part of the execution order either.
  const bool inputQueued = inputState.hasConnectedOutputBuses();
  const bool outputQueued = outputState.hasConnectedInputBuses();
  if (inputQueued) *inputState.outputFormats = inputFormats;
  if (outputQueued) *outputState.inputFormats = outputFormats;

  for (AudioGraphNodeConnection& connection : connections) {
    // The connection points straight at the format entries of its two ends, so propagateFormats
    // can write to a neighbour without looking it up. The lists are not resized during a run,
    // which keeps the pointers valid.
    connection.sourceFormat = &nodeStates[connection.sourceNodeIndex]->outputFormats->getBusFormat(
        connection.sourceBusIndex);
    connection.destinationFormat = &nodeStates[connection.destinationNodeIndex]->inputFormats->getBusFormat(
        connection.destinationBusIndex);
  }

  processQueue.clear();
  for (unsigned index : nodeExecutionOrder) unqueued[index] = 1;
  const auto enqueue = [this](unsigned index) {
    processQueue.push_back(index);
    unqueued[index] = 0;
  };
  if (inputQueued) enqueue(inputNodeIndex);
  if (outputQueued) enqueue(outputNodeIndex);

  // The choice of another node waits until the queue is drained, so both boundary nodes have
  // spread their formats first. In a chain of input, gain and output, the gain node then has both
  // sides set and is asked with complete formats.
  for (std::size_t cursor = 0; cursor < processQueue.size();) {
    const unsigned index = processQueue[cursor];
    const Result<void> settled = setAudioFormatForNode(index);
    if (settled.isError())
      return fail("Could not set audio format for node '" + runSlots[index].node->getDisplayName() +
                  "': " + settled.error());
    ++cursor;
    if (cursor == processQueue.size()) {
      const int next = chooseNextNode();
      if (next >= 0) enqueue(static_cast<unsigned>(next));
    }
  }

  for (unsigned index : nodeExecutionOrder) {
    const AudioGraphNodeState& state = *nodeStates[index];
    // Catches nodes that no rule ever chose because no format reached them, and nodes with a side
    // that is still incomplete.
    if (unqueued[index] != 0 || !state.getIsInputFormatSet() || !state.getIsOutputFormatSet())
      return fail("Could not determine the audio formats of node '" + runSlots[index].node->getDisplayName() +
                  "' from the graph's input and output formats.");
  }
  return {};
}

// Returns the index of the next node to ask, or -1 when no waiting node has a usable format. Each
// rule is tried on all waiting nodes before the next one, so a node that knows more is asked
// before one that would have to choose a format itself.
int AudioGraph::chooseNextNode() const {
  // Four rules, tried in order over the waiting nodes in ascending index
  // order: settled on both sides; a non-source settled on its input side; a
  // non-sink settled on its output side; anything with a partly settled side
  // that can still use it.
  for (int rule = 1; rule <= 4; ++rule) {
    for (unsigned index : ascendingExecutionOrder) {
      if (unqueued[index] == 0) continue;
      const AudioGraphNodeState& state = *nodeStates[index];
      const NodeKind kind = runSlots[index].kind;
      const bool inSet = state.getIsInputFormatSet();
      const bool outSet = state.getIsOutputFormatSet();
      bool chosen = false;
      switch (rule) {
        case 1:
          // Such a node has nothing left to determine, but it still has to be asked, since only
          // its setBusFormats tells whether it accepts the pair.
          chosen = inSet && outSet;
          break;
        case 2:
          chosen = kind != NodeKind::source && inSet && !outSet;
          break;
        case 3:
          chosen = kind != NodeKind::sink && outSet && !inSet;
          break;
        default: {
          const bool inPartly = state.getIsInputFormatPartlySet();
          const bool outPartly = state.getIsOutputFormatPartlySet();
          // A sink can be chosen only through its inputs and a source only through its outputs.
          // Other nodes need one partly set side of either kind.
          chosen = (kind != NodeKind::sink || inPartly) && (kind != NodeKind::source || outPartly) &&
                   (inPartly || outPartly);
        }
      }
      if (chosen) return static_cast<int>(index);
    }
  }
  return -1;
}

// Asks one node to accept or complete its formats, then passes the result to its neighbours. The
// node may fill in unset entries of the lists it gets. Accepting while leaving one unset is an
// error, because the neighbours would have nothing to take over.
Result<void> AudioGraph::setAudioFormatForNode(unsigned index) {
  const RunSlot& slot = runSlots[index];
  AudioGraphNodeState& state = *slot.state;
  // The first warning or error line a node logs while it refuses is the
  // reason a host is told.
  nodeRefusalReason.clear();
  switch (slot.kind) {
    case NodeKind::source:
      if (state.outputFormats) {
        bool accepted;
        {
          // Captures just what is logged inside the node's own call. The scope closes before the
          // graph logs or builds its messages, so these do not get into the reason.
          LogCapture reason(&nodeRefusalReason);
          accepted = static_cast<AudioSourceNode*>(slot.node)->setBusFormats(*state.outputFormats);
        }
        if (!accepted) {
          noteFormatRefusal(slot, "output formats " + state.outputFormats->toString());
          return fail("Could not set bus formats for source node: " + slot.node->getDisplayName() +
                      " output bus formats: " + state.outputFormats->toString());
        }
        if (!state.getIsOutputFormatSet()) return fail("Node did not set output bus format.");
      }
      break;
    case NodeKind::processor: {
      AudioBusFormatList& inputs = state.inputFormats ? static_cast<AudioBusFormatList&>(*state.inputFormats) : noFormats;
      AudioBusFormatList& outputs = state.outputFormats ? static_cast<AudioBusFormatList&>(*state.outputFormats) : noFormats;
      bool accepted;
      {
        LogCapture reason(&nodeRefusalReason);
        accepted = static_cast<AudioProcessorNode*>(slot.node)->setBusFormats(inputs, outputs);
      }
      if (!accepted) {
        // The refusal is noted before the error returns, while the reason is still that of this
        // node; the next node asked would clear it.
        noteFormatRefusal(slot, "input formats " + inputs.toString() + " and output formats " + outputs.toString());
        return fail("Could not set bus formats for processor node: " + slot.node->getDisplayName() +
                    " input bus formats: " + inputs.toString() + " output bus formats: " + outputs.toString());
      }
      if (!state.getIsInputFormatSet()) return fail("Node did not set input bus format.");
      if (!state.getIsOutputFormatSet()) return fail("Node did not set output bus format.");
      break;
    }
    case NodeKind::sink:
      if (state.inputFormats) {
        bool accepted;
        {
          LogCapture reason(&nodeRefusalReason);
          accepted = static_cast<AudioSinkNode*>(slot.node)->setBusFormats(*state.inputFormats);
        }
        if (!accepted) {
          noteFormatRefusal(slot, "input formats " + state.inputFormats->toString());
          return fail("Could not set bus formats for sink node: " + slot.node->getDisplayName() +
                      " input bus formats: " + state.inputFormats->toString());
        }
        if (!state.getIsInputFormatSet()) return fail("Node did not set input bus format.");
      }
      break;
    case NodeKind::other:
      // Such a node is not asked, but formats already present on its buses are still passed along
      // its connections.
      break;
  }
  return propagateFormats(state);
}

// Works in both directions: input formats go back to the sources and output formats go on to the
// destinations. An unset neighbour takes the format and a set one must be equal, so when two paths
// bring different formats to the same bus, the connection is reported by the names of both nodes.
Result<void> AudioGraph::propagateFormats(const AudioGraphNodeState& state) {
  const auto mismatch = [this](const AudioGraphNodeConnection& connection) {
    return fail("Source and destination bus formats do not match for connection: " +
                runSlots[connection.sourceNodeIndex].node->getDisplayName() + " -> " +
                runSlots[connection.destinationNodeIndex].node->getDisplayName());
  };
  for (AudioGraphNodeConnection* connection : state.inputConnections) {
    if (!connection->sourceFormat->isSet())
      *connection->sourceFormat = *connection->destinationFormat;
    else if (*connection->sourceFormat != *connection->destinationFormat)
      return mismatch(*connection);
  }
  for (AudioGraphNodeConnection* connection : state.outputConnections) {
    if (!connection->destinationFormat->isSet())
      *connection->destinationFormat = *connection->sourceFormat;
    else if (*connection->destinationFormat != *connection->sourceFormat)
      return mismatch(*connection);
  }
  return {};
}

// Lends a buffer to each connected output bus. It relies on the execution order: an upstream node
// has its buffers before a downstream node copies them into its inputs. Returning false leaves the
// buffers lent so far in place for the caller to take back.
bool AudioGraph::prepareBuffers() {
  const bool tracing = Logger::isEnabled(LogLevel::trace);
  for (unsigned index : nodeExecutionOrder) {
    const RunSlot& slot = runSlots[index];
    AudioGraphNodeState& state = *slot.state;
    if (tracing) Logger::trace("[AudioGraph] Setting buffer for " + slot.node->getDisplayName());
    if (slot.kind == NodeKind::processor || slot.kind == NodeKind::sink) {
      // An input shares the buffer (and format) of the output bus feeding it.
      for (const AudioGraphNodeConnection* connection : state.inputConnections)
        state.inputBuses->getBus(connection->destinationBusIndex) =
            nodeStates[connection->sourceNodeIndex]->outputBuses->getBus(connection->sourceBusIndex);
    }
    if (slot.kind != NodeKind::source && slot.kind != NodeKind::processor) continue;
    for (unsigned bus = 0; bus < state.getNumberOfOutputBuses(); ++bus) {
      // An unconnected output bus gets no buffer here, as no input reads it and the pool is sized
      // by connections.
      if (!state.isOutputBusConnected(bus)) continue;
      const AudioBusFormat& format = state.outputFormats->getBusFormat(bus);
      if (!fitsBuffers(*slot.node, bus, format)) return false;
      AudioBuffer<float>& buffer = bufferPool->takeAudioBuffer(format.numberOfChannels, format.numberOfFrames);
      buffer.setSampleRate(format.sampleRate);
      state.outputBuses->getBus(bus).setBuffer(&buffer);
    }
  }
  return true;
}

// Runs each node once in execution order, so a node finds its inputs already written by the nodes
// upstream. The casts depend on the kind found in start, and an exception from a node ends the
// block and goes to runOwnBlock.
void AudioGraph::executeNodes() {
  const bool tracing = Logger::isEnabled(LogLevel::trace);
  for (const RunSlot& slot : executionSlots) {
    if (tracing) Logger::trace("[AudioGraph] Executing " + slot.node->getDisplayName());
    switch (slot.kind) {
      case NodeKind::source:
        if (slot.singleBus)
          static_cast<SingleBusAudioSourceNode*>(slot.node)->produce(*slot.output);
        else if (slot.outputs != &noBuses)
          static_cast<AudioSourceNode*>(slot.node)->produce(*slot.outputs);
        break;
      case NodeKind::processor:
        if (slot.singleBus)
          static_cast<SingleBusAudioProcessorNode*>(slot.node)->process(*slot.input, *slot.output);
        else
          static_cast<AudioProcessorNode*>(slot.node)->process(*slot.inputs, *slot.outputs);
        break;
      case NodeKind::sink:
        if (slot.singleBus)
          static_cast<SingleBusAudioSinkNode*>(slot.node)->consume(*slot.input);
        else if (slot.inputs != &noBuses)
          static_cast<AudioSinkNode*>(slot.node)->consume(*slot.inputs);
        break;
      case NodeKind::other:
        break;
    }
  }
}

// Visits only the output buses. Inputs share the same buffers, so returning from both sides would
// hand one back twice. Clearing the pointer makes a second call harmless, and before the first
// start there is no pool and nothing to do.
void AudioGraph::returnAllAudioBuffers() {
  if (!bufferPool) return;
  for (RunSlot& slot : runSlots) {
    if (slot.state == nullptr || !slot.state->outputBuses) continue;
    AudioBusVector& buses = *slot.state->outputBuses;
    for (unsigned bus = 0; bus < buses.getNumberOfBuses(); ++bus) {
      AudioBuffer<float>* buffer = buses.getBus(bus).getBuffer();
      if (buffer == nullptr) continue;
      bufferPool->returnAudioBuffer(*buffer);
      buses.getBus(bus).setBuffer(nullptr);
    }
  }
}

// The slots hold pointers into the node states, so both slot lists are emptied before the states
// are destroyed. Lent buffers have to be returned beforehand, because the buses that lead to them
// go away here.
void AudioGraph::resetNodeStates() {
  executionSlots.clear();
  runSlots.clear();
  nodeStates.clear();
}

}  // namespace orvane

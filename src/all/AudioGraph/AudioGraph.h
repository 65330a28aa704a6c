#pragma once
// A directed graph of audio nodes connected by buses: the object an engine
// runs, of object type "graph" and subtype "Orvane.AudioGraph".
//
// Structure. A graph holds nodes and the audio connections between their
// buses. Every graph has its own input node ("inputNode", index 0) and output
// node ("outputNode", index 1), the boundary where the caller's buses enter
// and leave. Other nodes are added by reference: the graph owns those added
// with `owned` true (nodes it builds from a description) and borrows the rest,
// which must outlive the graph or be removed first. Connections join an
// output bus to an input bus; an input bus takes at most one connection, an
// output bus may feed any number (fan-out), and the graph stays acyclic.
// Every edit is refused while the graph runs.
//
//   AudioGraph graph(2, 3000, 0, 512);   // channels, frames, sampleRate (0: caller's), bufferSize
//   MyGain gain;                          // borrowed: outlives the graph
//   graph.addNode(gain, false);
//   graph.connect(*graph.getAudioNodeByID("inputNode"), std::nullopt, gain, std::nullopt);
//   graph.connect(gain, std::nullopt, *graph.getAudioNodeByID("outputNode"), std::nullopt);
//   graph.start();
//   graph.processBuffer(&in, &out);       // per block, on the processing thread
//   graph.stop();
//
// Processing. start fixes the execution order (every node after its upstream
// nodes; nodes not linked to the input or output node do not run) and
// preallocates everything blocks need: one pool buffer per connection, the
// node states, the format pass's queue and flags, and the graph-rate
// resampler's FIFOs. On the first block, and whenever the caller's formats
// change, the format pass negotiates one format per bus (from the caller's
// formats through the nodes' setBusFormats answers) and lends a pool buffer
// to every connected output bus; an input bus shares the buffer of the output
// bus that feeds it. Each block then copies the caller's input in through the
// input node, runs every node once, and copies out through the output node.
// A block never allocates, locks, does I/O or builds log text (trace lines
// apart, checked first), and nothing throws out of process: every failure is
// logged and answered false. A list handed for an unconnected input (output)
// node is ignored, as if it were empty.
//
// Graph rate. With a "sampleRate" of its own the graph runs inside callers of
// any rate through an AudioGraphResampler in blocks of "bufferSize" frames.
//
// Descriptions. A graph is usually built from a description (see
// AudioGraphFactory for the "configuration"/"config" merge):
//
//   {"maxNumberOfFrames": 4096,
//    "nodes": [{"id": "gain", "type": "Orvane.Gain", "config": {...}}],
//    "connections": [{"sourceNode": "inputNode", "destinationNode": "gain"},
//                    {"sourceNode": "gain", "destinationNode": "outputNode"},
//                    {"sourceNode": "vad.start", "destinationNode": "mute.mute"}],
//    "dataConnections": [{"source": "vad/events/stop", "destination": "mute/actions/unmute"}]}
//
// Nodes are made through the object factory and owned by the graph; the types
// "Orvane.GraphInput" and "Orvane.GraphOutput" stand for the graph's own
// boundary nodes and create nothing. A "sourceNode" with a dot makes a data
// connection (event of one node -> action of another, see DataConnection.h)
// instead of an audio one. Data connections may be added and removed while
// the graph runs; their listeners run on the emitting thread.
//
// Threads. Editing, queries, start and stop run on the control thread; the
// blocks on the processing thread (the device stream thread for the real-time
// engine). start, blocks and stop of one graph never overlap (engines start
// and stop a device-driven graph only while its stream is stopped), so the
// running flag is a plain boolean. Blocks take no lock (editing, start,
// stop and values set keep the links of the change count under a mutex of
// the control side, see GraphChanges.h).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioBufferPool.h"
#include "AudioEngine/StreamWarningLimiter.h"
#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"
#include "AudioGraph/AudioGraphNodeConnection.h"
#include "AudioGraph/AudioGraphNodeState.h"
#include "AudioGraph/AudioGraphResampler.h"
#include "AudioGraph/Connection.h"
#include "AudioGraph/Graph.h"
#include "AudioGraph/GraphChanges.h"
#include "AudioGraph/Nodes/AudioGraphInputNode.h"
#include "AudioGraph/Nodes/AudioGraphOutputNode.h"
#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraph/Nodes/AudioSinkNode.h"
#include "AudioGraph/Nodes/AudioSourceNode.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "Object/OrvaneObject.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class AudioGraph : public OrvaneObject {
 public:
  /// Upper bounds of the configuration keys that size allocations, checked
  /// before anything is allocated (std::invalid_argument beyond them).
  static constexpr unsigned maxBusCount = 64;                ///< "numberOfInputs", "numberOfOutputs"
  static constexpr unsigned maxChannelCapacity = 64;         ///< "maxNumberOfChannels"
  static constexpr unsigned maxFrameCapacity = 48000;        ///< "maxNumberOfFrames"
  static constexpr unsigned maxBufferSize = 48000;           ///< "bufferSize"

  /// Builds the graph: its input node with "numberOfInputs" buses and output
  /// node with "numberOfOutputs" (default 1 each), entered into the object
  /// store with the graph as parent; then the keys "maxNumberOfChannels"
  /// (default 2), "maxNumberOfFrames" (3000), "sampleRate" (0: the caller's
  /// rate, no resampler) and "bufferSize" (512); any other key except
  /// "nodes", "connections" and "dataConnections" logs
  /// "[AudioGraph] Unknown configuration key: <key>". Then configureGraph;
  /// its failure is logged with "[AudioGraph] Could not configure audio
  /// graph: " and thrown as std::runtime_error with the error text.
  /// Ill-typed keys throw std::invalid_argument ("numberOfInputs",
  /// "numberOfOutputs") or std::bad_any_cast (the four numbers); a value
  /// beyond the bounds above throws std::invalid_argument. Nodes need an
  /// initialised SDK, so graphs are built only after OrvaneSDK::initialize.
  AudioGraph(const std::string& id, const OZAnyMap& config);

  /// The three lists of a description, read where they lie (each null when
  /// absent), so a description nested in a node of another is not copied.
  struct DescribedLists {
    const OZAny* nodes = nullptr;
    const OZAny* connections = nullptr;
    const OZAny* dataConnections = nullptr;
  };
  /// As the constructor above, with the lists taken from `lists` and every
  /// other key from `config`, whose own lists are then not read. For the
  /// graph factory, whose merged configuration would otherwise have to copy
  /// the lists. The referenced values must outlive the call only.
  AudioGraph(const std::string& id, const OZAnyMap& config, const DescribedLists& lists);
  /// The first constructor with an empty identifier and exactly these keys.
  AudioGraph(unsigned maxNumberOfChannels, unsigned maxNumberOfFrames, unsigned sampleRate, unsigned bufferSize);
  /// Logs "[AudioGraph] destructor". A running graph is torn down without
  /// calling onGraphStop; then the resampler, run state, buffer pool, data
  /// connections, connections, owned nodes, node lists, adjacency, and the
  /// output and input nodes are released in that order. Data connections
  /// first take their listeners off their source nodes, so a borrowed source
  /// that outlives the graph never calls into it. Borrowed nodes are
  /// otherwise not touched.
  ~AudioGraph() override;

  /// A fresh copy of the graph's type description: "type" "graph", "subtype"
  /// "Orvane.AudioGraph", "description", and "configuration" with the entries
  /// "nodes", "connections" and "dataConnections" (each {"name", "type":
  /// "array", "description"}). No properties, actions or events are declared.
  static OZAnyMap getObjectTypeInfo();

  /// As OrvaneObject::setValue; a value set counts in getChangeCount, a
  /// value refused does not.
  Result<void> setValue(const std::string& key, const OZAny& value) override;

  /// The graph's actions: "getState", "addNode" (a node entry), "removeNode"
  /// ("id"), "connect" (a connection entry), "disconnect" ("sourceNode",
  /// "destinationNode", "sourceBusIndex", "destinationBusIndex"),
  /// "addConnection" ("source", "destination") and "removeConnection" ("id");
  /// any other name goes to OrvaneObject::callAction. A missing required
  /// parameter throws std::out_of_range. "getState" refreshes the
  /// configuration values "nodes" (every node's own state, in insertion
  /// order), "connections" and "dataConnections" and answers the object
  /// state; a node whose "getState" fails fails it ("[AudioGraph] Could not
  /// get state for node: <id>" is logged).
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override;

  /// Applies a description's "nodes", then "connections", then
  /// "dataConnections"; the first failure ends it and is returned (what was
  /// built before stays). Errors: "Could not cast nodes field to array." (any
  /// std::bad_any_cast while adding nodes), "Could not add node to the audio
  /// graph: <error>", "Could not cast connections field to array.",
  /// "Connection does not contain a sourceNode field." (... destinationNode
  /// ...), "Could not create connection: <error>", "Could not cast
  /// dataConnections field to array.", "Could not create data connection:
  /// <error>". A node entry without "type" throws std::out_of_range.
  Result<void> configureGraph(const OZAnyMap& config);

  /// Adds the node a description entry names ("type" required, "objectID" or
  /// "id", "configuration" or "config") and answers its identifier. The
  /// types "Orvane.GraphInput" and "Orvane.GraphOutput" answer "inputNode"
  /// and "outputNode". Errors: "Could not create node: <error>", "Could not
  /// create audio node from parameters.", "Could not add node to audio graph:
  /// <error>". A running graph refuses before any node is made.
  Result<std::string> addNode(const OZAnyMap& entry);

  // ---- Data connections (control thread, also while running) ----

  /// Makes event `eventName` of the source node call action `actionName` of
  /// the destination node (both looked up among all nodes) and answers the
  /// new identifier ("connection<N>"). Errors: "A data connection with the
  /// same source and destination already exists.", "Could not find source
  /// node with ID: <id>", "Could not find destination node with ID: <id>".
  Result<std::string> addConnection(const std::string& sourceNodeID, const std::string& destinationNodeID,
                                    const std::string& eventName, const std::string& actionName);
  /// The address form: "<node>/events/<event>" and "<node>/actions/<action>".
  /// Error "Source must be of type 'events' and destination of type
  /// 'actions'."; an address without "/" or without a name throws the
  /// URIParser exceptions.
  Result<std::string> addConnection(const std::string& source, const std::string& destination);
  /// {"source", "destination"} as texts. Errors "Could not read 'source'
  /// field from connection configuration" (and 'destination').
  Result<std::string> addConnection(const OZAnyMap& entry);
  /// Removes the connection and its listener; waits while that listener runs
  /// on another thread, so once this returns the action is not called again.
  /// Error "Could not find connection with ID: <id>".
  Result<void> removeConnection(const std::string& id);
  /// {"id", "source", "destination"} of every data connection, in order.
  OZAnyVector getConnectionsConfig() const;

  // ---- Queries (control thread) ----

  Node* getInputNode() const;
  Node* getOutputNode() const;
  /// Every added audio node in insertion order (input and output node first).
  const std::vector<AudioNode*>& getNodes() const { return audioNodes; }
  /// The node is added (pointer identity).
  bool hasNode(const Node& node) const;
  /// First added node with this identifier, else null.
  Node* getNodeByID(const std::string& id) const;
  AudioNode* getAudioNodeByID(const std::string& id) const;
  /// The audio node with this index, else null.
  Node* getNode(unsigned index);
  bool isRunning() const { return running; }
  /// The input node has at least one outgoing connection.
  bool isInputNodeConnected();
  /// The output node has at least one incoming connection.
  bool isOutputNodeConnected();
  unsigned getMaxNumberOfChannels() const { return maxNumberOfChannels; }
  unsigned getMaxNumberOfFrames() const { return maxNumberOfFrames; }
  /// The graph-rate resampler, null when the graph runs at its caller's rate.
  AudioGraphResampler* getResampler() const { return resampler.get(); }

  // ---- Editing (control thread, stopped graph) ----

  /// Refused while running ("Could not add node because the audio graph is
  /// running.") or when already added ("Could not add node because the node
  /// is already added to the audio graph."). With `owned` the graph destroys
  /// the node when it is removed or the graph is destroyed.
  Result<void> addNode(Node& node, bool owned);
  /// Refused while running, for the input and output nodes and for a node
  /// not added (texts in the .cpp). Removes the node's audio and data
  /// connections with it; an owned node is destroyed (debug line
  /// "[AudioGraph] Removing owned node").
  Result<void> removeNode(Node& node);
  /// Connects output bus `sourceBus` of the node with index `sourceIndex` to
  /// input bus `destinationBus` of `destinationIndex`. Refuses a running
  /// graph, unknown nodes, buses out of range, a cycle (a self-loop
  /// included) and a taken input bus, leaving the structure unchanged.
  Result<void> connectAudioBuses(unsigned sourceIndex, unsigned sourceBus, unsigned destinationIndex,
                                 unsigned destinationBus);
  /// Removes exactly that connection; the edge goes with the last connection
  /// between the two nodes.
  Result<void> disconnectAudioBuses(unsigned sourceIndex, unsigned sourceBus, unsigned destinationIndex,
                                    unsigned destinationBus);
  /// A missing bus index takes the lowest bus no connection uses on that
  /// side (so fan-out needs an explicit source bus).
  Result<void> connect(const AudioNode& source, std::optional<unsigned> sourceBus, const AudioNode& destination,
                       std::optional<unsigned> destinationBus);
  /// "sourceNode" and "destinationNode" (identifiers, required: a missing key
  /// throws std::out_of_range), "sourceBusIndex" and "destinationBusIndex"
  /// (optional). "Could not find source or destination node." when either
  /// is not an audio node of the graph.
  Result<void> connect(const OZAnyMap& map);
  /// Default buses on both sides; true when connected.
  bool connect(const AudioSourceNode& source, const AudioProcessorNode& destination);
  bool connect(const AudioSourceNode& source, const AudioSinkNode& destination);
  bool connect(const AudioProcessorNode& source, const AudioProcessorNode& destination);
  bool connect(const AudioProcessorNode& source, const AudioSinkNode& destination);
  Result<void> disconnect(const AudioNode& source, unsigned sourceBus, const AudioNode& destination,
                          unsigned destinationBus);

  // ---- Processing ----

  /// Control thread. Fixes the execution order and preallocates the run
  /// state (see above), then calls onGraphStart on every audio node. Error
  /// "Could not start audio graph because it is already running.".
  Result<void> start();
  /// Control thread. Calls onGraphStop on every audio node, returns every
  /// buffer and frees the node states. Error "[AudioGraph] Could not stop
  /// audio graph because it is not running.".
  Result<void> stop();
  /// Processing thread: one block, through the graph-rate resampler when the
  /// graph has one. The lists are borrowed for the call. True when the block
  /// ran; false (logged) for a stopped graph, bus counts that do not match a
  /// connected input or output node, a failed format pass, a format beyond
  /// the buffer capacity, or differing input and output block lengths.
  /// With a graph-rate resampler the graph's own blocks are readied whenever
  /// the caller's formats change, the first block included (as prepareFor
  /// does), so a refusal of the formats shows in that caller block whatever
  /// the block sizes. Once they are readied, a caller block answers for
  /// itself: its input is taken, and it is refused only where the output it
  /// gets comes from one of the graph's own blocks that failed (that block's
  /// reason and kind; with no output side, where one it ran failed), not
  /// for a refusal of the caller blocks before it.
  bool process(AudioBusList& inputs, AudioBusList& outputs);
  /// process with each buffer in a one-bus list and each null as no bus.
  bool processBuffer(AudioBuffer<float>* input, AudioBuffer<float>* output);
  /// One of the graph's own blocks (at the caller's rate without a graph
  /// rate); the resampler's callback. Notes the first (getFirstOwnBlock).
  bool processInternal(AudioBusList& inputs, AudioBusList& outputs);
  /// Processing thread, for a node that runs this graph inside another
  /// graph's format pass: readies blocks of these caller formats as the first
  /// such block would (the format pass and the buffers, so a block that
  /// follows with the same formats skips both), and so lets the node refuse
  /// formats this graph cannot take at its own negotiation. With a graph-rate
  /// resampler the caller's formats are checked against the resampler and
  /// the blocks it runs the graph in (the graph's rate, "bufferSize" frames)
  /// are readied. The formats of a side whose boundary node is not connected
  /// are ignored. False, logged and kept as the block refusal, where a block
  /// of these formats would be refused. Allocates nothing.
  bool prepareFor(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats);
  /// Why the last block (or prepareFor) was refused, as a clause for a
  /// message: where a node refused its formats, "<display name> refused its
  /// <input|output> formats <list>", with ": <reason>" when the node logged
  /// one (its first warning or error line, without its "[Tag] "); otherwise
  /// the graph's first error line of that block (bus counts that do not
  /// match, formats that cannot be settled, a block beyond the buffers, a
  /// graph not started). Empty after a block that ran. Reset by process and
  /// prepareFor, kept in storage reserved at construction (long texts are
  /// cut), so keeping it never allocates. Read it on the processing thread,
  /// or once no block runs.
  const std::string& getBlockRefusal() const { return blockRefusal; }
  /// Whether a refused block's refusal can pass while the caller's formats
  /// stay as they are, for a caller that hands blocks of one shape (a device
  /// stream) and must tell a graph that waits for something from one that
  /// can never take them.
  enum class BlockRefusalKind {
    none,     ///< the last block ran
    /// Every refusal but the one below: the caller's buses themselves (bus
    /// counts that do not match the connected boundary nodes, a caller format
    /// beyond the graph's buffers, checked before any node is asked, or one
    /// the boundary nodes or the graph-rate resampler refuse, differing input
    /// and output block lengths, a graph not started) and the nodes' answers
    /// to formats they were built for (a node that refused its formats or
    /// left them unset, formats that do not match across a connection or
    /// cannot be settled, a node's format beyond the buffers, a node that
    /// threw). Blocks of these formats are refused again.
    lasting,
    /// A node refused its formats while it waits for something outside the
    /// graph (AudioNode::refusalWaitsOutsideGraph): a pipe source whose pipe
    /// is not registered, a subgraph node whose inner graph refuses for such
    /// a reason. A change counted in getChangeCount may bring it, and the
    /// next block negotiates again.
    passing,
  };
  /// The kind of getBlockRefusal's refusal; reset and read alike.
  BlockRefusalKind getBlockRefusalKind() const { return blockRefusalKind; }
  /// Whether the refused block's refusal is the graph's answer to its
  /// formats, which a block of the same formats gets again until something
  /// changes (getChangeCount): every refusal of the caller's
  /// buses or of a format pass, a node that threw while negotiating included.
  /// False where a node threw while the block ran (that block is lost, the
  /// next one runs the nodes again), and where a graph with its own rate
  /// refuses a caller block for the output of one of its own blocks that
  /// failed (the blocks after it get the output of the next ones).
  /// A caller of one block shape may hold off asking again only while this
  /// is true. Reset and read alike.
  bool getBlockRefusalRepeats() const { return blockRefusalRepeats; }
  /// How the graph's first block since start went, for a caller that judges
  /// a start by it (the real-time engine). Without a graph rate that block
  /// is the first caller block the graph was asked for. With one it is the
  /// first of the graph's own blocks: caller blocks run one only once their
  /// input fills it, so the first caller blocks may run none and answer that
  /// they ran, and one that fails answers only with the caller block that
  /// gets its output (see process). Pending until that block has run, then
  /// taken or refused, as it stays until the next start. Processing thread.
  enum class FirstOwnBlock { pending, taken, refused };
  FirstOwnBlock getFirstOwnBlock() const { return firstOwnBlock; }
  /// Any thread: a count that moves with every change that may alter the
  /// graph's answer to formats: a value set on the graph (setValue) or on a
  /// node added to it, a start or stop, and whatever its nodes count of
  /// their own (a pipe made under the name a pipe source reads, an inner
  /// graph of a subgraph node started, stopped or replaced, a hosted node's
  /// changes; see GraphChanges.h); values refused move nothing, and nor do
  /// other graphs' changes. A caller whose blocks the graph refused may hold
  /// off asking again while it stays as it was. One atomic load: allocates
  /// and locks nothing.
  std::uint64_t getChangeCount() const { return changes.count(); }
  /// Control side: the count above, which the graph's nodes pass theirs to
  /// and which a subgraph node that runs the graph takes on.
  GraphChanges& getChanges() { return changes; }
  /// Control thread, stopped graph: replaces the graph-rate resampler (none
  /// for a sampleRate of 0).
  void setProcessingConfig(unsigned sampleRate, unsigned bufferSize);

 private:
  enum class NodeKind : unsigned char { other, source, processor, sink };

  /// Per node index of a started graph: everything a block needs, so blocks
  /// never search a map. A single-bus node (whose list operations are final
  /// forwards) is called on its one bus per side directly: one virtual call
  /// per node and block instead of the forward's six.
  struct RunSlot {
    AudioNode* node = nullptr;
    NodeKind kind = NodeKind::other;
    bool singleBus = false;
    AudioGraphNodeState* state = nullptr;
    AudioBusList* inputs = nullptr;
    AudioBusList* outputs = nullptr;
    AudioBus* input = nullptr;   ///< single-bus nodes: bus 0 of `inputs`
    AudioBus* output = nullptr;  ///< single-bus nodes: bus 0 of `outputs`
  };

  void applyConfigurationKeys(const OZAnyMap& config);
  AudioNode* findAudioNode(unsigned index) const;
  /// The first node added with identifier `id` that still has it.
  Node* findNodeByID(const std::string& id, bool audioOnly) const;
  /// Rebuilds the bus-use indexes from `connections`.
  void indexConnectedBuses();
  /// The refusals shared by connecting and disconnecting ("Could not <verb>
  /// node because the ...").
  Result<void> checkEndpoints(const char* verb, unsigned sourceIndex, unsigned sourceBus, unsigned destinationIndex,
                              unsigned destinationBus) const;
  Result<void> checkNodesAdded(const char* verb, const AudioNode& source, const AudioNode& destination) const;
  static DescribedLists listsOf(const OZAnyMap& config);
  Result<void> configureGraph(const DescribedLists& lists);
  Result<void> addDescribedNodes(const OZAny* list);
  Result<void> addDescribedConnections(const OZAny* list);
  Result<void> addDescribedDataConnections(const OZAny* list);
  Result<OZAny> getState(const OZAnyMap& params);
  Result<OZAny> disconnectAction(const OZAnyMap& params);
  /// Takes the listener of data connection `index` off its source node, when
  /// that node is still in the graph.
  void detachListener(std::size_t index);
  void removeDataConnectionsOfNode(const Node& node);
  /// Detaches every listener and drops the records (destruction).
  void releaseDataConnections();
  void refreshDataConnectionsConfig();
  void installResampler(unsigned sampleRate, unsigned bufferSize);
  void prepareResamplerBuses();

  std::vector<unsigned> createNodeExecutionOrder();
  /// The bus-count checks and, when the caller's formats changed since the
  /// last complete pass, the format pass and the buffers. False (logged)
  /// when a block of these formats is refused.
  bool admitBlock(unsigned numberOfInputs, AudioBusFormatList& inputFormats, unsigned numberOfOutputs,
                  AudioBusFormatList& outputFormats);
  /// Keeps "<node> refused its <what>[: <the line it logged>]" as the block
  /// refusal.
  void noteFormatRefusal(const RunSlot& slot, const std::string& what);
  /// After a failed negotiation: no block counts as already negotiated.
  void forgetAcceptedFormats();
  /// Records the kind of the block's refusal and whether it repeats
  /// (getBlockRefusalRepeats); false.
  bool refuseBlock(BlockRefusalKind kind, bool repeats = true);
  /// The caller's formats a graph with its own rate last readied its blocks
  /// for (one bus per side at most); not ready until then.
  struct CallerFormats {
    bool ready = false;
    unsigned inputs = 0;
    unsigned outputs = 0;
    AudioBusFormat input;
    AudioBusFormat output;
  };
  /// With a graph-rate resampler: whether the caller's formats are the ones
  /// the graph's own blocks were last readied for.
  bool callerFormatsReady(const AudioBusFormatList& inputFormats, const AudioBusFormatList& outputFormats) const;
  /// With a graph-rate resampler: checks the caller's formats against the
  /// resampler and readies the blocks it runs the graph in (the graph's
  /// rate, "bufferSize" frames, the caller's channel counts), as
  /// prepareFor does. False (logged, kept as the block refusal) where those
  /// blocks would be refused.
  bool prepareGraphRateBlocks(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats);
  /// One caller block through the graph-rate resampler (see process).
  bool processAtGraphRate(AudioBusList& inputs, AudioBusList& outputs);
  /// processInternal's block: admits it and runs the nodes.
  bool runOwnBlock(AudioBusList& inputs, AudioBusList& outputs);
  /// Before any node is asked: the caller's input and output blocks are of
  /// one length, and every connected boundary bus fits the buffers. False
  /// (logged) otherwise.
  bool callerFormatsFit(const AudioBusFormatList& inputFormats, const AudioBusFormatList& outputFormats) const;
  /// Whether `format` fits a pool buffer; logs the refusal naming output bus
  /// `bus` of `node` when it does not.
  bool fitsBuffers(const AudioNode& node, unsigned bus, const AudioBusFormat& format) const;
  Result<void> setAudioFormatForAllNodes(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats);
  Result<void> setAudioFormatForNode(unsigned index);
  Result<void> propagateFormats(const AudioGraphNodeState& state);
  bool prepareBuffers();
  int chooseNextNode() const;
  void executeNodes();
  void returnAllAudioBuffers();
  void resetNodeStates();

  unsigned maxNumberOfChannels = 2;
  unsigned maxNumberOfFrames = 3000;
  AudioGraphInputNode inputNode;
  AudioGraphOutputNode outputNode;
  Graph graph;
  std::vector<AudioNode*> audioNodes;
  std::vector<Node*> nodes;
  std::vector<std::unique_ptr<Node>> ownedNodes;
  std::map<const Node*, unsigned> nodeIndices;
  // Indexes that keep building a graph of many nodes near-linear: nodes by
  // their identifier when added (lookups check it still holds and fall back
  // to a scan), audio nodes by graph index, and the buses connections use.
  std::unordered_map<std::string, std::vector<Node*>> nodesByID;
  std::vector<AudioNode*> audioNodesByIndex;
  std::set<std::pair<unsigned, unsigned>> connectedInputBuses;           ///< (node index, bus)
  std::map<std::pair<unsigned, unsigned>, unsigned> connectedOutputBuses;  ///< (node index, bus) -> connections
  std::vector<AudioGraphNodeConnection> connections;
  std::vector<Connection> dataConnections;
  /// The two nodes of each data connection, by the index of its record.
  struct DataConnectionEnds {
    Node* source;
    Node* destination;
  };
  std::vector<DataConnectionEnds> dataConnectionEnds;
  std::unique_ptr<AudioBufferPool<float>> bufferPool;
  bool running = false;

  // Run state of a started graph. Vectors by node index (indices are never
  // reused, so they stay small next to the nodes ever added).
  std::vector<unsigned> nodeExecutionOrder;
  std::vector<std::unique_ptr<AudioGraphNodeState>> nodeStates;
  AudioBusFormatVector lastInputFormats{0};
  AudioBusFormatVector lastOutputFormats{0};
  std::vector<unsigned> processQueue;
  std::vector<RunSlot> runSlots;
  /// The slots of nodeExecutionOrder, in that order: what a block walks.
  std::vector<RunSlot> executionSlots;
  /// nodeExecutionOrder sorted ascending: the format pass picks the next node
  /// in index order.
  std::vector<unsigned> ascendingExecutionOrder;
  /// Per node index: still waiting to be queued in the running format pass.
  std::vector<unsigned char> unqueued;
  unsigned inputNodeIndex = 0;
  unsigned outputNodeIndex = 1;
  bool inputConnected = false;
  bool outputConnected = false;
  /// The empty lists handed for a side without buses.
  AudioBusArray<0> noBuses;
  AudioBusFormatArray<0> noFormats;

  std::unique_ptr<AudioGraphResampler> resampler;

  /// getBlockRefusal's text, and the line the node being negotiated logs.
  /// Both reserved at construction: they are filled on the processing thread.
  std::string blockRefusal;
  std::string nodeRefusalReason;
  BlockRefusalKind blockRefusalKind = BlockRefusalKind::none;
  bool blockRefusalRepeats = false;
  /// getChangeCount's count, which every added node passes its own to.
  GraphChanges changes;

  // Processing thread, with a graph-rate resampler (reset at start): the
  // caller's formats readied, and the refusal of the last of the graph's own
  // blocks that failed, which the caller blocks its output reaches answer
  // with. Its text is reserved at construction.
  CallerFormats readyCallerFormats;
  std::string graphRateRefusal;
  BlockRefusalKind graphRateRefusalKind = BlockRefusalKind::none;
  /// See getFirstOwnBlock; processing thread, reset at start.
  FirstOwnBlock firstOwnBlock = FirstOwnBlock::pending;

  /// Processing thread: logs "[AudioGraph] Block failed: <what>" (or "...
  /// with an unknown exception." for a null `what`), built in blockFailure.
  /// A failure while the block runs (not while negotiating) reaches the log
  /// at most once a second per run; captures take every one.
  void logBlockFailure(const char* what, bool whileRunning);
  /// Reserved at construction, so a throw costs no allocation of ours.
  std::string blockFailure;
  StreamWarningLimiter runningBlockFailures;
};

}  // namespace orvane

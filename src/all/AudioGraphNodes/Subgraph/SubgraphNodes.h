#pragma once
// A whole inner AudioGraph run as one node of an outer graph, in the three
// node roles: "SubgraphProcessor" (inputs and outputs), "SubgraphSink"
// (inputs only) and "SubgraphSource" (outputs only).
//
//   SubgraphProcessorNode node(OZAnyMap{{"graph", OZAnyMap{
//       {"nodes", OZAnyVector{OZAny(OZAnyMap{{"id", "gain"}, {"type", "Orvane.Gain"},
//                                            {"config", OZAnyMap{{"gain", 0.5f}}}})}},
//       {"connections", OZAnyVector{OZAny(OZAnyMap{{"sourceNode", "inputNode"}, {"destinationNode", "gain"}}),
//                                   OZAny(OZAnyMap{{"sourceNode", "gain"}, {"destinationNode", "outputNode"}})}}}}});
//   // in an outer graph, each block of the node runs the inner graph once
//
// Configuration (read by the constructors only): "numberOfInputs" (processor,
// sink) and "numberOfOutputs" (processor, source), unsigned, default 1,
// 1 to 64 accepted; "graph", a graph description (see AudioGraph.h), built
// through the object factory with the node as parent, so the inner graph's
// URI is the node's URI, a dot and the inner graph's identifier, and its
// nodes are addressable like any others. Other keys are logged as
// "[<Class>] Unknown parameter: <key>" and ignored.
//
// Ownership: the node owns the inner graph it built, started at
// construction, and stops and frees it when it is destroyed or replaced.
// setAudioGraph borrows a graph instead (its owner starts, stops and frees
// it) and is refused while the outer graph runs the node; its owner stops
// or destroys it only while no outer graph runs the node (stop the outer
// graph first, or take the node out of it).
//
// Negotiation: while the inner graph runs and its boundary nodes fit the
// node's buses (below), the node's setBusFormats readies the inner graph for
// blocks of the formats it is given (AudioGraph::prepareFor: the inner format
// pass and buffers run there and then) and refuses formats the inner graph
// cannot take (a block beyond its "maxNumberOfFrames", a node inside that
// refuses its formats, ...), logging "[<Class>] Its inner graph refuses these
// formats: <why>"; so the outer graph's format pass fails and says why,
// instead of every block failing inside the node. The processor first
// spreads one format over all its buses (AudioBusFormatList::matchBusFormats).
// The node's refusal waits for something outside the graph
// (refusalWaitsOutsideGraph) exactly where its inner graph's does (a pipe
// source inside without its pipe: a passing refusal). The inner graph's
// changes are passed on to the node's (Node::getChanges, see
// GraphChanges.h): a value set on the inner graph or its nodes, a pipe made
// for a pipe source inside, the inner graph started or stopped by its owner;
// and setAudioGraph is a change of the node. So the graphs that run the
// node hear of each, and a graph waiting behind the node is asked again.
//
// Blocks: while the inner graph runs and its input node has as many output
// buses as the node has inputs and its output node as many input buses as
// the node has outputs, each block runs the inner graph once on the node's
// own buses (the inner input node reads the node's inputs, the inner output
// node writes its outputs). A sink has no outputs: its inner output node,
// when connected (the natural way to end a chain), is handed buses of its
// own, one per inner output bus with the format of the sink's input bus of
// that index (bus 0's past the last), and what reaches it goes nowhere.
// Likewise a source hands its inner input node buses shaped like its output
// buses, which read as silence. Those buses carry no samples, except for an
// inner graph with its own "sampleRate", whose resampler needs a buffer on
// each side it serves: it gets a view over a store of 2 channels and 48000
// frames (the resampler's largest caller block) allocated when the inner
// graph is built or set. The node's outputs are cleared first, so an
// inner output bus that nothing feeds, an inner output node without
// connections and a failed inner block all leave silence, never the stale
// samples of a pool buffer. Without a usable inner graph the processor
// passes its inputs through bus by bus (unequal bus counts: silence and
// false), the source outputs silence and the sink does nothing (its input
// buffers belong to the nodes upstream and their other consumers).
//
// Failures: an inner block lost to a failure (a node inside that threw
// while the block ran, or the output of one of the inner graph's own blocks
// that failed, with a rate of its own) fails the node's block with it: the
// node clears its outputs and throws a std::exception whose what() is the
// inner graph's reason (without its "Block failed: "), which the outer graph
// catches as it does any node's, so the outer block fails with "Block
// failed: <the inner node's error>" and its host hears of it as of a node
// of its own that threw (a real-time start or offline render that fails, a
// manual call that answers false); the next block asks the inner graph
// again. A caller of the node's block calls outside a graph catches it.
//
// Waiting: an inner graph that refuses its blocks for another reason once
// the outer graph runs (its owner started it while the outer graph played,
// and a pipe source inside waits for its pipe) is handled as the real-time
// engine handles its own graph (BlockRefusals): the node plays silence, and
// the outer graph around it plays on; while the refusal holds, blocks of the same formats
// leave the inner graph unasked until its change count moves (a value set
// inside it, its pipe made, its start or stop), so waiting costs the block
// no negotiation, text or allocation; the refusal is logged once
// ("[<Class>] Its inner graph refuses its blocks, which play silence until
// it takes one: <why>.", a new reason at most once a second), what the
// inner graph logs when asked again is kept from the log, and the first
// block it takes is told by one info line ("[<Class>] Its inner graph takes
// its blocks after refusing <n>.").
//
// Threads: construction, setAudioGraph and the object-model calls on the
// control thread; setBusFormats and the block calls on the outer graph's
// processing thread, which also runs the inner graph inside them;
// onGraphStart / onGraphStop on whichever thread starts or stops the outer
// graph. The blocks see whether a borrowed inner graph runs only through
// its change count, which its start moves once done: its owner may start it
// on the control thread while the outer graph runs the node.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AudioData.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/BlockRefusals.h"
#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraph/Nodes/AudioSinkNode.h"
#include "AudioGraph/Nodes/AudioSourceNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

/// The inner graph of a subgraph node and the rules for holding it; each of
/// the three node classes keeps one.
class SubgraphInnerGraph {
 public:
  /// The side of the inner graph the node has no buses for.
  enum class Missing { nothing, outputs, inputs };

  /// `changes` are the node's: the inner graph's are passed on to them.
  /// The bus counts are the node's (0 for the side it does not have).
  SubgraphInnerGraph(const char* className, Missing missing, GraphChanges& changes, unsigned numberOfInputs,
                     unsigned numberOfOutputs);
  /// Stops and frees an owned graph.
  ~SubgraphInnerGraph();
  SubgraphInnerGraph(const SubgraphInnerGraph&) = delete;
  SubgraphInnerGraph& operator=(const SubgraphInnerGraph&) = delete;

  /// Control thread, construction: walks the configuration in key order,
  /// builds and starts the graph of "graph" (owned), logs keys other than
  /// "graph", "numberOfInputs" and "numberOfOutputs". Throws the map's typed-read error for a
  /// "graph" that is not a map, the graph's own error for a description it
  /// cannot build, and std::runtime_error "Could not create graph in
  /// <Class>." (logging "[<Class>] Could not create graph.") when the object
  /// factory makes nothing.
  void build(const OZAnyMap& config, OrvaneObject& parent);

  /// Control thread: false, changing nothing, while the outer graph runs;
  /// otherwise an owned graph is stopped and freed and `graph` is borrowed,
  /// its changes passed on to the node's, and the node's noted.
  bool set(AudioGraph* graph);
  AudioGraph* get() const { return graph; }

  /// The outer graph started or stopped running the node (on the thread
  /// that starts or stops it). A start sees afresh whether the graph fits
  /// and forgets the refusals of the run before.
  void setOuterRunning(bool running);

  /// Processing thread: the graph is present, running, and its boundary
  /// nodes have the node's bus counts (a side the node does not have is not
  /// checked). Seen again only once the graph's change count has moved (its
  /// start and stop count once done), so an owner that starts a borrowed
  /// graph while the outer graph runs the node is heard of at the next
  /// block, and the block never reads the graph while it starts.
  bool usable();

  /// Processing thread, the node's negotiation. With every format of the
  /// node's sides set and a usable graph, readies the inner graph for
  /// blocks of them, the missing side shaped from the other (see
  /// missingBuses); false, logging "[<Class>] Its inner graph refuses these
  /// formats: <why>", when it cannot take them. True, readying nothing,
  /// otherwise: the graph reports formats left unset, and a graph that is
  /// not usable leaves the node in its fallback.
  bool negotiate(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats);

  /// Processing thread: one block of the usable graph on these lists (the
  /// node's buses, and missingBuses for the side it lacks). While the graph
  /// refuses its blocks with an answer that holds (a pipe source inside
  /// whose pipe is not made yet), blocks of the refused one's formats leave
  /// it unasked until its change count moves: they cost nothing but the
  /// outputs cleared, and the refusal is logged once ("[<Class>] Its inner
  /// graph refuses its blocks, which play silence until it takes one:
  /// <why>.", a new reason at most once a second, an info line when it takes
  /// a block again; see BlockRefusals). False, with the outputs cleared,
  /// for a block refused or left unasked. A block the graph loses to a
  /// failure (a node inside threw while it ran: a lasting refusal that does
  /// not repeat, see AudioGraph::getBlockRefusalRepeats) throws, the
  /// outputs cleared, a std::exception giving the graph's reason.
  bool runBlock(AudioBusList& inputs, AudioBusList& outputs);

  /// Processing thread: whether the last negotiation refused for a reason
  /// of the inner graph that waits outside it (its refusal kind passing).
  bool refusalWaitsOutsideGraph() const { return refusalWaits; }
  /// Processing thread: a refusal of the node's own (formats it cannot
  /// spread over its buses), which waits for nothing. False.
  bool refuseOwnFormats();

  /// Processing thread: the buses handed to the inner graph for the missing
  /// side, shaped like `like` (bus i like bus i of `like`, or its bus 0 past
  /// its last). Allocates nothing. An empty list when nothing is missing.
  AudioBusList& missingBuses(const AudioBusFormatList& like);

 private:
  void release();
  /// Control thread: the graph's changes are passed on to the node's.
  void link();
  /// Control thread: sizes the missing side's buses for the current graph.
  void prepareMissingBuses();
  /// Whether the graph is present, running, and fits the node's bus counts.
  bool fits() const;
  /// Control side, with no block running: the graph's state and refusals
  /// are to be seen afresh.
  void forgetBlocks();
  /// Processing thread: whether the node's buses of the block (the sides
  /// it has) have the formats of the last block refused, and keeping them.
  bool hasRefusedShape(AudioBusList& inputs, AudioBusList& outputs);
  void keepRefusedShape(AudioBusList& inputs, AudioBusList& outputs);

  const char* className;
  const Missing missing;
  GraphChanges& changes;
  const unsigned numberOfInputs;
  const unsigned numberOfOutputs;
  AudioGraph* graph = nullptr;
  GraphChanges* graphChanges = nullptr;  // the graph's, while linked
  bool owned = false;
  std::atomic<bool> outerRunning{false};
  bool refusalWaits = false;  // processing thread

  // Processing thread (forgotten while no block runs): whether the graph is
  // usable, as seen at change count `usableAt`; the refusals of its blocks
  // and the formats of the node's buses in the last one refused.
  bool usableSeen = false;
  bool isUsable = false;
  std::uint64_t usableAt = 0;
  BlockRefusals refusals;
  bool refusedShapeKept = false;
  AudioBusFormatVector refusedInputs;
  AudioBusFormatVector refusedOutputs;

  std::unique_ptr<AudioBusVector> missingSide;
  /// Only for an inner graph with a resampler: the samples behind bus 0 of
  /// the missing side, and the view over them.
  std::unique_ptr<buffer::AudioData<float>> missingStore;
  std::optional<AudioBuffer<float>> missingView;
  AudioBusArray<0> noBuses;
};

class SubgraphProcessorNode : public AudioProcessorNode {
 public:
  explicit SubgraphProcessorNode(const OZAnyMap& config);
  ~SubgraphProcessorNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  /// See SubgraphInnerGraph::set.
  bool setAudioGraph(AudioGraph* graph) { return inner.set(graph); }
  AudioGraph* getAudioGraph() const { return inner.get(); }

  /// AudioBusFormatList::matchBusFormats(inputs, outputs), then the inner
  /// graph's negotiation (see SubgraphInnerGraph::negotiate).
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// The inner graph's block (false, with cleared outputs, when it refuses;
  /// a throw when a node inside fails, see SubgraphInnerGraph::runBlock),
  /// or the pass-through.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;

  void onGraphStart() override { inner.setOuterRunning(true); }
  void onGraphStop() override { inner.setOuterRunning(false); }
  bool refusalWaitsOutsideGraph() const override { return inner.refusalWaitsOutsideGraph(); }

 private:
  struct BusCounts {
    unsigned inputs;
    unsigned outputs;
  };
  static BusCounts readBusCounts(const OZAnyMap& config);
  SubgraphProcessorNode(const OZAnyMap& config, BusCounts counts);

  SubgraphInnerGraph inner{"SubgraphProcessorNode", SubgraphInnerGraph::Missing::nothing, getChanges(),
                           getNumberOfInputs(), getNumberOfOutputs()};
};

class SubgraphSinkNode : public AudioSinkNode {
 public:
  explicit SubgraphSinkNode(const OZAnyMap& config);
  ~SubgraphSinkNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  bool setAudioGraph(AudioGraph* graph) { return inner.set(graph); }
  AudioGraph* getAudioGraph() const { return inner.get(); }

  /// The formats come from the nodes upstream; the inner graph's
  /// negotiation decides (see SubgraphInnerGraph::negotiate).
  bool setBusFormats(AudioBusFormatList& inputFormats) override;
  /// The inner graph's block, its output node handed the missing buses (a
  /// throw when a node inside fails); without a usable inner graph, nothing.
  bool consume(AudioBusList& inputs) override;

  void onGraphStart() override { inner.setOuterRunning(true); }
  void onGraphStop() override { inner.setOuterRunning(false); }
  bool refusalWaitsOutsideGraph() const override { return inner.refusalWaitsOutsideGraph(); }

 private:
  SubgraphInnerGraph inner{"SubgraphSinkNode", SubgraphInnerGraph::Missing::outputs, getChanges(),
                           getNumberOfInputs(), 0};
  AudioBusFormatArray<0> noFormats;
};

class SubgraphSourceNode : public AudioSourceNode {
 public:
  explicit SubgraphSourceNode(const OZAnyMap& config);
  ~SubgraphSourceNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  bool setAudioGraph(AudioGraph* graph) { return inner.set(graph); }
  AudioGraph* getAudioGraph() const { return inner.get(); }

  /// The formats come from the nodes downstream; the inner graph's
  /// negotiation decides (see SubgraphInnerGraph::negotiate).
  bool setBusFormats(AudioBusFormatList& outputFormats) override;
  /// The inner graph's block, its input node handed the missing (silent)
  /// buses (false, with cleared outputs, when it refuses; a throw when a
  /// node inside fails); without a usable inner graph, silence.
  bool produce(AudioBusList& outputs) override;

  void onGraphStart() override { inner.setOuterRunning(true); }
  void onGraphStop() override { inner.setOuterRunning(false); }
  bool refusalWaitsOutsideGraph() const override { return inner.refusalWaitsOutsideGraph(); }

 private:
  SubgraphInnerGraph inner{"SubgraphSourceNode", SubgraphInnerGraph::Missing::inputs, getChanges(), 0,
                           getNumberOfOutputs()};
  AudioBusFormatArray<0> noFormats;
};

}  // namespace orvane

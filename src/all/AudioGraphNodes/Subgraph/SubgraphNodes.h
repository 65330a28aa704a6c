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
// it) and is refused while the outer graph runs the node.
//
// Blocks: while the inner graph runs and its input node has as many output
// buses as the node has inputs and its output node as many input buses as
// the node has outputs, each block runs the inner graph once on the node's
// own buses (the inner input node reads the node's inputs, the inner output
// node writes its outputs). The node's outputs are cleared first, so an
// inner output bus that nothing feeds, an inner output node without
// connections and a failed inner block all leave silence, never the stale
// samples of a pool buffer. Without a usable inner graph the processor
// passes its inputs through bus by bus (unequal bus counts: silence and
// false), the source outputs silence and the sink does nothing (its input
// buffers belong to the nodes upstream and their other consumers).
//
// Threads: construction, setAudioGraph and the object-model calls on the
// control thread; setBusFormats and the block calls on the outer graph's
// processing thread, which also runs the inner graph inside them;
// onGraphStart / onGraphStop on whichever thread starts or stops the outer
// graph.

#include <atomic>
#include <string>

#include "AudioGraph/AudioGraph.h"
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
  explicit SubgraphInnerGraph(const char* className) : className(className) {}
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
  /// otherwise an owned graph is stopped and freed and `graph` is borrowed.
  bool set(AudioGraph* graph);
  AudioGraph* get() const { return graph; }

  /// The outer graph started or stopped running the node.
  void setOuterRunning(bool running) { outerRunning.store(running); }

  /// Processing thread: the graph is present, running, and its boundary
  /// nodes have these bus counts (0 for a side the node does not have, which
  /// is then not checked).
  bool fits(unsigned numberOfInputs, unsigned numberOfOutputs) const;

 private:
  void release();

  const char* className;
  AudioGraph* graph = nullptr;
  bool owned = false;
  std::atomic<bool> outerRunning{false};
};

class SubgraphProcessorNode : public AudioProcessorNode {
 public:
  explicit SubgraphProcessorNode(const OZAnyMap& config);
  ~SubgraphProcessorNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  /// See SubgraphInnerGraph::set.
  bool setAudioGraph(AudioGraph* graph) { return inner.set(graph); }
  AudioGraph* getAudioGraph() const { return inner.get(); }

  /// AudioBusFormatList::matchBusFormats(inputs, outputs).
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// The inner graph's block (false, with cleared outputs, when it fails),
  /// or the pass-through.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;

  void onGraphStart() override { inner.setOuterRunning(true); }
  void onGraphStop() override { inner.setOuterRunning(false); }

 private:
  struct BusCounts {
    unsigned inputs;
    unsigned outputs;
  };
  static BusCounts readBusCounts(const OZAnyMap& config);
  SubgraphProcessorNode(const OZAnyMap& config, BusCounts counts);

  SubgraphInnerGraph inner{"SubgraphProcessorNode"};
};

class SubgraphSinkNode : public AudioSinkNode {
 public:
  explicit SubgraphSinkNode(const OZAnyMap& config);
  ~SubgraphSinkNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  bool setAudioGraph(AudioGraph* graph) { return inner.set(graph); }
  AudioGraph* getAudioGraph() const { return inner.get(); }

  /// True; the formats come from the nodes upstream.
  bool setBusFormats(AudioBusFormatList& inputFormats) override;
  /// The inner graph's block with no outputs; without one, nothing.
  bool consume(AudioBusList& inputs) override;

  void onGraphStart() override { inner.setOuterRunning(true); }
  void onGraphStop() override { inner.setOuterRunning(false); }

 private:
  SubgraphInnerGraph inner{"SubgraphSinkNode"};
  AudioBusArray<0> noOutputs;
};

class SubgraphSourceNode : public AudioSourceNode {
 public:
  explicit SubgraphSourceNode(const OZAnyMap& config);
  ~SubgraphSourceNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  bool setAudioGraph(AudioGraph* graph) { return inner.set(graph); }
  AudioGraph* getAudioGraph() const { return inner.get(); }

  /// True; the formats come from the nodes downstream.
  bool setBusFormats(AudioBusFormatList& outputFormats) override;
  /// The inner graph's block with no inputs (false, with cleared outputs,
  /// when it fails); without one, silence.
  bool produce(AudioBusList& outputs) override;

  void onGraphStart() override { inner.setOuterRunning(true); }
  void onGraphStop() override { inner.setOuterRunning(false); }

 private:
  SubgraphInnerGraph inner{"SubgraphSourceNode"};
  AudioBusArray<0> noInputs;
};

}  // namespace orvane

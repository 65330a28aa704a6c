#pragma once
// What a graph needs of a node to run audio through it.
//
// AudioNode adds to the object-model face of Node a display name for the
// graph's messages and two hooks around graph start and stop. Every node a
// graph runs derives from exactly one of the three shapes built on it:
//
//   AudioSourceNode     outputs only   setBusFormats(outputs)          produce(outputs)
//   AudioProcessorNode  both sides     setBusFormats(inputs, outputs)  process(inputs, outputs)
//   AudioSinkNode       inputs only    setBusFormats(inputs)           consume(inputs)
//
// and, for the common case of one bus per side, from the single-bus classes
// (SingleBusAudioSourceNode and its siblings), which turn the list calls into
// single-bus ones. (A subclass that overrides the single-bus `process` hides
// the list form of the same name in its own scope; callers go through a base
// reference, as the graph does, or the subclass adds a using-declaration.)
//
// The contract of the shapes, as the graph uses it:
// - setBusFormats is called on the processing thread when the graph
//   negotiates formats: before the first block after a start and again
//   whenever the caller's formats change. The lists hold one entry per bus in
//   bus order; some entries may already be set from neighbouring nodes. The
//   node fills in what it can decide (it may check entries already set) and
//   returns true, or returns false when the formats cannot work for it (it
//   may log why first). After a true return every entry must be set; the
//   graph reports a node that leaves one unset. It must never abort on a
//   format it does not support.
// - produce / process / consume run exactly once per block on the processing
//   thread, in execution order. A bus whose connection does not exist has no
//   buffer (isConnected() false) and must not be touched; an unconnected
//   input counts as silence. A processor side without buses is an empty list.
//   The returned boolean is not used by the graph. These calls must not
//   allocate, lock, do file I/O, build log text on every block, or throw.
// - A source without outputs is never asked to produce, a sink without
//   inputs never asked to consume.
//
// Threads: construction, properties and actions on the control thread;
// negotiation and block calls on the thread that processes the graph;
// onGraphStart / onGraphStop on the thread that starts or stops it. The base
// classes take no locks; values a node shares between the two threads are its
// own business (single atomics).

#include <string>

#include "AudioGraph/Nodes/Node.h"

namespace orvane {

class AudioNode : public Node {
 public:
  /// The Node constructor with the same counts (so it refuses to run before
  /// the SDK is initialised).
  AudioNode(unsigned int numberOfInputs, unsigned int numberOfOutputs);
  ~AudioNode() override;

  /// Identifier, " (", getType(), ")": "gain1 (Orvane.Gain)", or "vad ()"
  /// for a node without subtype. Used in every per-node message of the graph.
  virtual std::string getDisplayName() const;
  /// Called by the graph on every audio node as the last step of its start.
  /// Empty by default.
  virtual void onGraphStart();
  /// Called by the graph on every audio node as the first step of its stop
  /// (not when a running graph is destroyed). Empty by default.
  virtual void onGraphStop();
  /// Processing thread, asked by the graph right after this node refused its
  /// formats: whether the refusal waits for something outside the graph that
  /// a later change can bring, as a pipe source waits for its pipe. The graph
  /// then counts the refusal as passing (AudioGraph::BlockRefusalKind), and a
  /// real-time engine starts and plays silence until the graph takes its
  /// blocks. What the node waits for must, when it changes, be noted in its
  /// changes (Node::getChanges), or such an engine never asks again. A node
  /// that negotiates the formats of a node or graph it runs or hosts answers
  /// with that one's answer where that one refused, and passes that one's
  /// changes on to its own (getChanges().passTo), or a graph waiting behind
  /// it never hears of what it waits for. False by default: a node
  /// that refuses formats refuses what it was built for, for good.
  virtual bool refusalWaitsOutsideGraph() const;
};

}  // namespace orvane

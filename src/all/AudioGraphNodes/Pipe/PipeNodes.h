#pragma once
// The two ends of a Pipe as graph nodes: "PipeSink" writes each block of its
// input into the pipe it owns, "PipeSource" outputs the block held by the
// pipe it names. See Pipe.h for the pipe, its registry and the thread rules.
//
//   graph input ──► mixer ──► graph output
//                     ▲  └──► PipeSink ("pipe1")
//   PipeSource ("pipe1") ──► gain ──┘      y[n] = x[n] + g·y[n − block]
//
// Both declare the property "pipeID" ("" by default). Neither reads its
// configuration map: a "pipeID" there is ignored, and a source names its
// pipe only through the property.
// - Sink: "pipeID" reads the owned pipe's name ("pipe1" for the first pipe
//   of the process) and renames it; a name another pipe holds is refused
//   with an error and the name stays.
// - Source: "pipeID" is the identifier it reads, stored unchecked; the pipe
//   registered under it is followed through creations, renames and
//   destructions of sinks. Without an identifier every negotiation and block
//   logs "[PipeSourceNode] Pipe ID is not set.". Without a pipe, negotiation
//   fails (false), logging "[PipeSourceNode] No pipe is registered under its
//   pipeID." (the reason a graph passes on); a block without a held block
//   outputs silence and returns false. Such a refusal waits for the pipe
//   (refusalWaitsOutsideGraph), which a sink made or renamed later, or a
//   "pipeID" set later (or setPipeID), brings: the registry notes each of
//   these in the source's changes (Node::getChanges), which reach the graph
//   that holds it, so a real-time engine that started without the pipe asks
//   its graph again and plays from then on.
//
// Threads: construction and the property on the control thread;
// setBusFormat, consume and produce on the processing thread.

#include <string>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "AudioGraphNodes/Pipe/Pipe.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class PipeSinkNode : public SingleBusAudioSinkNode {
 public:
  /// The configuration is not read. Owns a new pipe; registers "pipeID".
  explicit PipeSinkNode(const OZAnyMap& config);
  ~PipeSinkNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  using SingleBusAudioSinkNode::consume;
  using SingleBusAudioSinkNode::setBusFormats;
  /// The pipe's setBusFormat (true).
  bool setBusFormat(AudioBusFormat& format) override;
  /// The pipe's consume.
  bool consume(AudioBus& bus) override;

  Pipe& getPipe() { return pipe; }

 private:
  Pipe pipe;
};

class PipeSourceNode : public SingleBusAudioSourceNode {
 public:
  /// The configuration is not read. Empty identifier; registers "pipeID".
  explicit PipeSourceNode(const OZAnyMap& config);
  ~PipeSourceNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  using SingleBusAudioSourceNode::produce;
  using SingleBusAudioSourceNode::setBusFormats;
  /// The named pipe's setBusFormat; false without one.
  bool setBusFormat(AudioBusFormat& format) override;
  /// The named pipe's produce; silence and false when it delivers nothing.
  bool produce(AudioBus& bus) override;
  /// True after a negotiation that found no pipe (the identifier empty or
  /// naming none).
  bool refusalWaitsOutsideGraph() const override;

  /// Control thread.
  void setPipeID(const std::string& id) { reader.setPipeID(id); }
  std::string getPipeID() const { return reader.getPipeID(); }

 private:
  // The pipe of this block, null (logged when the identifier is empty)
  // without one.
  Pipe* pipeOf(const PipeReader::Block& block) const;

  PipeReader reader{getChanges()};
  bool waitingForPipe = false;  // processing thread
};

}  // namespace orvane

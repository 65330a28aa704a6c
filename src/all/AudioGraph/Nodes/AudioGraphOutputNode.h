#pragma once
// The graph's own sink: its input buses are copied into the caller's output
// buses of each block ("outputNode", subtype "Orvane.GraphOutput").
//
// Built by its graph, never by a node factory. The graph hands it the
// caller's output list before running the nodes of every block; the list is
// valid only for that block. "isMuted" (a single atomic) zero-fills the
// caller's output while the nodes upstream keep running.
//
// Threads: the property on the control thread; setGraphOutAudioBuses,
// setBusFormats and consume on the processing thread.

#include <atomic>

#include "AudioGraph/Nodes/AudioSinkNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"

namespace orvane {

class AudioGraphOutputNode : public AudioSinkNode {
 public:
  /// `numberOfBuses` inputs, no outputs; subtype "Orvane.GraphOutput";
  /// registers "isMuted". Refuses to run before the SDK is initialised.
  explicit AudioGraphOutputNode(unsigned int numberOfBuses);
  ~AudioGraphOutputNode() override;

  /// "Orvane" / "GraphOutput", display name "Graph Output", property "isMuted".
  static NodeTypeInfo getNodeTypeInfo();

  /// Borrows the caller's output list for the block about to run.
  void setGraphOutAudioBuses(const AudioBusList* buses) { graphOutAudioBuses = buses; }

  /// As AudioGraphInputNode::setBusFormats.
  bool setBusFormats(AudioBusFormatList& formats) override;
  /// Copies each input bus i that has a buffer into caller output bus i; a
  /// caller bus whose input is unconnected is left as the caller gave it.
  /// Muted: every caller output bus is zero-filled. False, writing nothing,
  /// without caller buses.
  bool consume(AudioBusList& inputs) override;

 private:
  std::atomic<bool> isMuted{false};
  const AudioBusList* graphOutAudioBuses = nullptr;
};

}  // namespace orvane

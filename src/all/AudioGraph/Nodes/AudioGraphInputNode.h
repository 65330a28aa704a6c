#pragma once
// The graph's own source: its output buses carry the caller's input buses of
// each block into the graph ("inputNode", subtype "Orvane.GraphInput").
//
// Built by its graph, never by a node factory. The graph hands it the
// caller's input list before running the nodes of every block; the list is
// valid only for that block. "isMuted" (a single atomic, written on the
// control thread, read once per block) makes it write silence while the graph
// keeps running.
//
// Threads: the property on the control thread; setGraphInAudioBuses,
// setBusFormats and produce on the processing thread.

#include <atomic>

#include "AudioGraph/Nodes/AudioSourceNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"

namespace orvane {

class AudioGraphInputNode : public AudioSourceNode {
 public:
  /// No inputs, `numberOfBuses` outputs; subtype "Orvane.GraphInput";
  /// registers "isMuted". Refuses to run before the SDK is initialised.
  explicit AudioGraphInputNode(unsigned int numberOfBuses);
  ~AudioGraphInputNode() override;

  /// "Orvane" / "GraphInput", display name "Graph Input", property "isMuted".
  static NodeTypeInfo getNodeTypeInfo();

  /// Borrows the caller's input list for the block about to run.
  void setGraphInAudioBuses(const AudioBusList* buses) { graphInAudioBuses = buses; }

  /// The list holds the caller's formats: true when every entry has a
  /// non-zero sample rate and frame count, shared by all entries (channel
  /// counts may differ). Writes nothing.
  bool setBusFormats(AudioBusFormatList& formats) override;
  /// Copies caller input bus i into each output bus i that has a buffer
  /// (silence when muted). False, writing nothing, without caller buses.
  bool produce(AudioBusList& outputs) override;

 private:
  std::atomic<bool> isMuted{false};
  const AudioBusList* graphInAudioBuses = nullptr;
};

}  // namespace orvane

#pragma once
// "ResampledSource": runs a single-bus source node at a sample rate of its
// own and delivers its audio at the graph's rate.
//
//   {"id": "tone", "type": "Orvane.ResampledSource",
//    "config": {"sampleRate": 16000,
//               "node": {"id": "sine", "type": "Orvane.SineGenerator", "config": {"frequency": 440}}}}
//
// The hosted node produces blocks of the graph's frame count and channel
// count at its own rate whenever the ring holds less than one graph block;
// each is converted to the graph's rate into the ring, and every graph block
// is taken from it. So a 16000 Hz source in a 48000 Hz graph with 480-frame
// blocks produces about once every three graph blocks. Limits: at most 2
// channels, and blocks that fit the ring with one converted block
// (frames x channels + (ceil(frames x ratio) + 1) x channels <= 48000, see
// ResamplingHost.h); other formats are refused at negotiation, as is a ratio
// the converter does not support.
//
// Configuration (key order): "sampleRate" (the internal rate) and "node" (a
// node entry, created through the object factory with this node as parent
// and owned by it); errors are logged and leave the node without a hosted
// node, which then refuses its formats. onGraphStart and onGraphStop are not
// passed on to the hosted node.
//
// Threads: construction, setSourceNode and setInternalSampleRate on the
// control side; negotiation and blocks on the processing thread. A new
// internal rate set while the graph runs is taken over by the processing
// thread before its next block. Replacing the hosted node while the graph
// runs is refused. Blocks allocate nothing and throw nothing: a hosted node
// that fails, or a ring that cannot be filled, gives a silent block. The
// hosted node's changes count as this node's, and a rate set or a hosted node
// replaced is a change (see ResamplingHost.h): a graph that waits behind a
// hosted pipe source whose pipe is made later plays once it is made.

#include <memory>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "AudioGraphNodes/Resampler/ResamplingHost.h"

namespace orvane {

class ResampledSourceNode : public SingleBusAudioSourceNode {
 public:
  ResampledSourceNode();
  explicit ResampledSourceNode(const OZAnyMap& config);
  /// Destroys an owned hosted node (which leaves the object store with it).
  ~ResampledSourceNode() override;

  /// "Orvane"/"ResampledSource"; no entries declared.
  static NodeTypeInfo getNodeTypeInfo();

  /// Hosts `node`, borrowed (it must outlive this node or be replaced
  /// first); an owned hosted node is destroyed. Refused (false, logged)
  /// while the graph runs.
  bool setSourceNode(SingleBusAudioSourceNode* node);
  SingleBusAudioSourceNode* getSourceNode() const { return sourceNode; }

  std::uint32_t getInternalSampleRate() const { return host.getRequestedSampleRate(); }
  /// Taken over by the processing thread at the next negotiation or block; a
  /// changed rate resets the converter.
  void setInternalSampleRate(std::uint32_t rate) {
    host.requestSampleRate(rate);
    getChanges().note();
  }

  void onGraphStart() override { host.running.store(true); }
  void onGraphStop() override { host.running.store(false); }
  /// Where the hosted node refused its format: the hosted node's answer.
  bool refusalWaitsOutsideGraph() const override { return host.hostedRefusalWaits(sourceNode); }

  using SingleBusAudioSourceNode::produce;
  /// Checks in this order: a hosted node ("[ResampledSourceNode] SourceNode
  /// was not set."), an internal rate ("[ResampledSourceNode] Internal sample
  /// rate was not set."), a set format (silently), the limits (silently), the
  /// ratio ("[ResampledSourceNode] Sample rate ratio is not supported."); then
  /// the hosted node decides on {internal rate, channels, frames}.
  bool setBusFormat(AudioBusFormat& format) override;
  /// One graph block from the ring, filled from the hosted node as needed.
  /// False (silent block) when the block cannot be served.
  bool produce(AudioBus& bus) override;

 private:
  bool fill(std::uint32_t frames, std::uint32_t channels, std::uint32_t busRate);

  ResamplingHost host;
  /// Interleaved converter output (2 x 48000).
  buffer::AudioData<float> convertedStore;
  std::unique_ptr<SingleBusAudioSourceNode> ownedSource;
  SingleBusAudioSourceNode* sourceNode = nullptr;
};

}  // namespace orvane

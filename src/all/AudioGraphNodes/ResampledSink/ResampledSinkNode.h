#pragma once
// "ResampledSink": feeds a single-bus sink node at a sample rate of its own
// from a graph of another rate.
//
//   {"id": "take", "type": "Orvane.ResampledSink",
//    "config": {"sampleRate": 16000, "node": {"type": "Orvane.Timer", "config": {"interval": 100}}}}
//
// Each graph block is converted to the internal rate into a ring; whenever
// the ring holds a whole block (the graph's frame and channel counts), the
// hosted node consumes it at its own rate, so it sees a continuous stream.
// An unconnected input is fed as silence. Limits, refusals, configuration,
// ownership and threads as for ResampledSourceNode (with "SinkNode" in the
// texts): at most 2 channels, formats that fit the ring with one converted
// block, ratios the converter supports; onGraphStart and onGraphStop are not
// passed on.

#include <memory>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "AudioGraphNodes/Resampler/ResamplingHost.h"

namespace orvane {

class ResampledSinkNode : public SingleBusAudioSinkNode {
 public:
  ResampledSinkNode();
  explicit ResampledSinkNode(const OZAnyMap& config);
  /// Destroys an owned hosted node (which leaves the object store with it).
  ~ResampledSinkNode() override;

  /// "Orvane"/"ResampledSink"; no entries declared.
  static NodeTypeInfo getNodeTypeInfo();

  /// Hosts `node`, borrowed; an owned hosted node is destroyed. Refused
  /// (false, logged) while the graph runs.
  bool setSinkNode(SingleBusAudioSinkNode* node);
  SingleBusAudioSinkNode* getSinkNode() const { return sinkNode; }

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
  bool refusalWaitsOutsideGraph() const override { return host.hostedRefusalWaits(sinkNode); }

  using SingleBusAudioSinkNode::consume;
  /// As ResampledSourceNode::setBusFormat, with the texts
  /// "[ResampledSinkNode] SinkNode was not set.", "[ResampledSinkNode]
  /// Internal sample rate was not set." and "[ResampledSinkNode] Sample rate
  /// ratio is not supported.".
  bool setBusFormat(AudioBusFormat& format) override;
  /// Converts the block into the ring and hands the hosted node every whole
  /// block the ring holds. False when the block cannot be taken.
  bool consume(AudioBus& bus) override;

 private:
  ResamplingHost host;
  std::unique_ptr<SingleBusAudioSinkNode> ownedSink;
  SingleBusAudioSinkNode* sinkNode = nullptr;
};

}  // namespace orvane

#pragma once
// "ClippingDetector": a mono sink that tells whether the signal reaching it
// clipped in the last block: 0 clean, 1 a sample beyond [-1, 1], 2 a flat top
// (see DSP/ClippingDetector/ClippingDetector.h for how a block is judged).
//
//   ClippingDetectorNode node;          // or Orvane.ClippingDetector in a graph
//   ... blocks run ...
//   if (node.getClipping() != 0) warnUser();
//
// No configuration, properties, actions or events: host code reads the
// verdict through getClipping. The factory builds it with the default
// constructor, so a configuration map is ignored.
//
// Formats: mono only; any other channel count is refused at negotiation.
//
// Threads: construction on the control thread; negotiation and consume on
// the processing thread, which alone owns the detector; getClipping from any
// thread (one atomic).

#include <atomic>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "DSP/ClippingDetector/ClippingDetector.h"

namespace orvane {

class ClippingDetectorNode : public SingleBusAudioSinkNode {
 public:
  /// "Orvane"/"ClippingDetector", no schema entries.
  static NodeTypeInfo getNodeTypeInfo();

  /// Verdict 0; the detector set up for 44100 Hz and one second.
  ClippingDetectorNode();

  using SingleBusAudioSinkNode::consume;
  using SingleBusAudioSinkNode::setBusFormats;
  /// False for any channel count but 1. A mono format gives the detector its
  /// sample rate; the format itself is never changed.
  bool setBusFormat(AudioBusFormat& format) override;
  /// Judges channel 0 of the block and stores the verdict; an unconnected
  /// bus is silence (verdict 0). Always true.
  bool consume(AudioBus& bus) override;

  /// The verdict of the last block.
  int getClipping() const { return clipping.load(); }

 private:
  std::atomic<int> clipping{0};
  ClippingDetector detector{44100, 1};
};

}  // namespace orvane

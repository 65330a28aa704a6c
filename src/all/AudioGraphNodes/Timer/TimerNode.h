#pragma once
// "Timer": emits "tick" at a fixed interval of audio time.
//
// A sink that consumes its input only to count frames. The first tick comes
// in the first block that ends at or after startDelay + interval, later ones
// every interval, each in the block that crosses the count, at most one per
// block (with an interval shorter than a block, one tick per block). With
// fireOnStart the count starts one interval ahead at format negotiation, so
// the first tick comes after startDelay alone.
//
//   TimerNode timer(OZAnyMap{{"interval", 250}, {"eventData", OZAnyMap{{"id", 7}}}});
//   timer.addEventListener("tick", [](const std::string&, const OZAny& data) { ... });
//
// Configuration: "interval" (ms, default 1000), "startDelay" (ms, default 0),
// "fireOnStart" (default false), "eventData" (any value, sent with every
// tick; empty by default); any other key logs "[TimerNode] Unknown
// parameter: <key>". Properties "interval", "startDelay", "fireOnStart"
// (read and write) and "eventData" (read only).
//
// Frame arithmetic is 64-bit, so every interval and delay up to the declared
// 60000 ms is exact at any sample rate (96 kHz x 60 s is 5760000 frames).
//
// Threads: "tick" is emitted from consume on the processing (audio) thread,
// so its listeners, data connections included, run there; the data sent is
// the stored value itself, not a copy. An exception thrown by a listener is
// caught and logged, never thrown out of the block. interval, startDelay and
// fireOnStart are atomics the control side may write at any time; they are
// read once per block. eventData is written only at construction.

#include <atomic>
#include <cstdint>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"
#include "Values/OZAny.h"

namespace orvane {

class TimerNode : public SingleBusAudioSinkNode {
 public:
  explicit TimerNode(const OZAnyMap& config);
  ~TimerNode() override;

  /// "Orvane"/"Timer": properties "eventData", "fireOnStart", "startDelay",
  /// "interval" and event "tick".
  static NodeTypeInfo getNodeTypeInfo();

  std::uint32_t getInterval() const { return interval.load(); }
  void setInterval(std::uint32_t milliseconds) { interval.store(milliseconds); }
  std::uint32_t getStartDelay() const { return startDelay.load(); }
  void setStartDelay(std::uint32_t milliseconds) { startDelay.store(milliseconds); }
  bool getFireOnStart() const { return fireOnStart.load(); }
  void setFireOnStart(bool fire) { fireOnStart.store(fire); }
  const OZAny& getEventData() const { return eventData; }

  using SingleBusAudioSinkNode::consume;
  /// Accepts the format; with fireOnStart the count starts at one interval
  /// at the format's sample rate. True.
  bool setBusFormat(AudioBusFormat& format) override;
  /// Counts the block's frames and ticks when the count reaches
  /// interval + startDelay (then takes one interval off). True.
  bool consume(AudioBus& bus) override;

 private:
  std::atomic<std::uint32_t> interval{1000};
  std::atomic<std::uint32_t> startDelay{0};
  std::atomic<bool> fireOnStart{false};
  /// Processing thread only.
  std::uint64_t elapsedFrames = 0;
  OZAny eventData;
};

}  // namespace orvane

#pragma once
// "SynchronizedAudioPlayer": plays a sound held in memory at the position a
// playhead names, so the sound stays in step with a timeline.
//
//   timeline ──► SynchronizedAudioPlayer ──► ...
//   node.callAction("load", OZAnyMap{{"audioFilePath", "/data/loop.wav"}, {"codec", "wav"}});
//   node.setValue("offset", 1.0);        // the sound starts when the playhead reaches 1 s
//   node.setValue("repeat", true);
//
// The input carries the playhead: channel 0 holds, per frame, the frame
// position at the graph's rate as a float (as a timeline node writes it; 0
// while the timeline is stopped). For output frame i the node reads
// p = trunc(playhead[i]) and writes, on every output channel, the sound's
// sample at frame p - offset (see AudioMemorySource for start and end
// offsets and repeat). A mono sound fills every channel; a stereo sound
// leaves channels beyond its two silent. A negative playhead, a frame before
// the sound, no loaded sound, or a block the control side holds (a load
// swapping the sound in) give silence: every output sample is written.
//
// Values: "offset", "startOffset", "endOffset" (seconds) and "repeat" are
// set with setValue; "duration" reads the length between the offsets in ms
// (0 without a sound, or when the offsets overlap). The action "load" takes
// "audioFilePath" (used as given) and "codec" ("wav", "mp3" or "ogg", case
// sensitive), both required. Start and end offsets and repeat belong to the
// loaded sound, so a new load starts with them cleared.
//
// Rates: "load" decodes the file and converts it to the graph's rate (the
// last negotiated one, 48000 Hz before any) on the control thread, then
// hands it to the audio thread. Negotiation only stores the rate; should it
// change after a load, the sound is read by linear interpolation between its
// frames until the next load converts it again.
//
// Hand-over: "load" swaps the sound in under a HandOverGate (the one the
// audio player uses) and frees the old sound after leaving it, so a block
// never reads a sound being freed and never waits. The offsets and repeat
// are single atomics.
//
// Threads: construction, load, the setters and the object-model calls on
// the control thread; setBusFormat and process on the processing thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "AudioGraphNodes/SynchronizedAudioPlayer/AudioMemorySource.h"
#include "AudioPlayer/HandOverGate.h"
#include "Codecs/Codec.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class SynchronizedAudioPlayerNode : public SingleBusAudioProcessorNode {
 public:
  /// Nothing loaded, 48000 Hz. The configuration is not read; nothing is
  /// registered.
  SynchronizedAudioPlayerNode();
  explicit SynchronizedAudioPlayerNode(const OZAnyMap& config);
  ~SynchronizedAudioPlayerNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  using SingleBusAudioProcessorNode::process;
  using SingleBusAudioProcessorNode::setBusFormats;
  /// AudioBusFormat::matchBusFormats; a set format's rate is stored.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// See above; true.
  bool process(AudioBus& input, AudioBus& output) override;

  /// Control thread. Decodes, converts and swaps in the sound; the errors of
  /// AudioMemorySource's constructor propagate, and std::runtime_error
  /// "Could not load audio" when the sound cannot be converted to the
  /// graph's rate. A path holding a NUL character throws
  /// std::invalid_argument with the text of FileSystem/HostPath.h before
  /// anything is opened. On any error the previous sound stays.
  void load(const std::string& path, Codec codec);

  /// offset := trunc(rate x seconds) frames, clamped.
  void setOffset(double seconds);
  /// Passed to the loaded sound; nothing without one.
  void setStartOffset(double seconds);
  void setEndOffset(double seconds);
  void setRepeat(bool enabled);
  /// The region's length in ms at the sound's rate; 0 without a sound or for
  /// a region of length 0 or less.
  double durationMs() const;
  std::uint32_t getSampleRate() const { return sampleRate.load(); }

  /// "duration"; other keys as the base.
  Result<OZAny> getValue(const std::string& key) override;
  /// "offset", "startOffset", "endOffset", "repeat"; other keys as the base.
  Result<void> setValue(const std::string& key, const OZAny& value) override;
  /// "load" {"audioFilePath", "codec"}: true; a missing parameter or an
  /// unknown codec text throws the map's or the codec parser's error, a
  /// failed load its own. Other names as the base.
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override;

 private:
  // Processing side: output frame `index` from the sound's frame `frame`
  // (graph frames; silence below 0).
  void writeFrame(const AudioMemorySource& sound, double ratio, std::int64_t frame, AudioBuffer<float>& output,
                  std::uint32_t index) const;

  std::atomic<std::uint32_t> sampleRate{48000};
  std::unique_ptr<AudioMemorySource> source;  // replaced under the gate by the control side
  std::atomic<std::int64_t> offset{0};
  HandOverGate gate;
};

}  // namespace orvane

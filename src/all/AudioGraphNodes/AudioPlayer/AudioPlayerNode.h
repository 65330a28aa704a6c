#pragma once
// Node type "AudioPlayer": a source node with one mono or stereo output that
// plays an audio file through its own AudioPlayer.
//
//   AudioPlayerNode node(OZAnyMap{{"audioFilePath", "@user/loop.wav"}, {"isLoopingEnabled", true}});
//   node.callAction("load", OZAnyMap{{"audioFilePath", "file:///data/b.mp3"}});
//
// Paths given to `load` go through the SDK's "resolveFilePath" action first
// (so asset aliases work), then lose a leading "file://". A path holding a
// NUL character is refused before anything else (FileSystem/HostPath.h): the
// operations log it and answer false, the actions answer its error, and the
// sound already loaded stays. The node's channel count follows the
// negotiated output format; while it is 0 the next load takes the sound's
// own count.
//
// Actions "load", "play", "stop", "pause"; properties "isPlaying" (read-only)
// and "isLoopingEnabled"; values "position" and "duration" in seconds.
//
// Output formats of more than 2 channels are refused in negotiation, and
// blocks longer than the 48000-frame scratch are filled in pieces.
//
// Threads: construction, actions, values and the operations on the control
// thread; setBusFormat and produce on the processing thread. The two sides
// meet only in the player, whose hand-over rules apply (see AudioPlayer.h),
// and in the atomic channel count.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioData.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "AudioPlayer/AudioPlayer.h"
#include "Codecs/Codec.h"

namespace orvane {

class AudioPlayerNode : public SingleBusAudioSourceNode {
 public:
  /// Stereo, no source; registers nothing (the offline renderer's form).
  AudioPlayerNode();
  /// "audioFilePath" (text): load(path) then play(), whatever the load gave;
  /// an extension that names no codec makes construction fail. Then
  /// "isLoopingEnabled" (bool). Registers both configuration entries, the
  /// two properties and the four actions.
  explicit AudioPlayerNode(const OZAnyMap& config);
  ~AudioPlayerNode() override;

  static NodeTypeInfo getNodeTypeInfo();

  /// An unset format is accepted. A channel count other than the node's is
  /// adopted with a warning; more than 2 channels is refused (false).
  bool setBusFormat(AudioBusFormat& output) override;
  /// Fills the bus from the player at the bus's rate. Other channel counts
  /// than the node's (or a node with 0 channels) give silence.
  bool produce(AudioBus& output) override;
  using SingleBusAudioSourceNode::produce;
  using SingleBusAudioSourceNode::setBusFormats;

  // Operations forwarded to the player.
  void play();
  void pause();
  void stop();
  bool isPlaying() const;
  bool isLoopingEnabled() const;
  void setLoopingEnabled(bool enabled);
  double getPosition() const;
  void setPosition(double seconds);
  double getDuration() const;
  double getStartPosition() const;
  void setStartPosition(double seconds);
  double getEndPosition() const;
  void setEndPosition(double seconds);
  std::uint32_t getSourceSampleRate() const;
  std::uint32_t getSourceNumberOfChannels() const;
  /// AudioPlayer::getNumberOfFramesRead.
  std::uint64_t getNumberOfFramesRead() const;
  /// Borrowed: the caller keeps the source alive while the node may play it.
  void setSource(AudioPlayerSource& source);

  unsigned getNumberOfChannels() const { return numberOfChannels.load(); }
  /// 0, 1 or 2 (0: the next load takes the sound's count); other counts are
  /// ignored with a warning.
  void setNumberOfChannels(unsigned channels);

  /// Logs, resolves the path through "resolveFilePath" (unchanged when that
  /// fails), strips a leading "file://", loads it into memory.
  bool load(const std::string& path, Codec codec);
  /// The codec from the path's extension (any case); an extension naming no
  /// codec throws std::invalid_argument "Invalid codec string: <ext>".
  bool load(const std::string& path);
  bool load(const std::vector<std::uint8_t>& bytes, Codec codec);
  bool load(const AudioBuffer<float>& buffer, bool copy);
  /// As load(path, codec), with the player's `open`: the file is decoded a
  /// piece at a time on the thread that runs the blocks, which must be the
  /// control thread (the offline renderer's inputs).
  bool open(const std::string& path, Codec codec);
  /// `failure`, followed by ": " and why when the player's last load failed
  /// for the sound's format ("...: it has 6 channels; the player takes 1 or
  /// 2"; AudioPlayer::getLoadRefusal), so a caller's answer says why.
  std::string withLoadRefusal(const std::string& failure) const;
  /// Streams a WAV file (not resolved).
  bool stream(const std::string& path, Codec codec);
  /// Strips "file://"; the codec from the extension of the path as given.
  bool stream(const std::string& path);

  Result<OZAny> getValue(const std::string& key) override;
  Result<void> setValue(const std::string& key, const OZAny& value) override;

  // Action handlers. "audioFilePath" is required (the map's missing-key
  // error), "codec" optional ("wav", "ogg", "mp3", "apple").
  Result<OZAny> handleLoad(const OZAnyMap& params);
  Result<OZAny> handleStream(const OZAnyMap& params);
  Result<OZAny> handlePlay(const OZAnyMap& params);
  Result<OZAny> handleStop(const OZAnyMap& params);
  Result<OZAny> handlePause(const OZAnyMap& params);

 private:
  bool takeChannelsFromSource(bool loaded);
  /// The path as given to load: resolved through "resolveFilePath" (kept when
  /// that fails), without a leading "file://".
  static std::string resolvePath(const std::string& path);

  std::unique_ptr<AudioPlayer> player;
  std::atomic<unsigned> numberOfChannels{2};
  buffer::AudioData<float> scratch;
  bool hasSchema = false;
};

}  // namespace orvane

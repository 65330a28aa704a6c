/*
 * Wraps an AudioPlayer as a graph source node: operations and actions on the control side go to
 * the player, and produce pulls its samples into the output bus one block at a time. Path-based
 * loads are checked, resolved and stripped of a file prefix before the player sees them, and a
 * successful one fills in the channel count if that is still 0. Negotiation may replace that
 * atomic count, and produce compares it with the buffer it is lent, giving silence when they
 * differ. Action handlers call the same public operations as direct callers and turn their results
 * into values or errors.
 */
#include "AudioGraphNodes/AudioPlayer/AudioPlayerNode.h"

#include <algorithm>

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "Conversion/SampleConversion.h"
#include "FileSystem/FileSystem.h"
#include "FileSystem/HostPath.h"
#include "Logging/Logger.h"
#include "SDK/Orvane.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kAudioFilePath = "audioFilePath";
const std::string kIsLoopingEnabled = "isLoopingEnabled";
const std::string kIsPlaying = "isPlaying";
const std::string kPosition = "position";
const std::string kDuration = "duration";
const std::string kCodec = "codec";
const std::string kFilePrefix = "file://";
const std::string kLoopingDescription = "Indicates whether looping is enabled for the audio playback.";
// Frames per channel in the stereo scratch, and so the longest piece produce asks of the player
// when it has to deinterleave.
constexpr std::uint32_t kScratchFrames = 48000;

std::string withoutFilePrefix(const std::string& path) {
  return path.rfind(kFilePrefix, 0) == 0 ? path.substr(kFilePrefix.size()) : path;
}

// The exception for an extension that names no codec passes straight through, so the load and
// stream overloads without a codec throw in that case rather than answer false.
Codec codecOfPath(const std::string& path) {
  return codecFromFileExtension(filesystem::FileSystem::getFileExtension(path));
}

}  // namespace

NodeTypeInfo AudioPlayerNode::getNodeTypeInfo() {
  auto action = [](const char* description) { return OZAnyMap{{ACTION_FIELD_DESCRIPTION, description}}; };
  OZAnyMap load = action("Loads an audio file");
  // Of the four actions only load takes a parameter, so its entry is extended here while the
  // others keep just a description.
  load.set(ACTION_FIELD_PARAMETERS,
           OZAnyMap{{kAudioFilePath, OZAnyMap{{ACTION_PARAMETER_FIELD_NAME, kAudioFilePath},
                                              {ACTION_PARAMETER_FIELD_DESCRIPTION, "The path of the audio file to load"},
                                              {ACTION_PARAMETER_FIELD_TYPE, ACTION_PARAMETER_TYPE_STRING},
                                              {ACTION_PARAMETER_FIELD_IS_OPTIONAL, false}}}});
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "AudioPlayer",
      .displayName = "Audio Player",
      .description = "AudioNode that plays the loaded audio file.",
      .categories = {NODE_CATEGORY_GENERATION, NODE_CATEGORY_MUSIC},
      .configuration =
          OZAnyMap{{kAudioFilePath, OZAnyMap{{CONFIGURATION_FIELD_NAME, kAudioFilePath},
                                             {CONFIGURATION_FIELD_DESCRIPTION, "The path of the audio file to load."},
                                             {CONFIGURATION_FIELD_TYPE, CONFIGURATION_TYPE_STRING}}},
                   {kIsLoopingEnabled, OZAnyMap{{CONFIGURATION_FIELD_NAME, kIsLoopingEnabled},
                                                {CONFIGURATION_FIELD_DESCRIPTION, kLoopingDescription},
                                                {CONFIGURATION_FIELD_TYPE, CONFIGURATION_TYPE_BOOLEAN}}}},
      .properties =
          OZAnyMap{{kIsPlaying, OZAnyMap{{PROPERTY_FIELD_DESCRIPTION, "Indicates whether the audio is currently playing."},
                                         {PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                                         {PROPERTY_FIELD_READ_ONLY, true}}},
                   {kIsLoopingEnabled, OZAnyMap{{PROPERTY_FIELD_DESCRIPTION, kLoopingDescription},
                                                {PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                                                {PROPERTY_FIELD_READ_ONLY, false}}}},
      .actions = OZAnyMap{{"load", load},
                          {"play", action("Starts the audio playback.")},
                          {"stop", action("Stops the audio playback.")},
                          {"pause", action("Pauses the audio playback.")}},
      .events = OZAnyMap(),
  };
}

// The scratch gets its two channels of kScratchFrames here, so produce has its working room before
// the first block and need not allocate it on the processing thread.
AudioPlayerNode::AudioPlayerNode() : player(std::make_unique<AudioPlayer>()), scratch(2, kScratchFrames) {}

// Delegating first means the player already exists when load and play are called below.
AudioPlayerNode::AudioPlayerNode(const OZAnyMap& config) : AudioPlayerNode() {
  // Tells handleLoad that a configuration entry exists to be updated. Nodes from the default
  // constructor register none and leave this false.
  hasSchema = true;
  const NodeTypeInfo info = getNodeTypeInfo();

  std::string path;
  if (config.hasKey(kAudioFilePath)) {
    path = OZAny::convert<std::string>(config[kAudioFilePath]);
    // The answer is not looked at: play follows a failed load too, and the path is registered as
    // the configuration value either way.
    load(path);
    play();
  }
  registerConfiguration(kAudioFilePath, info.getConfiguration(kAudioFilePath), OZAny(path));

  bool looping = false;
  if (config.hasKey(kIsLoopingEnabled)) {
    looping = OZAny::convert<bool>(config[kIsLoopingEnabled]);
    setLoopingEnabled(looping);
  }
  registerConfiguration(kIsLoopingEnabled, info.getConfiguration(kIsLoopingEnabled), OZAny(looping));

  // Without getter or setter, so reads and writes come to getValue and setValue below.
  registerProperty(kIsLoopingEnabled, info.getProperty(kIsLoopingEnabled));
  registerProperty(kIsPlaying, info.getProperty(kIsPlaying));

  // The handlers capture this, so they are valid only as long as the node is.
  registerAction("load", info.getAction("load"), [this](const OZAnyMap& params) { return handleLoad(params); });
  registerAction("play", info.getAction("play"), [this](const OZAnyMap& params) { return handlePlay(params); });
  registerAction("stop", info.getAction("stop"), [this](const OZAnyMap& params) { return handleStop(params); });
  registerAction("pause", info.getAction("pause"), [this](const OZAnyMap& params) { return handlePause(params); });
}

AudioPlayerNode::~AudioPlayerNode() = default;

// --- Graph side ----------------------------------------------------------------

bool AudioPlayerNode::setBusFormat(AudioBusFormat& output) {
  // An unset format or an equal count returns before any logging, so the warning below marks a
  // real change of count.
  if (!output.isSet() || output.numberOfChannels == numberOfChannels.load()) return true;
  // Checked before the count is adopted, so a refusal leaves the node as it was: a stereo node
  // offered 6 channels stays stereo, while one offered 1 channel becomes mono and accepts.
  if (output.numberOfChannels > 2)  // the reason printed on the stack: negotiation runs on the audio thread
    return refusal::refuseAt(LogLevel::warning,
                             "[AudioPlayerNode] The audio player plays at most 2 channels; refusing %u channels.",
                             static_cast<unsigned>(output.numberOfChannels));
  Logger::warning(
      "[AudioPlayerNode] The number of channels in the bus format does not match the node's number of channels. "
      "Setting the node's number of channels to " +
      std::to_string(output.numberOfChannels));
  setNumberOfChannels(output.numberOfChannels);
  return true;
}

bool AudioPlayerNode::produce(AudioBus& output) {
  AudioBuffer<float>* buffer = output.getBuffer();
  // Without a buffer there is nothing to fill, which counts as success.
  if (buffer == nullptr) return true;
  const AudioBusFormat format = output.getFormat();
  // The smaller count wins, so a format that names more frames than the buffer holds cannot send
  // the player past the buffer's end.
  const std::uint32_t frames = std::min(format.numberOfFrames, buffer->getNumberOfFrames());
  const std::uint32_t rate = format.sampleRate;
  // Read once, so the whole block works with one count even if the control thread stores another
  // meanwhile.
  const unsigned channels = numberOfChannels.load();
  // Past this test the count is 1 or 2 and equals the buffer's, which the layout choice and the
  // two-plane split below rely on.
  if (channels == 0 || channels > 2 || channels != buffer->getNumberOfChannels()) {
    // Not negotiated to this node's count: silence rather than whatever the
    // pooled buffer held before.
    output.clear();
    return true;
  }
  // With one channel, planar and interleaved layouts are the same, so mono and interleaved stereo
  // can be written straight into the bus without the scratch.
  if (channels == 1 || buffer->getIsInterleaved()) {
    player->process(buffer->getWritePointer(0), frames, channels, rate);
    return true;
  }
  // What remains is planar stereo. The player writes its samples interleaved, so they go to the
  // scratch first and are then split into the two planes.
  float* interleaved = scratch.getBuffer();
  // A block of 100000 frames takes three rounds, starting at frames 0, 48000 and 96000, with
  // counts of 48000, 48000 and 4000.
  for (std::uint32_t done = 0; done < frames; done += kScratchFrames) {
    const std::uint32_t count = std::min(kScratchFrames, frames - done);
    player->process(interleaved, count, 2, rate);
    // Both planes advance by the frames already written, so each piece continues where the last
    // one ended. The scratch is reused from its start.
    float* const planes[2] = {buffer->getWritePointer(0) + done, buffer->getWritePointer(1) + done};
    conversion::deinterleave(static_cast<const float*>(interleaved), planes, 2, count);
  }
  return true;
}

// --- Operations ------------------------------------------------------------------

void AudioPlayerNode::play() { player->play(); }
void AudioPlayerNode::pause() { player->pause(); }
void AudioPlayerNode::stop() { player->stop(); }
bool AudioPlayerNode::isPlaying() const { return player->isPlaying(); }
bool AudioPlayerNode::isLoopingEnabled() const { return player->isLoopingEnabled(); }
void AudioPlayerNode::setLoopingEnabled(bool enabled) { player->setLoopingEnabled(enabled); }
double AudioPlayerNode::getPosition() const { return player->getPosition(); }
void AudioPlayerNode::setPosition(double seconds) { player->setPosition(seconds); }
double AudioPlayerNode::getDuration() const { return player->getDuration(); }
double AudioPlayerNode::getStartPosition() const { return player->getStartPosition(); }
void AudioPlayerNode::setStartPosition(double seconds) { player->setStartPosition(seconds); }
double AudioPlayerNode::getEndPosition() const { return player->getEndPosition(); }
void AudioPlayerNode::setEndPosition(double seconds) { player->setEndPosition(seconds); }
std::uint32_t AudioPlayerNode::getSourceSampleRate() const { return player->getSourceSampleRate(); }
std::uint32_t AudioPlayerNode::getSourceNumberOfChannels() const { return player->getSourceNumberOfChannels(); }
std::uint64_t AudioPlayerNode::getNumberOfFramesRead() const { return player->getNumberOfFramesRead(); }
// This does not go through takeChannelsFromSource, so a channel count of 0 stays 0, and produce
// stays silent until negotiation, a load or setNumberOfChannels sets one.
void AudioPlayerNode::setSource(AudioPlayerSource& source) { player->setSource(source); }

// A count of 0 passes the check because it is the mark takeChannelsFromSource looks for. A count
// of 6 leaves the stored value unchanged.
void AudioPlayerNode::setNumberOfChannels(unsigned channels) {
  if (channels > 2) {
    Logger::warning("[AudioPlayerNode] Ignoring a channel count of " + std::to_string(channels) +
                    "; the audio player plays at most 2 channels.");
    return;
  }
  numberOfChannels.store(channels);
}

// Last step of every load, open and stream, handing their result through. Only a count of 0 is
// replaced: a mono sound then makes the node mono, but a node already at 2 channels stays at 2
// whatever the sound has.
bool AudioPlayerNode::takeChannelsFromSource(bool loaded) {
  if (loaded && numberOfChannels.load() == 0) numberOfChannels.store(player->getSourceNumberOfChannels());
  return loaded;
}

std::string AudioPlayerNode::resolvePath(const std::string& path) {
  // An empty path is only logged; it still goes through resolution and on to the player.
  if (path.empty()) Logger::warning("[AudioPlayerNode] The provided file path parameter is empty.");
  // Starting from the given path makes it the fallback when the action fails.
  std::string resolved = path;
  const Result<OZAny> resolution = Orvane::callAction("orvane", "resolveFilePath", OZAnyMap{{"path", path}});
  if (resolution.isSuccess()) resolved = OZAny::convert<std::string>(resolution.value());
  // The prefix comes off after resolution, which covers both a resolved path that carries one and
  // an original path that was kept.
  return withoutFilePrefix(resolved);
}

bool AudioPlayerNode::load(const std::string& path, Codec codec) {
  // Tested before logging and resolving, so a refused path reaches neither, and the player keeps
  // its current sound.
  if (filesystem::refusesHostPath("[AudioPlayerNode] ", kAudioFilePath, path)) return false;
  Logger::debug("[AudioPlayerNode] load: " + path);
  return takeChannelsFromSource(player->load(resolvePath(path), codec));
}

bool AudioPlayerNode::open(const std::string& path, Codec codec) {
  if (filesystem::refusesHostPath("[AudioPlayerNode] ", kAudioFilePath, path)) return false;
  Logger::debug("[AudioPlayerNode] open: " + path);
  return takeChannelsFromSource(player->open(resolvePath(path), codec));
}

bool AudioPlayerNode::load(const std::string& path) {
  if (filesystem::refusesHostPath("[AudioPlayerNode] ", kAudioFilePath, path)) return false;
  Logger::debug("[AudioPlayerNode] load: " + path);
  // The codec comes from the path as given, before resolution, so an alias must itself end in the
  // right extension. The host path test above runs first, so a refused path answers false instead
  // of reaching the extension lookup.
  return load(path, codecOfPath(path));
}

bool AudioPlayerNode::load(const std::vector<std::uint8_t>& bytes, Codec codec) {
  return takeChannelsFromSource(player->load(bytes, codec));
}

bool AudioPlayerNode::load(const AudioBuffer<float>& buffer, bool copy) {
  return takeChannelsFromSource(player->load(buffer, copy));
}

// The reason belongs to the player's most recent load, so call this right after the failure and
// before another load.
std::string AudioPlayerNode::withLoadRefusal(const std::string& failure) const {
  const std::string& refusal = player->getLoadRefusal();
  return refusal.empty() ? failure : failure + ": " + refusal;
}

// The path goes to the player exactly as passed; stripping the file prefix is done by the overload
// without a codec.
bool AudioPlayerNode::stream(const std::string& path, Codec codec) {
  if (filesystem::refusesHostPath("[AudioPlayerNode] ", kAudioFilePath, path)) return false;
  return takeChannelsFromSource(player->stream(path, codec));
}

bool AudioPlayerNode::stream(const std::string& path) {
  if (filesystem::refusesHostPath("[AudioPlayerNode] ", kAudioFilePath, path)) return false;
  return stream(withoutFilePrefix(path), codecOfPath(path));
}

// --- Values and actions -------------------------------------------------------------

Result<OZAny> AudioPlayerNode::getValue(const std::string& key) {
  // These four keys are read live from the player on each call, so no stored copy can fall behind
  // it.
  if (key == kIsLoopingEnabled) return makeSuccess<OZAny>(OZAny(isLoopingEnabled()));
  if (key == kIsPlaying) return makeSuccess<OZAny>(OZAny(isPlaying()));
  if (key == kPosition) return makeSuccess<OZAny>(OZAny(getPosition()));
  if (key == kDuration) return makeSuccess<OZAny>(OZAny(getDuration()));
  return Node::getValue(key);
}

Result<void> AudioPlayerNode::setValue(const std::string& key, const OZAny& value) {
  if (key == kIsLoopingEnabled) {
    setLoopingEnabled(OZAny::convert<bool>(value));
    getChanges().note();  // as Node::setValue notes the keys it sets
    return {};
  }
  // Setting the position bypasses Node::setValue just as looping does, so the change has to be
  // noted here too.
  if (key == kPosition) {
    setPosition(OZAny::convert<double>(value));
    getChanges().note();
    return {};
  }
  // The isPlaying and duration keys have no branch above, so the base class decides what a write
  // to them does.
  return Node::setValue(key, value);
}

Result<OZAny> AudioPlayerNode::handleLoad(const OZAnyMap& params) {
  const std::string path = params.get<std::string>(kAudioFilePath);
  // load makes the same test but can only answer false. Testing here first lets the caller receive
  // the specific error.
  if (const Result<void> checked = filesystem::checkHostPath(kAudioFilePath, path); checked.isError()) {
    return checked.toAny();
  }
  // A codec named by the caller replaces the extension lookup, so a file whose extension names no
  // codec can still be loaded.
  const bool loaded =
      params.hasKey(kCodec) ? load(path, codecFromString(params.get<std::string>(kCodec))) : load(path);
  if (!loaded) return makeError<OZAny>(withLoadRefusal("Could not load audio file: " + path));
  // Reached only after success, so a failed load keeps the previous configured path. The stored
  // text is the path as given, not its resolved form.
  if (hasSchema) setConfigurationValue(kAudioFilePath, OZAny(path));
  return makeSuccess<OZAny>(OZAny(true));
}

// Follows handleLoad except at the end: a streamed path is not written to the configuration value.
Result<OZAny> AudioPlayerNode::handleStream(const OZAnyMap& params) {
  const std::string path = params.get<std::string>(kAudioFilePath);
  if (const Result<void> checked = filesystem::checkHostPath(kAudioFilePath, path); checked.isError()) {
    return checked.toAny();
  }
  const bool streamed =
      params.hasKey(kCodec) ? stream(path, codecFromString(params.get<std::string>(kCodec))) : stream(path);
  if (!streamed) return makeError<OZAny>(withLoadRefusal("Could not load audio file: " + path));
  return makeSuccess<OZAny>(OZAny(true));
}

// The operation returns nothing to report, so this handler and the two below answer true each time
// they return.
Result<OZAny> AudioPlayerNode::handlePlay(const OZAnyMap&) {
  play();
  return makeSuccess<OZAny>(OZAny(true));
}

Result<OZAny> AudioPlayerNode::handleStop(const OZAnyMap&) {
  stop();
  return makeSuccess<OZAny>(OZAny(true));
}

Result<OZAny> AudioPlayerNode::handlePause(const OZAnyMap&) {
  pause();
  return makeSuccess<OZAny>(OZAny(true));
}

}  // namespace orvane

/*
 * Turns the state of a transport into blocks of frame numbers. The control methods leave a
 * command, a position, a loop range and flags in atomics, and produce picks these up before it
 * writes a block. produce alone writes position, which getPosition and setQuantizedLoop read back.
 * setBusFormats has to run before seconds or bars are given, because both are turned into frames
 * at the moment of the call.
 */
#include "AudioGraphNodes/Timeline/TimelineNode.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/Timeline/FrameMath.h"
#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kNumberOfOutputs = "numberOfOutputs";

// Called for the base constructor's argument, before any member of the node exists, so it must not
// depend on one. A request for 65 logs the warning and gives 64.
unsigned cappedNumberOfOutputs(const OZAnyMap& config) {
  const unsigned requested = OZAnyMap::get<unsigned int>(config, kNumberOfOutputs, 4u);
  if (requested <= TimelineNode::maxNumberOfOutputs) return requested;
  Logger::warning("[TimelineNode] numberOfOutputs " + std::to_string(requested) + " is capped at " +
                  std::to_string(TimelineNode::maxNumberOfOutputs) + ".");
  return TimelineNode::maxNumberOfOutputs;
}

// Each half goes through an unsigned 32-bit type first, because widening a negative end directly
// would fill the high half with ones and destroy the start. Start 1 and end -1 pack as
// 0x00000001FFFFFFFF.
std::uint64_t packRange(std::int32_t start, std::int32_t end) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(start)) << 32) | static_cast<std::uint32_t>(end);
}

}  // namespace

NodeTypeInfo TimelineNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Timeline",
      .displayName = "Timeline",
      .description = "A timeline node that can be started, paused, stopped, and looped.",
      .categories = {NODE_CATEGORY_UTILITY, NODE_CATEGORY_MUSIC},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

TimelineNode::TimelineNode(const OZAnyMap& config) : AudioSourceNode(cappedNumberOfOutputs(config)) {}

TimelineNode::~TimelineNode() = default;

// ---- Control side ----

void TimelineNode::start() { pendingCommand.store(startCommand); }

void TimelineNode::pause() { pendingCommand.store(pauseCommand); }

void TimelineNode::stop() {
  pendingPosition.store(0);
  pendingCommand.store(stopCommand);
}

void TimelineNode::setPosition(float seconds) {
  // The position is stored before the command that makes a block read it.
  pendingPosition.store(secondsToFrame(seconds, static_cast<std::int32_t>(sampleRate.load())));
  pendingCommand.store(positionCommand);
}

void TimelineNode::storeLoopRange(std::int32_t startFrame, std::int32_t endFrame) {
  pendingLoopRange.store(packRange(startFrame, endFrame));
}

void TimelineNode::setLoop(float startSeconds, float endSeconds) {
  const auto rate = static_cast<std::int32_t>(sampleRate.load());
  storeLoopRange(secondsToFrame(startSeconds, rate), secondsToFrame(endSeconds, rate));
}

void TimelineNode::setQuantizedLoop(float quantization, float length) {
  // At 48000 Hz and 120 bpm a bar is 96000 frames. Quantization 0.25 and length 0.5 give a quantum
  // of 24000 and a span of 48000; from position 100000, n is trunc(52000 / 24000) + 1 = 3, and the
  // loop runs from 72000 to 120000, around the position.
  const double bar = timeline::framesPerBar(sampleRate.load(), bpm.load());
  const double quantum = bar * quantization;
  const double span = static_cast<double>(length) * bar;
  // n is the index of the first boundary after (position - span). Without a
  // usable tempo the products are infinite or NaN and the frames saturate
  // (or read 0), never undefined.
  const double n = std::trunc((static_cast<double>(position.load()) - span) / quantum) + 1.0;
  storeLoopRange(timeline::toFrame(n * quantum), timeline::toFrame(span + n * quantum));
  pendingLoopEnabled.store(true);
}

void TimelineNode::setLoopEnabled(bool enabled) { pendingLoopEnabled.store(enabled); }

void TimelineNode::setReverse(bool enabled) { pendingReverse.store(enabled); }

void TimelineNode::setBpm(float newBpm) { bpm.store(timeline::toFrame(newBpm)); }

std::int32_t TimelineNode::secondsToFrame(float seconds, std::int32_t rate) {
  return timeline::toFrame(static_cast<float>(rate) * seconds);
}

float TimelineNode::frameToSeconds(std::int32_t frame, std::int32_t rate) {
  // Before the first negotiation the rate is 0, and 0 / 0 would give NaN.
  if (rate == 0) return 0.0f;
  return static_cast<float>(frame) / static_cast<float>(rate);
}

float TimelineNode::getPosition() const {
  return frameToSeconds(position.load(), static_cast<std::int32_t>(sampleRate.load()));
}

Result<OZAny> TimelineNode::getValue(const std::string& key) {
  if (key == "position") return makeSuccess<OZAny>(OZAny(getPosition()));
  return Node::getValue(key);
}

Result<void> TimelineNode::setValue(const std::string& key, const OZAny& value) {
  if (key == "bpm") {
    // Only setQuantizedLoop calculates with the tempo, so a loop already stored keeps its frames
    // when bpm changes.
    bpm.store(OZAny::convert<int>(value));
    getChanges().note();  // as Node::setValue notes the keys it sets
    return {};
  }
  return Node::setValue(key, value);
}

Result<OZAny> TimelineNode::callAction(const std::string& name, const OZAnyMap& params) {
  const auto floatParameter = [&params](const char* key) { return OZAny::convert<float>(params.at(key)); };
  const auto boolParameter = [&params](const char* key) { return OZAny::convert<bool>(params.at(key)); };
  if (name == "start") {
    start();
  } else if (name == "pause") {
    pause();
  } else if (name == "stop") {
    stop();
  } else if (name == "setPosition") {
    setPosition(floatParameter("position"));
  } else if (name == "loop") {
    // The parameters of either form are read before its setter runs, so a missing one throws with
    // the stored range and flag unchanged. Disabling needs no range and leaves the stored one for
    // later.
    const bool enabled = boolParameter("enabled");
    if (enabled) {
      if (params.hasKey("quantization"))
        setQuantizedLoop(floatParameter("quantization"), floatParameter("length"));
      else
        setLoop(floatParameter("start"), floatParameter("end"));
    }
    setLoopEnabled(enabled);
  } else if (name == "reverse") {
    setReverse(boolParameter("enabled"));
  } else {
    return Node::callAction(name, params);
  }
  return makeSuccess<OZAny>(OZAny(true));
}

// ---- Processing thread ----

bool TimelineNode::setBusFormats(AudioBusFormatList& outputFormats) {
  const unsigned buses = outputFormats.getNumberOfBuses();
  if (buses == 0) return true;
  // The graph negotiates every bus, connected or not, and needs each entry
  // set: buses nothing has decided yet take the format of the first one that
  // is set (bus 0 when it is), which also gives the sample rate.
  unsigned first = 0;
  while (first < buses && !outputFormats.getBusFormat(first).isSet()) ++first;
  if (first == buses) return false;
  const AudioBusFormat decided = outputFormats.getBusFormat(first);
  // Formats already set are checked before any entry is filled in, so a refusal here leaves the
  // list as it came. The decided format is among those checked, which makes the copies stereo too.
  for (unsigned i = 0; i < buses; ++i) {
    const AudioBusFormat& format = outputFormats.getBusFormat(i);
    if (format.isSet() && format.numberOfChannels != 2)
      return refusal::refuse("TimelineNode", "Each output carries 2 channels, not %u on output %u",
                             static_cast<unsigned>(format.numberOfChannels), i);
  }
  for (unsigned i = 0; i < buses; ++i)
    if (!outputFormats.getBusFormat(i).isSet()) outputFormats.getBusFormat(i) = decided;
  sampleRate.store(decided.sampleRate);
  negotiatedFrames = decided.numberOfFrames;
  return true;
}

// Swapping in none consumes the command, so each one acts once; the flags and the range are only
// read and stay in force.
bool TimelineNode::produce(AudioBusList& outputs) {
  // 1. Take over what the control side wrote since the last block.
  const std::int32_t command = pendingCommand.exchange(none);
  const std::uint64_t range = pendingLoopRange.load();
  loopStart = static_cast<std::int32_t>(static_cast<std::uint32_t>(range >> 32));
  loopEnd = static_cast<std::int32_t>(static_cast<std::uint32_t>(range));
  loopEnabled = pendingLoopEnabled.load();
  reverse = pendingReverse.load();

  // 2. Apply the command.
  std::int32_t pos = position.load();
  switch (command) {
    case startCommand:
      isPlaying = true;
      break;
    case pauseCommand:
      isPlaying = false;
      break;
    case stopCommand:
      isPlaying = false;
      pos = 0;
      break;
    case positionCommand:
      // Stored before the command was given and loaded after it was taken, so this is never older
      // than the command.
      pos = pendingPosition.load();
      break;
    default:
      break;
  }

  // 3. and 4. The playhead into channel 0 of every connected bus (all buses
  // carry the same samples), the other channels silent.
  const unsigned buses = outputs.getNumberOfBuses();
  // The first connected bus sets how far the playhead moves; with none connected, the negotiated
  // length keeps it moving.
  std::uint32_t frames = negotiatedFrames;
  for (unsigned b = 0; b < buses; ++b) {
    if (const AudioBuffer<float>* buffer = outputs.getBus(b).getBuffer()) {
      frames = buffer->getNumberOfFrames();
      break;
    }
  }
  // Signed 64-bit, because a 32-bit step of -1 times the unsigned f would give 4294967295 for f =
  // 1. In reverse from 1000 the samples read 1000, 999, 998.
  const std::int64_t step = reverse ? -1 : 1;
  for (unsigned b = 0; b < buses; ++b) {
    AudioBuffer<float>* buffer = outputs.getBus(b).getBuffer();
    if (buffer == nullptr) continue;
    const std::uint32_t busFrames = std::min(frames, buffer->getNumberOfFrames());
    const ChannelSamples<float> playhead = writeChannel(*buffer, 0);
    if (isPlaying) {
      for (std::uint32_t f = 0; f < busFrames; ++f)
        playhead[f] = static_cast<float>(timeline::addFrames(pos, step * f));
    } else {
      for (std::uint32_t f = 0; f < busFrames; ++f) playhead[f] = 0.0f;
    }
    for (std::uint32_t f = busFrames; f < buffer->getNumberOfFrames(); ++f) playhead[f] = 0.0f;
    for (std::uint32_t c = 1; c < buffer->getNumberOfChannels(); ++c) clearChannel(*buffer, c);
  }
  // Moved once, after all buses were written from the same pos. From 47900 with 512 frames and a
  // loop from 0 to 48000, the block carries numbers up to 48411, pos becomes 48412, and the wrap
  // then puts it at 0, without the 412 frames of overshoot.
  if (isPlaying) pos = timeline::addFrames(pos, step * frames);

  // 5. The loop wraps once per block, after the block is written.
  if (loopEnabled && pos >= loopEnd) pos = loopStart;
  // position has no other writer, since setPosition goes through pendingPosition; the load at the
  // top and this store therefore cannot overwrite a move made meanwhile.
  position.store(pos);
  return true;
}

}  // namespace orvane

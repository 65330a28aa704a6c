/*
 * Watches the frame numbers in channel 0 of its input and starts a count of its own when they
 * enter a new quantum while a request is queued. playQuantized only raises a flag; process finds
 * the boundary, lowers the flag and writes the count. lastPosition, cooldownActive and playCounter
 * carry the state between blocks, so a boundary that falls between two blocks is noticed too.
 */
#include "AudioGraphNodes/Timeline/TimelineQuantizedTriggerNode.h"

#include <cmath>
#include <limits>
#include <string>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/Timeline/FrameMath.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

NodeTypeInfo TimelineQuantizedTriggerNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "TimelineQuantizedTrigger",
      .displayName = "Timeline Quantized Trigger",
      .description = "A node that triggers playback of a connected SynchronizedAudioPlayerNode at quantized "
                     "intervals based on BPM and quantization settings.",
      .categories = {NODE_CATEGORY_MUSIC, NODE_CATEGORY_UTILITY},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

TimelineQuantizedTriggerNode::TimelineQuantizedTriggerNode() = default;

TimelineQuantizedTriggerNode::TimelineQuantizedTriggerNode(const OZAnyMap&) {}

TimelineQuantizedTriggerNode::~TimelineQuantizedTriggerNode() = default;

bool TimelineQuantizedTriggerNode::playQuantized() { return !playQueued.exchange(true); }

double TimelineQuantizedTriggerNode::getRemainingMsUntilTrigger() const {
  const std::uint32_t rate = sampleRate.load();
  const double quantum = timeline::framesPerBar(rate, bpm.load()) * quantization.load();
  // Also keeps a rate of 0 out of the division below, since it makes the quantum 0 or NaN.
  if (!timeline::isUsableQuantum(quantum)) return std::numeric_limits<double>::infinity();
  const double last = lastPosition.load();
  // At 48000 Hz, 120 bpm and quantization 0.25 the quantum is 24000: position 30000 is 6000 into
  // it, 18000 frames remain, and the result is 375 ms. Exactly on a boundary the full 500 ms is
  // given.
  const double intoQuantum = last - std::trunc(last / quantum) * quantum;
  return std::trunc(quantum - intoQuantum) / rate * 1000.0;
}

Result<void> TimelineQuantizedTriggerNode::setValue(const std::string& key, const OZAny& value) {
  if (key == "bpm") {
    setBpm(OZAny::convert<int>(value));
    getChanges().note();  // as Node::setValue notes the keys it sets
    return {};
  }
  if (key == "quantization") {
    setQuantization(OZAny::convert<double>(value));
    getChanges().note();
    return {};
  }
  return Node::setValue(key, value);
}

Result<OZAny> TimelineQuantizedTriggerNode::callAction(const std::string& name, const OZAnyMap& params) {
  if (name == "play") return makeSuccess<OZAny>(OZAny(playQuantized()));
  return Node::callAction(name, params);
}

bool TimelineQuantizedTriggerNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  const bool matched = refusal::matchInputAndOutput("TimelineQuantizedTriggerNode", inputFormat, outputFormat);
  if (inputFormat.isSet()) {
    sampleRate.store(inputFormat.sampleRate);
    numberOfChannels = inputFormat.numberOfChannels;
  }
  return matched;
}

bool TimelineQuantizedTriggerNode::process(AudioBus& input, AudioBus& output) {
  const AudioBuffer<float>* in = input.getBuffer();
  AudioBuffer<float>* out = output.getBuffer();
  std::uint32_t frames = 0;
  if (out != nullptr)
    frames = out->getNumberOfFrames();
  else if (in != nullptr)
    frames = in->getNumberOfFrames();

  // 1. The quantum of this block: the cooldown's while it runs.
  const bool cooldownAtStart = cooldownActive.load();
  const double bars = cooldownAtStart ? cooldown.load() : quantization.load();
  // Fixed for the whole block: a trigger or the end of a cooldown inside it changes the quantum
  // only from the next block on.
  const double quantum = timeline::framesPerBar(sampleRate.load(), bpm.load()) * bars;
  const bool canFire = timeline::isUsableQuantum(quantum);
  const double cooldownBars = cooldown.load();

  const std::uint32_t inputFrames = in != nullptr ? in->getNumberOfFrames() : 0;
  const ChannelSamples<const float> playhead = in != nullptr ? readChannel(*in, 0) : ChannelSamples<const float>{};
  // An unconnected input counts as silence (position 0), as do frames past
  // the end of a shorter input block.
  const auto inputPosition = [&](std::uint32_t f) {
    return f < inputFrames ? timeline::toFrame(playhead[f]) : 0;
  };

  std::int32_t last = lastPosition.load();
  bool active = cooldownAtStart;
  bool playing = isPlaying.load();
  for (std::uint32_t f = 0; f < frames; ++f) {
    // 2. The position of this frame: the node's own while cooling down.
    const bool activeForFrame = active;
    const std::int32_t p = activeForFrame ? playCounter : inputPosition(f);
    // With a quantum of 24000, going from 23999 to 24000 changes the truncated quotient from 0 to
    // 1 and counts as a crossing. A step backwards over 24000 counts too, while positions from
    // -23999 to 23999 all give 0.
    const std::int32_t previous = last;
    last = p;

    // 3. A boundary crossed between the previous frame and this one.
    if (canFire && std::trunc(previous / quantum) != std::trunc(p / quantum)) {
      if (playQueued.load()) {
        playing = true;
        isPlaying.store(true);
        playQueued.store(false);
        // Reset before step 4, so this same frame outputs 0 and the next one 1.
        playCounter = 0;
        if (cooldownBars != 0.0) {
          active = true;
          // From the next frame on, positions come from playCounter, so last moves to that scale.
          // Left at an input position of 24000, it would make the next position, 1, look like a
          // crossing and could end the cooldown at once.
          last = 0;
        }
      } else if (activeForFrame) {
        active = false;
        // Back to the input's scale, for the same reason; playing is untouched, so the output
        // count goes on.
        last = inputPosition(f);
      }
    }

    // 4. The output playhead.
    if (out != nullptr) {
      if (playing) {
        writeChannel(*out, 0)[f] = static_cast<float>(playCounter);
        playCounter = timeline::addFrames(playCounter, 1);
      } else {
        writeChannel(*out, 0)[f] = 0.0f;
      }
    } else if (playing) {
      // Without an output buffer the count still advances, so it is in step when one is connected.
      playCounter = timeline::addFrames(playCounter, 1);
    }
  }
  lastPosition.store(last);
  cooldownActive.store(active);

  if (out != nullptr) {
    for (std::uint32_t f = frames; f < out->getNumberOfFrames(); ++f) writeChannel(*out, 0)[f] = 0.0f;
    for (std::uint32_t c = 1; c < out->getNumberOfChannels(); ++c) clearChannel(*out, c);
  }
  return true;
}

}  // namespace orvane

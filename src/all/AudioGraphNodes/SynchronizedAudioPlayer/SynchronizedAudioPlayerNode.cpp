/*
 * Turns each playhead value into a frame of the loaded sound and writes it to every output
 * channel. On the control side, load prepares a complete new sound and swaps it into `source`
 * under `gate`; process tries to enter the same gate and gives a silent block when refused. The
 * graph's rate, stored by setBusFormat, serves load for converting, setOffset for counting frames
 * and process for choosing between direct reading and interpolation. Start offset, end offset and
 * repeat live in the sound, so they must be set after load, while `offset` stays with the node
 * across loads.
 */
#include "AudioGraphNodes/SynchronizedAudioPlayer/SynchronizedAudioPlayerNode.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "FileSystem/HostPath.h"
#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

// Keys are compared exactly. The duration key is answered only in getValue and the load name only
// in callAction; the four between are handled only in setValue, so reading one of them goes to the
// base class.
const std::string kDuration = "duration";
const std::string kOffset = "offset";
const std::string kStartOffset = "startOffset";
const std::string kEndOffset = "endOffset";
const std::string kRepeat = "repeat";
const std::string kLoad = "load";

// The playhead's frame: trunc(value), clamped; NaN reads as before the sound.
std::int64_t playheadFrame(float value) {
  // Casting a NaN to an integer is undefined, so it leaves before the cast. Truncation goes toward
  // zero: -0.5 reads as frame 0, while -1.0 counts as before the sound.
  if (std::isnan(value)) return -1;
  const double bound = static_cast<double>(AudioMemorySource::maxFramePosition);
  return static_cast<std::int64_t>(std::clamp(std::trunc(static_cast<double>(value)), -bound, bound));
}

}  // namespace

SynchronizedAudioPlayerNode::SynchronizedAudioPlayerNode() = default;

SynchronizedAudioPlayerNode::SynchronizedAudioPlayerNode(const OZAnyMap&) {}

SynchronizedAudioPlayerNode::~SynchronizedAudioPlayerNode() = default;

NodeTypeInfo SynchronizedAudioPlayerNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "SynchronizedAudioPlayer",
      .displayName = "Synchronized Audio Player",
      .description = "An audio player node that can be synchronized with a Timeline node.",
      .categories = {NODE_CATEGORY_GENERATION, NODE_CATEGORY_MUSIC},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

// ---------------------------------------------------------------------------
// Processing side

bool SynchronizedAudioPlayerNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  if (!refusal::matchInputAndOutput("SynchronizedAudioPlayerNode", inputFormat, outputFormat)) return false;
  // Only an accepted and set format replaces the rate; otherwise the last one stays. Converting a
  // loaded sound here would allocate on the processing thread, so that is left to load.
  if (inputFormat.isSet()) sampleRate.store(inputFormat.sampleRate);
  return true;
}

bool SynchronizedAudioPlayerNode::process(AudioBus& input, AudioBus& output) {
  AudioBuffer<float>* out = output.getBuffer();
  if (out == nullptr) return true;
  const AudioBuffer<float>* playhead = input.getBuffer();
  // The playhead test comes first so that a block without input never enters the gate. Once
  // entered, each way out below must call leaveAudio.
  if (playhead == nullptr || !gate.tryEnterAudio()) {
    out->clear();
    return true;
  }
  // Read only inside the gate, since load may replace the pointer at any other time.
  const AudioMemorySource* sound = source.get();
  if (sound == nullptr) {
    gate.leaveAudio();
    out->clear();
    return true;
  }
  // 1 while the sound is at the graph's rate; otherwise the sound's frames
  // per graph frame, read by interpolation.
  const std::uint32_t rate = sampleRate.load();
  // A sound converted to 48000 Hz in a graph now at 96000 Hz gives 0.5. Equal rates give exactly
  // 1.0, which writeFrame tests for.
  const double ratio = rate == sound->getSampleRate() || rate == 0
                           ? 1.0
                           : static_cast<double>(sound->getSampleRate()) / static_cast<double>(rate);
  // Each frame is written whole after its playhead value is read, so a
  // caller that passes one buffer as input and output still gets it right.
  const ChannelSamples<const float> positions = readChannel(*playhead, 0);
  const std::uint32_t frames = commonFrames(*playhead, *out);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::int64_t p = playheadFrame(positions[i]);
    // The sign is tested before the offset is subtracted: with an offset of -100, a playhead of -5
    // would otherwise become frame 95 and sound. Both values lie within 2^40, so the difference
    // fits easily.
    writeFrame(*sound, ratio, p < 0 ? -1 : p - offset.load(std::memory_order_relaxed), *out, i);
  }
  for (std::uint32_t i = frames; i < out->getNumberOfFrames(); ++i) writeFrame(*sound, ratio, -1, *out, i);
  gate.leaveAudio();
  return true;
}

void SynchronizedAudioPlayerNode::writeFrame(const AudioMemorySource& sound, double ratio, std::int64_t frame,
                                             AudioBuffer<float>& output, std::uint32_t index) const {
  const std::uint32_t channels = output.getNumberOfChannels();
  if (frame < 0) {
    for (std::uint32_t c = 0; c < channels; ++c) writeChannel(output, c)[index] = 0.0f;
  } else if (ratio == 1.0) {
    for (std::uint32_t c = 0; c < channels; ++c) writeChannel(output, c)[index] = sound.getSample(c, frame);
  } else {
    // With a ratio of 0.5, graph frame 3 lands at 1.5: the result is halfway between sound frames
    // 1 and 2.
    const double position = static_cast<double>(frame) * ratio;
    const double first = std::floor(position);
    const auto before = static_cast<std::int64_t>(first);
    const auto weight = static_cast<float>(position - first);
    for (std::uint32_t c = 0; c < channels; ++c) {
      const float a = sound.getSample(c, before);
      // The next frame may lie past the sound, where getSample gives 0, so the last frame fades
      // toward silence. With repeat on it wraps to the region's start, which joins the loop's
      // ends.
      const float b = sound.getSample(c, before + 1);
      writeChannel(output, c)[index] = a + (b - a) * weight;
    }
  }
}

// ---------------------------------------------------------------------------
// Control side

void SynchronizedAudioPlayerNode::load(const std::string& path, Codec codec) {
  // The system would open the text before the NUL instead.
  if (const Result<void> checked = filesystem::checkHostPath("audioFilePath", path); checked.isError()) {
    throw std::invalid_argument(checked.error());
  }
  // Everything that can fail or take long works on `next`, before the gate is taken, so the audio
  // side is kept out only for a pointer swap.
  auto next = std::make_unique<AudioMemorySource>(path, codec);
  const std::uint32_t rate = sampleRate.load();
  if (!next->setSampleRate(rate)) {
    // A refused conversion leaves `next` unchanged, so its rate here is still the decoded file's.
    Logger::error("[SynchronizedAudioPlayerNode] Cannot convert " + std::to_string(next->getSampleRate()) +
                  " Hz to " + std::to_string(rate) + " Hz.");
    throw std::runtime_error("Could not load audio");
  }
  {
    HandOverGate::ControlSection section(gate);
    std::swap(source, next);
  }
  // `next` now holds the old sound, freed here, outside the gate.
}

void SynchronizedAudioPlayerNode::setOffset(double seconds) {
  // Counted in graph frames, the unit of the playhead: 1.5 s at 48000 Hz is stored as 72000.
  offset.store(AudioMemorySource::secondsToFrames(seconds, sampleRate.load()));
}

void SynchronizedAudioPlayerNode::setStartOffset(double seconds) {
  // No gate is needed: only the control thread replaces `source`, and the value is an atomic that
  // getSample loads for each sample, so a change can be heard within a block.
  if (source) source->setStartOffsetSec(seconds);
}

void SynchronizedAudioPlayerNode::setEndOffset(double seconds) {
  if (source) source->setEndOffsetSec(seconds);
}

void SynchronizedAudioPlayerNode::setRepeat(bool enabled) {
  if (source) source->setRepeat(enabled);
}

double SynchronizedAudioPlayerNode::durationMs() const {
  if (!source || source->getSampleRate() == 0) return 0.0;
  const std::int64_t frames = source->getNumberOfFrames();
  if (frames <= 0) return 0.0;
  // Divides by the sound's own rate, as its frames are counted in it, so a later negotiation does
  // not alter the result. At 48000 Hz, 96000 frames with a start offset of 0.5 s leave 72000, or
  // 1500 ms.
  return static_cast<double>(frames) / source->getSampleRate() * 1000.0;
}

Result<OZAny> SynchronizedAudioPlayerNode::getValue(const std::string& key) {
  if (key == kDuration) return makeSuccess<OZAny>(OZAny(durationMs()));
  return SingleBusAudioProcessorNode::getValue(key);
}

Result<void> SynchronizedAudioPlayerNode::setValue(const std::string& key, const OZAny& value) {
  if (key == kOffset) {
    setOffset(OZAny::convert<double>(value));
  } else if (key == kStartOffset) {
    setStartOffset(OZAny::convert<double>(value));
  } else if (key == kEndOffset) {
    setEndOffset(OZAny::convert<double>(value));
  } else if (key == kRepeat) {
    setRepeat(OZAny::convert<bool>(value));
  } else {
    return SingleBusAudioProcessorNode::setValue(key, value);
  }
  // Reached only by the four keys handled above; the base call has already returned for others.
  getChanges().note();  // as Node::setValue notes the keys it sets
  return {};
}

Result<OZAny> SynchronizedAudioPlayerNode::callAction(const std::string& name, const OZAnyMap& params) {
  if (name != kLoad) return SingleBusAudioProcessorNode::callAction(name, params);
  const std::string path = OZAny::convert<std::string>(params.at("audioFilePath"));
  // Parsed before load runs, so an unknown codec text is reported without opening the file.
  const Codec codec = codecFromString(OZAny::convert<std::string>(params.at("codec")));
  load(path, codec);
  // A failed load leaves by exception, so this result is only ever true.
  return makeSuccess<OZAny>(OZAny(true));
}

}  // namespace orvane

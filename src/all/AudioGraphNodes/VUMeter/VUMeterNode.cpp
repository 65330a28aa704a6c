/*
 * Turns each mono block into an RMS and a peak reading, stores them in a ring and publishes the
 * ring's means through atomics that other threads can read. Negotiation must come first, since the
 * ring length follows from the sample rate and block length; until then the ring holds one block
 * and the means are those of the latest block. Each reading is converted to dB first, and the
 * meter value is then looked up from the dB value.
 */
#include "AudioGraphNodes/VUMeter/VUMeterNode.h"

#include <cmath>
#include <limits>
#include <utility>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/Common/NodeProperties.h"
#include "AudioGraphNodes/VUMeter/MeterLUT.h"
#include "LevelMath.h"
#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kSmoothingDurationMs = "smoothingDurationMs";
const std::string kLevel = "level";
const std::string kLevelDBFS = "levelDBFS";
const std::string kPeak = "peak";
const std::string kPeakDBFS = "peakDBFS";

OZAnyMap readOnlyFloat(const std::string& description, bool inDecibels) {
  OZAnyMap entry{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_FLOAT},
                 {PROPERTY_FIELD_READ_ONLY, true},
                 {PROPERTY_FIELD_DESCRIPTION, description}};
  if (inDecibels) entry.set(PROPERTY_FIELD_UNIT, PROPERTY_UNIT_DB);
  return entry;
}

// Channel 0 of the measurements, for a block whose samples lie `stride`
// apart; the same sums as math::absMax and math::rms.
float stridedAbsMax(const float* samples, unsigned count, std::size_t stride) {
  float largest = 0.0f;
  for (unsigned i = 0; i < count; ++i) {
    const float magnitude = std::fabs(samples[i * stride]);
    // A NaN sample compares false and is passed over, so it cannot become the peak.
    largest = magnitude > largest ? magnitude : largest;
  }
  return largest;
}

float stridedRms(const float* samples, unsigned count, std::size_t stride) {
  // An empty block would otherwise divide zero by zero and put NaN into the means.
  if (count == 0) return 0.0f;
  float sum = 0.0f;
  for (unsigned i = 0; i < count; ++i) sum += samples[i * stride] * samples[i * stride];
  return std::sqrt(sum / static_cast<float>(count));
}

}  // namespace

NodeTypeInfo VUMeterNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "VUMeter",
      .displayName = "VU Meter",
      .description =
          "Analyzes the audio and returns the RMS power of the signal per buffer. It only accepts mono buffers.",
      .categories = {NODE_CATEGORY_ANALYSIS, NODE_CATEGORY_UTILITY},
      .configuration = {},
      .properties =
          OZAnyMap{
              {kPeakDBFS, readOnlyFloat("The last buffers peak value as dBFS.", true)},
              {kPeak, readOnlyFloat("The last buffers peak value as amplitude.", false)},
              {kLevelDBFS, readOnlyFloat("The last buffers RMS value as dBFS.", true)},
              {kLevel, readOnlyFloat("The last buffers RMS value as amplitude", false)},
              {kSmoothingDurationMs,
               OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_FLOAT},
                        {PROPERTY_FIELD_UNIT, PROPERTY_UNIT_MS},
                        {PROPERTY_FIELD_READ_ONLY, false},
                        {PROPERTY_FIELD_MIN_VALUE, 0.0f},
                        {PROPERTY_FIELD_MAX_VALUE, std::numeric_limits<float>::max()},
                        {PROPERTY_FIELD_DESCRIPTION, "Window duration on which to average the current levels."}}},
          },
      .actions = {},
      .events = {},
  };
}

VUMeterNode::VUMeterNode() : ring(std::make_unique<Levels[]>(maxRingLength)) {}

// Delegating first gives the ring and defaults, which the map then overrides. The duration is
// stored without setting up the ring, as no rate or block length is known yet.
VUMeterNode::VUMeterNode(const OZAnyMap& config) : VUMeterNode() {
  for (const auto& [key, value] : config) {
    if (key == kSmoothingDurationMs)
      smoothingDurationMs.store(OZAny::convert<float>(value));
    else
      Logger::error("[VUMeterNode] Unknown parameter: " + key);
  }

  const NodeTypeInfo info = getNodeTypeInfo();
  // The setter stores only: the ring belongs to the processing thread and
  // takes the new window at the next negotiation.
  registerValueProperty<float>(
      *this, kSmoothingDurationMs, info.getProperty(kSmoothingDurationMs),
      [this] { return getSmoothingDurationMs(); }, [this](float ms) { smoothingDurationMs.store(ms); });
  // The pairs are temporary, but each holds references to the member atomics. The capture binds to
  // the atomic itself, so the getter stays valid after the loop, for as long as the node lives. No
  // setter is passed for these four.
  for (const auto& [name, value] : {std::pair<const std::string&, const std::atomic<float>&>{kLevel, level},
                                    {kLevelDBFS, levelDBFS},
                                    {kPeak, peak},
                                    {kPeakDBFS, peakDBFS}})
    registerValueProperty<float>(*this, name, info.getProperty(name), [&value = value] { return value.load(); });
}

VUMeterNode::~VUMeterNode() = default;

void VUMeterNode::setSmoothingDurationMs(float milliseconds) {
  // Must be stored first, because setupAveraging reads the duration from the atomic.
  smoothingDurationMs.store(milliseconds);
  setupAveraging();
}

bool VUMeterNode::setBusFormat(AudioBusFormat& format) {
  // Tested before anything is stored, so a refused format leaves the previous rate, block length
  // and ring in place.
  if (!refusal::takesChannels("VUMeterNode", format, 1)) return false;
  sampleRate = format.sampleRate;
  framesPerBlock = format.numberOfFrames;
  setupAveraging();
  return true;
}

void VUMeterNode::setupAveraging() {
  if (sampleRate == 0 || framesPerBlock == 0) return;
  // Rounds to whole blocks: 100 ms at 48000 Hz with 512 frames is 4800 / 512 = 9.375, so 9 blocks,
  // while 5 ms gives 0.47, which rounds to 0 and is raised to 1. The limits are tested on the
  // float, since converting a float too large for the integer type is undefined; a huge duration
  // that overflows to infinity ends at maxRingLength.
  const float blocks = roundf(static_cast<float>(sampleRate) * smoothingDurationMs.load() / 1000.0f /
                              static_cast<float>(framesPerBlock));
  // Written so that NaN takes the shortest ring.
  if (!(blocks >= 1.0f))
    ringLength = 1;
  else if (blocks >= static_cast<float>(maxRingLength))
    ringLength = maxRingLength;
  else
    ringLength = static_cast<std::uint32_t>(blocks);
  ringIndex = 0;
  publish(Levels{0.0f, -160.0f, 0.0f, -160.0f});
  // Clearing the part in use is enough: entries past ringLength are not read until a later setup
  // lengthens the ring, and that setup clears them first.
  for (std::uint32_t i = 0; i < ringLength; ++i) ring[i] = Levels{};
}

float VUMeterNode::meterValue(float dB) {
  // Written so that NaN fails the first test: it compares false with
  // everything and would otherwise reach the table as an index.
  if (!(dB > -60.0f)) return 0.0f;
  if (dB >= 0.0f) return 1.0f;
  // The tests above leave values between -60 and 0, so the index runs from 0 to 295 and stays
  // inside the table. For example -12.7 is cut to -12 and reads entry 60, and -0.5 reads entry 0,
  // which is 1.
  return meterLUT[static_cast<unsigned>(-5 * static_cast<int>(std::trunc(dB)))];
}

VUMeterNode::Levels VUMeterNode::getLevelsForBuffer(const float* samples, unsigned count, std::size_t stride) {
  // Contiguous samples go to the math routines; the strided versions serve blocks where the
  // channel's samples are not adjacent.
  const float blockPeak = stride == 1 ? math::absMax(samples, count) : stridedAbsMax(samples, count, stride);
  const float blockRms = stride == 1 ? math::rms<float>(samples, count) : stridedRms(samples, count, stride);
  Levels levels;
  levels.peakDBFS = math::powerRatioToDBFS(blockPeak);
  levels.levelDBFS = math::powerRatioToDBFS(blockRms);
  levels.level = meterValue(levels.levelDBFS);
  levels.peak = meterValue(levels.peakDBFS);
  return levels;
}

bool VUMeterNode::consume(AudioBus& bus) {
  // Silence has to be spelled out, because a default Levels holds 0 dB, which is full scale. This
  // value stands when the input has no buffer.
  Levels block{0.0f, -160.0f, 0.0f, -160.0f};
  if (const AudioBuffer<float>* buffer = bus.getBuffer()) {
    const ChannelSamples<const float> channel = readChannel(*buffer, 0);
    block = getLevelsForBuffer(channel.data, buffer->getNumberOfFrames(), channel.stride);
  }
  // Overwrites the oldest entry, so the ring holds the last ringLength blocks once it has filled.
  ring[ringIndex] = block;
  Levels sums;
  const float length = static_cast<float>(ringLength);
  for (std::uint32_t i = 0; i < ringLength; ++i) {
    // Starts at the newest entry and wraps round. After a setup with 9 entries, a first block at
    // -18 dB gives a mean of -2 dB, and the ninth such block brings it to -18 dB.
    const Levels& entry = ring[(ringIndex + i) % ringLength];
    sums.level += entry.level / length;
    sums.levelDBFS += entry.levelDBFS / length;
    sums.peak += entry.peak / length;
    sums.peakDBFS += entry.peakDBFS / length;
  }
  // Moves on only after the sum, to the entry that is now the oldest.
  ringIndex = (ringIndex + 1) % ringLength;
  publish(sums);
  return true;
}

// Four separate stores: a reader on another thread may see a level from this block beside a peak
// from the one before.
void VUMeterNode::publish(const Levels& levels) {
  level.store(levels.level);
  levelDBFS.store(levels.levelDBFS);
  peak.store(levels.peak);
  peakDBFS.store(levels.peakDBFS);
}

}  // namespace orvane

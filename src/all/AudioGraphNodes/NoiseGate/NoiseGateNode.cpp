/*
 * Runs a two-channel gate over each block and reports when it opens or closes. Settings enter
 * through the constructor's configuration or the registered properties, and both routes use the
 * same setters, which forward to the gate. On the processing side, setBusFormat gives the gate its
 * sample rate, then process copies the input to the output and has gateBlock rework that copy
 * through the interleaved scratch. The gate carries its state from slice to slice and block to
 * block, so audio must reach it in stream order.
 */
#include "AudioGraphNodes/NoiseGate/NoiseGateNode.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/Common/NodeProperties.h"
#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kOpenThresholdDB = "openThresholdDB";
const std::string kCloseThresholdDB = "closeThresholdDB";
const std::string kAttackTimeSeconds = "attackTimeSeconds";
const std::string kHoldTimeSeconds = "holdTimeSeconds";
const std::string kReleaseTimeSeconds = "releaseTimeSeconds";
const std::string kEnabled = "enabled";
const std::string kIsOpen = "isOpen";

OZAnyMap floatProperty(const std::string& description, float min, float max, float defaultValue,
                       const std::string* unit = nullptr) {
  OZAnyMap entry{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_FLOAT},
                 {PROPERTY_FIELD_READ_ONLY, false},
                 {PROPERTY_FIELD_MIN_VALUE, min},
                 {PROPERTY_FIELD_MAX_VALUE, max},
                 {PROPERTY_FIELD_DEFAULT_VALUE, defaultValue},
                 {PROPERTY_FIELD_DESCRIPTION, description}};
  // The unit entry is added only when a unit is passed, so the three time settings carry none.
  if (unit != nullptr) entry.set(PROPERTY_FIELD_UNIT, *unit);
  return entry;
}

}  // namespace

NodeTypeInfo NoiseGateNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "NoiseGate",
      .displayName = "Noise Gate",
      .description = "Applies a noise gate transform to an input signal.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_EFFECTS},
      .configuration = {},
      .properties =
          OZAnyMap{
              {kOpenThresholdDB, floatProperty("The signal level in dB above which the gate opens.", -96.0f, 24.0f,
                                               -40.0f, &PROPERTY_UNIT_DB)},
              {kCloseThresholdDB, floatProperty("The signal level in dB below which the gate closes.", -96.0f, 24.0f,
                                                -49.0f, &PROPERTY_UNIT_DB)},
              {kAttackTimeSeconds,
               floatProperty("Ramp-up duration in seconds when the gate opens.", 0.0f, 0.5f, 0.005f)},
              {kHoldTimeSeconds,
               floatProperty("Duration in seconds the gate stays open after the signal drops before releasing.", 0.0f,
                             1.0f, 0.2f)},
              {kReleaseTimeSeconds,
               floatProperty("Ramp-down duration in seconds when the gate closes.", 0.0f, 1.0f, 0.15f)},
              {kEnabled, OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                                  {PROPERTY_FIELD_READ_ONLY, false},
                                  {PROPERTY_FIELD_DEFAULT_VALUE, true},
                                  {PROPERTY_FIELD_DESCRIPTION, "When false, audio passes through unmodified."}}},
              {kIsOpen, OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                                 {PROPERTY_FIELD_READ_ONLY, true},
                                 {PROPERTY_FIELD_DESCRIPTION, "True while the gate is opening or fully open."}}},
          },
      .actions = {},
      .events = {},
  };
}

NoiseGateNode::NoiseGateNode(const OZAnyMap& config) {
  // One table drives both configuration and registration, so a new float setting needs a row here
  // and an entry in getNodeTypeInfo under the same key. The key can be a reference because the
  // strings have static storage.
  struct FloatSetting {
    const std::string& key;
    std::function<float()> get;
    std::function<void(float)> set;
  };
  const FloatSetting settings[] = {
      {kOpenThresholdDB, [this] { return getOpenThresholdDB(); }, [this](float v) { setOpenThresholdDB(v); }},
      {kCloseThresholdDB, [this] { return getCloseThresholdDB(); }, [this](float v) { setCloseThresholdDB(v); }},
      {kAttackTimeSeconds, [this] { return getAttackTimeSeconds(); }, [this](float v) { setAttackTimeSeconds(v); }},
      {kHoldTimeSeconds, [this] { return getHoldTimeSeconds(); }, [this](float v) { setHoldTimeSeconds(v); }},
      {kReleaseTimeSeconds, [this] { return getReleaseTimeSeconds(); },
       [this](float v) { setReleaseTimeSeconds(v); }},
  };
  for (const FloatSetting& setting : settings) {
    // A key missing from the configuration leaves the gate's own initial value in place; the
    // defaults in the type description are not applied here.
    if (config.hasKey(setting.key)) setting.set(OZAnyMap::get<float>(config, setting.key, setting.get()));
  }
  if (config.hasKey(kEnabled)) setEnabled(OZAnyMap::get<bool>(config, kEnabled, isEnabled()));

  const NodeTypeInfo info = getNodeTypeInfo();
  for (const FloatSetting& setting : settings)
    registerValueProperty<float>(*this, setting.key, info.getProperty(setting.key), setting.get, setting.set);
  registerValueProperty<bool>(
      *this, kEnabled, info.getProperty(kEnabled), [this] { return isEnabled(); },
      [this](bool enabled) { setEnabled(enabled); });
  // No setter is passed, matching the read-only entry in the type description.
  registerValueProperty<bool>(*this, kIsOpen, info.getProperty(kIsOpen), [this] { return isOpen(); });
}

NoiseGateNode::~NoiseGateNode() = default;

bool NoiseGateNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  if (!refusal::matchInputAndOutput("NoiseGateNode", inputFormat, outputFormat)) return false;
  if (!refusal::takesChannels("NoiseGateNode", inputFormat, 2)) return false;
  // Reached only after both checks pass, so a refused format leaves the gate at its previous rate.
  gate.setSampleRate(inputFormat.sampleRate);
  return true;
}

bool NoiseGateNode::process(AudioBus& input, AudioBus& output) {
  if (AudioBuffer<float>* target = output.getBuffer()) {
    // The copy comes first because gateBlock then uses the output as both source and target.
    // Channels it does not write, from the third on, keep these copied samples.
    copyBusSamples(input, output, ShapeMismatch::clear);
    gateBlock(*target, target);
  } else if (const AudioBuffer<float>* source = input.getBuffer()) {
    gateBlock(*source, nullptr);
  }

  const bool open = gate.isOpen();
  // The state is compared once per block, after gating, so a gate that opens and closes again
  // within one block logs nothing.
  if (open != wasOpen) {
    if (open)
      Logger::info("[NoiseGateNode] Gate opened.");
    else
      Logger::info("[NoiseGateNode] Gate closed.");
    wasOpen = open;
  }
  return true;
}

// `from` and `to` may be the same buffer: each slice is read completely into the scratch before
// any of it is written back.
void NoiseGateNode::gateBlock(const AudioBuffer<float>& from, AudioBuffer<float>* to) {
  const bool stereo = from.getNumberOfChannels() > 1;
  const ChannelSamples<const float> left = readChannel(from, 0);
  // A mono source supplies channel 0 for both sides, since the gate is always fed pairs.
  const ChannelSamples<const float> right = readChannel(from, stereo ? 1 : 0);
  ChannelSamples<float> outLeft{nullptr, 0}, outRight{nullptr, 0};
  if (to != nullptr) {
    outLeft = writeChannel(*to, 0);
    // With a mono target outRight stays null, and the right half of the gated result is dropped.
    if (to->getNumberOfChannels() > 1) outRight = writeChannel(*to, 1);
  }
  float* block = scratch.getBuffer();
  const std::uint32_t frames = from.getNumberOfFrames();
  for (std::uint32_t offset = 0; offset < frames; offset += scratchFrames) {
    // The last slice takes what remains: 100000 frames run as 48000, 48000 and 4000.
    const std::uint32_t length = std::min<std::uint32_t>(scratchFrames, frames - offset);
    for (std::uint32_t f = 0; f < length; ++f) {
      // Frame f occupies slots 2f and 2f + 1, so a full slice ends at index 95999, the last of the
      // scratch's 2 * 48000 floats.
      block[2 * f] = left[offset + f];
      block[2 * f + 1] = right[offset + f];
    }
    gate.process(block, block, length);
    // Without a target the loop continues rather than returns, so the gate still hears every later
    // slice.
    if (outLeft.data == nullptr) continue;
    for (std::uint32_t f = 0; f < length; ++f) outLeft[offset + f] = block[2 * f];
    if (outRight.data != nullptr)
      for (std::uint32_t f = 0; f < length; ++f) outRight[offset + f] = block[2 * f + 1];
  }
}

}  // namespace orvane

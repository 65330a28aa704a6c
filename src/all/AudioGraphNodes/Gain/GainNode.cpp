/*
 * Scales audio by a gain that may change while it plays. The control side writes the atomic gain
 * and the matching configuration value; each block loads the gain as the target of the ramp, which
 * moves from its present value towards it. A block therefore has two parts: a per-frame loop while
 * the ramp moves, and one multiplication per channel for the frames after it has arrived.
 * Negotiation gives the ramp its sample rate, so it should precede the first block.
 */
#include "AudioGraphNodes/Gain/GainNode.h"

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/Common/ChannelSamples.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kGain = "gain";
const std::string kGainDescription = "The gain of the audio signal. The range is [0, 1].";
constexpr unsigned kRampDurationMs = 100;

}  // namespace

NodeTypeInfo GainNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Gain",
      .displayName = "Gain",
      .description = "Changes the gain of the audio that flows through this node.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_UTILITY},
      .configuration = OZAnyMap{{kGain, OZAnyMap{{CONFIGURATION_FIELD_NAME, kGain},
                                                 {CONFIGURATION_FIELD_DESCRIPTION, kGainDescription},
                                                 {CONFIGURATION_FIELD_TYPE, CONFIGURATION_TYPE_FLOAT},
                                                 {CONFIGURATION_FIELD_MIN_VALUE, 0},
                                                 {CONFIGURATION_FIELD_MAX_VALUE, 1}}}},
      .properties = OZAnyMap{{kGain, OZAnyMap{{PROPERTY_FIELD_DESCRIPTION, kGainDescription},
                                              {PROPERTY_FIELD_TYPE, PROPERTY_TYPE_FLOAT},
                                              {PROPERTY_FIELD_READ_ONLY, false},
                                              {PROPERTY_FIELD_MIN_VALUE, 0},
                                              {PROPERTY_FIELD_MAX_VALUE, 1}}}},
      .actions = OZAnyMap(),
      .events = OZAnyMap(),
  };
}

GainNode::GainNode(const OZAnyMap& config) : ramp(std::make_unique<math::Ramp>()) {
  const float initialGain = config.hasKey(kGain) ? OZAny::convert<float>(config[kGain]) : 1.0f;
  gain.store(initialGain);
  // Value and target start equal, so the first block plays at the initial gain instead of fading
  // to it.
  ramp->setValue(initialGain);
  ramp->setTargetValue(initialGain);
  ramp->setRampDurationMs(kRampDurationMs);

  const NodeTypeInfo info = getNodeTypeInfo();
  registerConfiguration(kGain, info.getConfiguration(kGain), OZAny(initialGain));
  registerProperty(kGain, info.getProperty(kGain),
                   OZAny(OZAny::FallibleGetter([this] { return makeSuccess<OZAny>(OZAny(getGain())); })),
                   OZAny(OZAny::FallibleSetter([this](const OZAny& value) {
                     // Goes through setGain, so a property write also updates the configuration
                     // value.
                     setGain(OZAny::convert<float>(value));
                     return Result<void>();
                   })));
}

GainNode::GainNode() : GainNode(OZAnyMap()) {}

GainNode::~GainNode() = default;

void GainNode::setGain(float newGain) {
  gain.store(newGain);
  setConfigurationValue(kGain, OZAny(newGain));
}

float GainNode::getGain() const { return gain.load(); }

bool GainNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  // Done before the formats are matched, so even a refused negotiation ends a running fade.
  const float current = getGain();
  ramp->setValue(current);
  ramp->setTargetValue(current);
  if (!refusal::matchInputAndOutput("GainNode", inputFormat, outputFormat)) return false;
  // An unset format has rate 0, which gives the ramp nothing to work with; it keeps its earlier
  // rate. At 48000 Hz the fade lasts 4800 frames.
  if (inputFormat.sampleRate != 0) {
    ramp->setSampleRate(inputFormat.sampleRate);
    // Recomputed from the rate rather than rescaled from the last one, so the
    // fade stays exactly 100 ms whatever rates came before.
    ramp->setRampDurationMs(kRampDurationMs);
  }
  return true;
}

bool GainNode::process(AudioBus& input, AudioBus& output) {
  // Set ahead of the early returns, so a block with an unconnected side still passes on a new
  // gain, though the ramp does not advance in it.
  ramp->setTargetValue(gain.load(std::memory_order_relaxed));
  if (!output.isConnected()) return true;
  if (!input.isConnected()) {
    // Without an input the output must be silenced, or it would keep whatever its buffer held
    // before.
    output.clear();
    return true;
  }
  const AudioBuffer<float>& in = *input.getBuffer();
  AudioBuffer<float>& out = *output.getBuffer();
  const std::uint32_t channels = commonChannels(in, out);
  const std::uint32_t frames = commonFrames(in, out);

  // While gliding the gain steps once per frame; a ramp that has arrived (or
  // whose value already equals its target) gives the same gain to every
  // remaining frame, which runs as one multiplication per channel.
  std::uint32_t f = 0;
  for (; f < frames && ramp->getRemainingSamplesToTargetValue() > 0 && ramp->getValue() != ramp->getTargetValue();
       ++f) {
    // Advances the ramp once per frame, outside the channel loop, so all channels of a frame get
    // the same gain.
    const float g = ramp->process(1);
    for (std::uint32_t c = 0; c < channels; ++c) out.setSample(c, f, in.getSample(c, f) * g);
  }
  if (f == frames) return true;
  const std::uint32_t rest = frames - f;
  // One call accounts for all remaining frames. In a 480-frame block whose fade ends after 100,
  // the loop handles 100 and this gain the other 380.
  const float g = ramp->process(rest);
  for (std::uint32_t c = 0; c < channels; ++c) {
    const ChannelSamples<const float> from = readChannel(in, c);
    const ChannelSamples<float> to = writeChannel(out, c);
    // The offset f * stride skips the frames the loop has already written, for planar and
    // interleaved layouts alike.
    scaleChannel({from.data + f * from.stride, from.stride}, {to.data + f * to.stride, to.stride}, rest, g);
  }
  return true;
}

}  // namespace orvane

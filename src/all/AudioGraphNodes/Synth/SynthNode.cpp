/*
 * Fills a block with a sine wave and scales it in place by an envelope, one level per frame shared
 * by all channels. The constructor exposes the oscillator's and envelope's settings as named
 * properties, looking up each description in getNodeTypeInfo. produce works from the rate of the
 * buffer it is given and uses a scratch allocated at construction, so long blocks are handled in
 * pieces.
 */
#include "AudioGraphNodes/Synth/SynthNode.h"

#include <algorithm>
#include <string>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

// Both the scratch's length and the largest slice in produce; the two must agree, or the envelope
// would be written past the scratch's end.
constexpr std::uint32_t kScratchFrames = 48000;

}  // namespace

NodeTypeInfo SynthNode::getNodeTypeInfo() {
  // These numbers only describe the property. The node's starting values come from the
  // initialisers of `oscillator` and `envelope`.
  auto property = [](const char* description, float min, float max, float defaultValue) {
    return OZAnyMap{{PROPERTY_FIELD_DESCRIPTION, description}, {PROPERTY_FIELD_TYPE, PROPERTY_TYPE_FLOAT},
                    {PROPERTY_FIELD_READ_ONLY, false},         {PROPERTY_FIELD_MIN_VALUE, min},
                    {PROPERTY_FIELD_MAX_VALUE, max},           {PROPERTY_FIELD_DEFAULT_VALUE, defaultValue}};
  };
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Synth",
      .displayName = "Synth",
      .description = "Generates a sine wave modulated by an ADSR envelope.",
      .categories = {NODE_CATEGORY_GENERATION, NODE_CATEGORY_MUSIC},
      .configuration = {},
      .properties = OZAnyMap{
          {"frequency", property("The frequency of the generated sine wave in Hz.", 10.0f, 2000.0f, 440.0f)},
          {"attack", property("The attack time of the generated envelope in seconds.", 0.0f, 2.0f, 0.1f)},
          {"decay", property("The decay time of the generated envelope in seconds.", 0.0f, 2.0f, 0.1f)},
          {"release", property("The release time of the generated envelope in seconds.", 0.0f, 2.0f, 0.2f)},
          {"peakLevel", property("The peak level of the generated envelope (the level reached by attack) in the "
                                 "range of 0.0..1.0.",
                                 0.0f, 1.0f, 1.0f)},
          {"sustain",
           property("The sustain level of the generated envelope in the range of 0.0..1.0.", 0.0f, 1.0f, 1.0f)}},
      .actions = {},
      .events = {},
  };
}

SynthNode::SynthNode() : envelopeScratch(1, kScratchFrames) {
  const NodeTypeInfo typeInfo = getNodeTypeInfo();
  auto floatProperty = [this, &typeInfo](const std::string& name, float (SynthNode::*get)() const,
                                         void (SynthNode::*set)(float)) {
    // The accessors outlive this constructor, so they hold the member pointers by value;
    // `typeInfo` is captured by reference because it is used only during these calls. They also
    // hold `this`, tying them to the node's lifetime and address.
    registerProperty(name, typeInfo.getProperty(name),
                     OZAny(OZAny::Getter([this, get] { return OZAny((this->*get)()); })),
                     OZAny(OZAny::Setter([this, set](const OZAny& value) { (this->*set)(OZAny::convert<float>(value)); })));
  };
  // Each name must match a key in getNodeTypeInfo's properties, where its description is looked
  // up.
  floatProperty("frequency", &SynthNode::getFrequency, &SynthNode::setFrequency);
  floatProperty("attack", &SynthNode::getAttackSeconds, &SynthNode::setAttackSeconds);
  floatProperty("decay", &SynthNode::getDecaySeconds, &SynthNode::setDecaySeconds);
  floatProperty("release", &SynthNode::getReleaseSeconds, &SynthNode::setReleaseSeconds);
  floatProperty("peakLevel", &SynthNode::getPeakLevel, &SynthNode::setPeakLevel);
  floatProperty("sustain", &SynthNode::getSustainLevel, &SynthNode::setSustainLevel);
}

SynthNode::~SynthNode() = default;

// There is nothing to remember: produce reads rate, frames and channels from each buffer.
bool SynthNode::setBusFormat(AudioBusFormat&) { return true; }

bool SynthNode::produce(AudioBus& bus) {
  AudioBuffer<float>* buffer = bus.getBuffer();
  if (buffer == nullptr) return true;
  const std::uint32_t rate = buffer->getSampleRate();
  // Returns before either generator is called, so phase and envelope stage stay where they were.
  if (rate == 0) {
    buffer->clear();
    return true;
  }
  // Must come before the envelope loop, which multiplies the sine already in the buffer.
  oscillator.generate(*buffer);

  const std::uint32_t frames = buffer->getNumberOfFrames();
  const std::uint32_t channels = buffer->getNumberOfChannels();
  float* levels = envelopeScratch.getBuffer();
  // A block of 100000 frames is taken as slices of 48000, 48000 and 4000.
  for (std::uint32_t start = 0; start < frames; start += kScratchFrames) {
    const std::uint32_t slice = std::min(kScratchFrames, frames - start);
    // Called once per slice, outside the channel loop: the envelope advances with each call, so a
    // call per channel would run it too fast and give the channels different levels.
    envelope.generate(levels, slice, rate);
    for (std::uint32_t c = 0; c < channels; ++c) {
      const ChannelSamples<float> samples = writeChannel(*buffer, c);
      // Levels restart at index 0 in each slice while samples go on: in the second slice,
      // levels[0] scales sample 48000.
      for (std::uint32_t f = 0; f < slice; ++f) samples[start + f] *= levels[f];
    }
  }
  return true;
}

}  // namespace orvane

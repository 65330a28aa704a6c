/*
 * Turns the level of a voice bus into a gain curve and multiplies a music bus by it. Each block is
 * cut into slices that fit the gain scratch; for each slice the voice peak drives the detector,
 * the detector triggers or releases the envelope, and the envelope levels become gains. The
 * detector, the envelope and the last level carry over from slice to slice, so slices must run in
 * time order. Negotiation settles music and output first and then fits the voice to them.
 */
#include "AudioGraphNodes/MusicDucking/MusicDuckingNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/Common/NodeProperties.h"
#include "LevelMath.h"
#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

// These keys serve both the type description and the registration in the constructor, which looks
// its entries up by them, so the two must keep using the same constants.
const std::string kActivationThreshold = "activationThreshold";
const std::string kMixDuckingSignal = "mixDuckingSignal";
const std::string kDuckingAmount = "duckingAmount";
const std::string kAttack = "attack";
const std::string kRelease = "release";
const std::string kHold = "hold";

OZAnyMap floatProperty(const std::string& description, float max, float defaultValue) {
  return OZAnyMap{{PROPERTY_FIELD_DESCRIPTION, description}, {PROPERTY_FIELD_TYPE, PROPERTY_TYPE_FLOAT},
                  {PROPERTY_FIELD_READ_ONLY, false},         {PROPERTY_FIELD_MIN_VALUE, 0.0f},
                  {PROPERTY_FIELD_MAX_VALUE, max},           {PROPERTY_FIELD_DEFAULT_VALUE, defaultValue}};
}

// The reason of a refusal, printed on the stack: the graph passes it on
// also where nothing is logged.
void logRefusal(const char* what, const AudioBusFormat& first, const char* secondLabel, const AudioBusFormat& second) {
  // The FormatText temporaries live until the end of this full expression, so their text pointers
  // stay valid during the call. The result is not used; callers return false themselves.
  refusal::refuseAt(LogLevel::error, "[MusicDuckingNode] %s Input: %s, %s: %s", what, refusal::FormatText(first).text,
                    secondLabel, refusal::FormatText(second).text);
}

}  // namespace

NodeTypeInfo MusicDuckingNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "MusicDucking",
      .displayName = "Music Ducking V2",
      .description =
          "Ducks music signal based on voice signal. Music signal has to be connected to the first input bus, ducking "
          "voice signals have to be connected to the second input bus. Output is the ducked music signal.",
      .categories = {NODE_CATEGORY_MIXING, NODE_CATEGORY_MUSIC},
      .configuration = {},
      .properties =
          OZAnyMap{
              {kActivationThreshold,
               floatProperty("The activation threshold for the ducking. The music signal will be ducked if the voice "
                             "signal is above this threshold.",
                             1.0f, 0.1f)},
              {kMixDuckingSignal,
               OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                        {PROPERTY_FIELD_READ_ONLY, false},
                        {PROPERTY_FIELD_DESCRIPTION, "Set boolean true to mix ducking audio signal into the output."},
                        {PROPERTY_FIELD_DEFAULT_VALUE, false}}},
              {kDuckingAmount, floatProperty("The amount of ducking applied to the music signal. 0 means no ducking, "
                                             "1 means maximum ducking.",
                                             1.0f, 0.35f)},
              {kAttack, floatProperty("The attack time of the ducking envelope.", 2.0f, 0.28f)},
              {kRelease, floatProperty("The release time of the ducking envelope.", 2.0f, 0.28f)},
              {kHold, floatProperty("The hold time of the ducking envelope. The time after the last detected voice "
                                    "activity when the ducking is still active.",
                                    5.0f, 2.0f)},
          },
      .actions = {},
      .events = {},
  };
}

MusicDuckingNode::MusicDuckingNode(const OZAnyMap&) : AudioProcessorNode(2, 1) {
  detector.setGainTriggerThreshold(0.2f);
  detector.setTriggerDuration(0.0f);
  detector.setHangoverDuration(2.0f);  // past its hangover, so it stays inactive

  // Each property is registered with its entry from the type description. The lambdas capture
  // this, so they may be called only while the node exists.
  const NodeTypeInfo info = getNodeTypeInfo();
  registerValueProperty<float>(
      *this, kActivationThreshold, info.getProperty(kActivationThreshold),
      [this] { return getActivationThreshold(); }, [this](float threshold) { setActivationThreshold(threshold); });
  registerValueProperty<bool>(
      *this, kMixDuckingSignal, info.getProperty(kMixDuckingSignal), [this] { return getMixDuckingSignal(); },
      [this](bool mix) { setMixDuckingSignal(mix); });
  registerValueProperty<float>(
      *this, kDuckingAmount, info.getProperty(kDuckingAmount), [this] { return getDuckingAmount(); },
      [this](float amount) { setDuckingAmount(amount); });
  registerValueProperty<float>(
      *this, kAttack, info.getProperty(kAttack), [this] { return getAttackSeconds(); },
      [this](float seconds) { setAttackSeconds(seconds); });
  registerValueProperty<float>(
      *this, kRelease, info.getProperty(kRelease), [this] { return getReleaseSeconds(); },
      [this](float seconds) { setReleaseSeconds(seconds); });
  registerValueProperty<float>(
      *this, kHold, info.getProperty(kHold), [this] { return getHoldSeconds(); },
      [this](float seconds) { setHoldSeconds(seconds); });
}

MusicDuckingNode::~MusicDuckingNode() = default;

bool MusicDuckingNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  if (inputFormats.getNumberOfBuses() != 2 || outputFormats.getNumberOfBuses() != 1) return false;
  AudioBusFormat& music = inputFormats.getBusFormat(0);
  AudioBusFormat& voice = inputFormats.getBusFormat(1);
  AudioBusFormat& output = outputFormats.getBusFormat(0);

  // With only the voice known, its rate and length decide the music: a voice of 48000 Hz, 1
  // channel and 512 frames gives music and output of 48000 Hz, 2 channels and 512 frames.
  if (!music.isSet() && !output.isSet()) {
    if (!voice.isSet()) return false;
    music = AudioBusFormat(voice.sampleRate, 2, voice.numberOfFrames);
    output = music;
    return true;
  }
  if (music.isSet() && output.isSet() && music != output) {
    logRefusal("Music input and output bus formats do not match.", music, "Output", output);
    return false;
  }
  // From here on music and output are both set and equal, which the voice checks below rely on.
  // They keep these values even if the voice is then refused.
  if (music.isSet())
    output = music;
  else
    music = output;

  if (!voice.isSet()) {
    voice = AudioBusFormat(music.sampleRate, 1, music.numberOfFrames);
    return true;
  }
  // Only rate and length are compared, because one gain per frame is derived from the voice and
  // applied to the music. Channel counts may differ; process picks a voice channel for each output
  // channel.
  if (voice.sampleRate != music.sampleRate) {
    logRefusal("Signal input and music input bus sample rates do not match.", voice, "Music", music);
    return false;
  }
  if (voice.numberOfFrames != music.numberOfFrames) {
    logRefusal("Signal input and music input bus number of frames do not match.", voice, "Music", music);
    return false;
  }
  return true;
}

void MusicDuckingNode::computeGains(float* gains, const AudioBuffer<float>* voice, std::uint32_t offset,
                                    std::uint32_t length, std::uint32_t sampleRate) {
  // Without a rate, frames cannot be turned into time, so neither the detector nor the envelope
  // advances. The held level is 0 before the first timed slice, which gives a gain of 1.
  if (sampleRate == 0) {
    std::fill(gains, gains + length, lastEnvelopeLevel);
  } else {
    // The peak stays 0 when there is no voice or the slice starts past its end, so the detector is
    // still fed and sees silence for that time.
    float peak = 0.0f;
    if (voice != nullptr && offset < voice->getNumberOfFrames()) {
      const ChannelSamples<const float> channel = readChannel(*voice, 0);
      const std::uint32_t end = std::min(offset + length, voice->getNumberOfFrames());
      // Only voice channel 0 is measured. Keeping peak as the first argument of max means a NaN
      // sample compares false and leaves the peak as it was.
      for (std::uint32_t f = offset; f < end; ++f) peak = std::max(peak, std::fabs(channel[f]));
    }
    const VoiceActivityDetector::Status status = detector.processPeak(peak, length, sampleRate);
    // Hangover counts as active here, so short pauses in the voice do not release the envelope.
    // The choice is made once per slice, not per sample.
    if (forcedDuckingEnabled.load() || status != VoiceActivityDetector::inactive)
      envelope.trigger();
    else
      envelope.release();
    envelope.generate(gains, length, sampleRate);
    // This needs a length of at least 1, which the loop in process guarantees. The envelope level
    // is saved before the conversion below overwrites it with a gain.
    lastEnvelopeLevel = gains[length - 1];
  }
  // Converts levels to gains in place, for held and generated levels alike. A level of 0.5 gives
  // 0.25 * -100 = -25 dB, a factor of about 0.056.
  for (std::uint32_t f = 0; f < length; ++f) gains[f] = math::dBFSToAmplitudeRatio(gains[f] * gains[f] * -100.0f);
}

bool MusicDuckingNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (inputs.getNumberOfBuses() != 2 || outputs.getNumberOfBuses() != 1) return false;
  const AudioBuffer<float>* music = inputs.getBus(0).getBuffer();
  const AudioBuffer<float>* voice = inputs.getBus(1).getBuffer();
  AudioBuffer<float>* output = outputs.getBus(0).getBuffer();
  // The music sets the block's length and rate. Without music the output does, so the voice is
  // still tracked and can still be mixed in.
  const AudioBuffer<float>* reference = music != nullptr ? music : output;
  if (reference == nullptr) return true;
  const std::uint32_t frames = reference->getNumberOfFrames();
  const std::uint32_t sampleRate = reference->getSampleRate();
  const bool mix = mixDuckingSignal.load();
  float* gains = envelopeScratch.getBuffer();

  // The gain scratch holds one slice and is refilled each time: 100000 frames run as 48000, 48000
  // and 4000.
  for (std::uint32_t offset = 0; offset < frames; offset += scratchFrames) {
    const std::uint32_t length = std::min<std::uint32_t>(scratchFrames, frames - offset);
    // Gains are computed before the output is checked, so the detector and envelope keep time with
    // the music even when the output is unconnected or already full.
    computeGains(gains, voice, offset, length, sampleRate);
    if (output == nullptr || offset >= output->getNumberOfFrames()) continue;
    const std::uint32_t end = std::min(offset + length, output->getNumberOfFrames());
    for (std::uint32_t c = 0; c < output->getNumberOfChannels(); ++c) {
      const ChannelSamples<float> out = writeChannel(*output, c);
      if (music != nullptr && c < music->getNumberOfChannels()) {
        const ChannelSamples<const float> in = readChannel(*music, c);
        const std::uint32_t musicEnd = std::min(end, music->getNumberOfFrames());
        std::uint32_t f = offset;
        // Gains are indexed from the start of the slice, samples from the start of the block:
        // frame 48010 lies in the second slice and uses gains[10].
        for (; f < musicEnd; ++f) out[f] = in[f] * gains[f - offset];
        for (; f < end; ++f) out[f] = 0.0f;
      } else {
        // The output must be written even without a music channel, since the voice is added to
        // what is there and old samples would otherwise remain.
        for (std::uint32_t f = offset; f < end; ++f) out[f] = 0.0f;
      }
      // The voice is added after the gain has been applied, so it is not ducked itself. The sum is
      // not clipped.
      if (mix && voice != nullptr) {
        const ChannelSamples<const float> in =
            readChannel(*voice, c < voice->getNumberOfChannels() ? c : 0);
        const std::uint32_t voiceEnd = std::min(end, voice->getNumberOfFrames());
        for (std::uint32_t f = offset; f < voiceEnd; ++f) out[f] += in[f];
      }
    }
  }
  // A direct caller's output longer than the music block gets silence after it.
  if (output != nullptr && output->getNumberOfFrames() > frames) {
    for (std::uint32_t c = 0; c < output->getNumberOfChannels(); ++c) {
      const ChannelSamples<float> out = writeChannel(*output, c);
      for (std::uint32_t f = frames; f < output->getNumberOfFrames(); ++f) out[f] = 0.0f;
    }
  }
  return true;
}

}  // namespace orvane

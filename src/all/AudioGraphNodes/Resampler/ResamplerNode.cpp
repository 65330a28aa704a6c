/*
 * Converts mono blocks from one sample rate to another, directly between two buses. Negotiation
 * can start from either side: setBusFormat takes the format that is set, and derive works out the
 * other from the configured rates, accepting only a whole number of frames. process then goes by
 * the rates of the buffers it is given, not by the settings. The converter keeps leftover input
 * from one block to the next, so blocks have to arrive in stream order.
 */
#include "AudioGraphNodes/Resampler/ResamplerNode.h"

#include <cmath>
#include <string>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

// Sizes the converter and the queue check in process, which have to agree; the formats derive
// accepts are mono all the same.
constexpr std::uint32_t kConverterChannels = 2;

// The texts of one direction of negotiation: the given side is checked, the
// other is derived.
struct SideTexts {
  const char* givenNotMono;
  const char* givenRateMismatch;  // printf-style: the configured rate
  const char* derivedRateMissing;
  const char* derivedFractional;
  // Speaks of the input in both tables, because the length limit is checked on the input block
  // whichever side is given.
  const char* givenTooLong;
};

constexpr SideTexts kFromInput{
    "[ResamplerNode] Input number of channels must be 1 (mono).",
    "[ResamplerNode] Input bus sample rate must match inputSampleRate setting %u.",
    "[ResamplerNode] Output sample rate must be defined.",
    "[ResamplerNode] Output number of frames cannot have fractional part.",
    "[ResamplerNode] Input number of frames must be at most 48000.",
};

constexpr SideTexts kFromOutput{
    "[ResamplerNode] Output number of channels must be 1 (mono).",
    "[ResamplerNode] Output bus sample rate must match outputSampleRate setting %u.",
    "[ResamplerNode] Input sample rate must be defined.",
    "[ResamplerNode] Input number of frames cannot have fractional part.",
    "[ResamplerNode] Input number of frames must be at most 48000.",
};

// Derives `derived` from `given`. givenSetting and derivedSetting are the
// configured rates of the two sides (0 = not set); givenIsInput tells which
// side is the input.
bool derive(const AudioBusFormat& given, AudioBusFormat& derived, std::uint32_t givenSetting,
            std::uint32_t derivedSetting, bool givenIsInput, const SideTexts& texts) {
  if (given.numberOfChannels != 1) {
    Logger::error(texts.givenNotMono);
    return false;
  }
  // An unset rate on the given side accepts whatever the bus has. The derived side has no bus rate
  // to fall back on, so there a missing setting is an error.
  if (givenSetting != 0 && givenSetting != given.sampleRate)
    return refusal::refuseAt(LogLevel::error, texts.givenRateMismatch, static_cast<unsigned>(givenSetting));
  if (derivedSetting == 0) {
    Logger::error(texts.derivedRateMissing);
    return false;
  }
  // The ratio is tested in the direction the audio flows, input to output, whichever side
  // negotiation started from.
  const std::uint32_t inputRate = givenIsInput ? given.sampleRate : derivedSetting;
  const std::uint32_t outputRate = givenIsInput ? derivedSetting : given.sampleRate;
  if (!Resampler::isSupportedRatio(inputRate, outputRate)) {
    Logger::error("[ResamplerNode] Sample rate ratio is not supported.");
    return false;
  }
  if (givenIsInput && given.numberOfFrames > ResamplerNode::maxNumberOfFrames) {
    Logger::error(texts.givenTooLong);
    return false;
  }
  const float frames = ResamplerNode::getNumberOfFrames(given.sampleRate, given.numberOfFrames, derivedSetting);
  // 480 frames at 48000 Hz make exactly 160 at 16000 Hz and pass; 512 would make 170.67 and are
  // refused, since a block cannot hold part of a frame.
  if (frames != std::trunc(frames)) {
    Logger::error(texts.derivedFractional);
    return false;
  }
  // Here the derived side is the input: 24000 output frames at 16000 Hz would need 72000 input
  // frames at 48000 Hz, over the limit.
  if (!givenIsInput && frames > static_cast<float>(ResamplerNode::maxNumberOfFrames)) {
    Logger::error(texts.givenTooLong);
    return false;
  }
  const AudioBusFormat result(derivedSetting, 1, static_cast<std::uint32_t>(frames));
  // A side already fixed by a neighbour must agree with what the rates make of it.
  if (derived.isSet() && derived != result)
    return refusal::refuse("ResamplerNode", "Its %s %s makes its %s %s, not %s", givenIsInput ? "input" : "output",
                           refusal::FormatText(given).text, givenIsInput ? "output" : "input",
                           refusal::FormatText(result).text, refusal::FormatText(derived).text);
  // Assigned only after every check has passed, so a refusal leaves the caller's format as it was.
  derived = result;
  return true;
}

}  // namespace

NodeTypeInfo ResamplerNode::getNodeTypeInfo() {
  // The empty configuration list does not mean that no keys are read: the constructor takes
  // inputSampleRate and outputSampleRate.
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Resampler",
      .displayName = "Resampler",
      .description = "Resamples audio between two audio nodes running with different sample rates. At least one of "
                     "the input and output sample rate settings has to be set.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_UTILITY},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

ResamplerNode::ResamplerNode() : ResamplerNode(OZAnyMap()) {}

ResamplerNode::ResamplerNode(const OZAnyMap& config) : resampler(kConverterChannels, maxNumberOfFrames) {
  for (const auto& [key, value] : config) {
    if (key == "inputSampleRate")
      setInputSampleRate(OZAny::convert<unsigned int>(value));
    else if (key == "outputSampleRate")
      setOutputSampleRate(OZAny::convert<unsigned int>(value));
    else
      Logger::error("[ResamplerNode] Unknown configuration key: " + key);
  }
}

ResamplerNode::~ResamplerNode() = default;

float ResamplerNode::getNumberOfFrames(std::uint32_t fromRate, std::uint32_t numberOfFrames, std::uint32_t toRate) {
  // Multiplies before dividing: a ratio such as 16000 / 44100 would be rounded first, and a whole
  // result like 441 x 16000 / 44100 = 160 could then fail the fraction test in derive.
  return static_cast<float>(numberOfFrames) * static_cast<float>(toRate) / static_cast<float>(fromRate);
}

bool ResamplerNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  // Each setting is loaded once, so all checks of one negotiation see the same values.
  const std::uint32_t inputSetting = inputSampleRate.load();
  const std::uint32_t outputSetting = outputSampleRate.load();
  // When both formats are set the input leads, and derive compares the output with what it works
  // out.
  if (inputFormat.isSet())
    return derive(inputFormat, outputFormat, inputSetting, outputSetting, true, kFromInput);
  if (outputFormat.isSet())
    return derive(outputFormat, inputFormat, outputSetting, inputSetting, false, kFromOutput);
  // Neither side is known yet, so there is nothing to derive from and nothing is logged.
  return false;
}

bool ResamplerNode::process(AudioBus& input, AudioBus& output) {
  AudioBuffer<float>* out = output.getBuffer();
  if (out == nullptr) return true;
  const AudioBuffer<float>* in = input.getBuffer();
  if (in == nullptr) {
    out->clear();
    return true;
  }
  // Equal rates bypass the converter, so this path is not held to the mono and length limits
  // below.
  if (in->getSampleRate() == out->getSampleRate()) {
    copyBusSamples(input, output, ShapeMismatch::clear);
    return true;
  }
  if (!in->isMono() || !out->isMono() || in->getNumberOfFrames() > maxNumberOfFrames) {
    out->clear();  // not a shape this node negotiates
    return true;
  }
  // Leftover input never comes near the converter's queue of 2 x 48000
  // samples within these limits; should it ever, starting afresh beats a
  // refused block.
  if (resampler.getNumberOfBufferedFrames() + in->getNumberOfFrames() > kConverterChannels * maxNumberOfFrames)
    resampler.reset();
  // Stays 0 when the converter throws, so the loop at the end silences the whole block.
  unsigned generated = 0;
  try {
    generated = resampler.process(*in, *out, in->getSampleRate(), out->getSampleRate());
  } catch (...) {
    resampler.reset();
  }
  // The converter may give a frame less than the block holds; a pool buffer
  // must not keep an older block's sample there.
  float* samples = out->getWritePointer(0);
  // With 159 frames generated for a block of 160, only samples[159] is zeroed.
  for (std::uint32_t f = generated; f < out->getNumberOfFrames(); ++f) samples[f] = 0.0f;
  return true;
}

}  // namespace orvane

/*
 * Holds the stateless helpers that routing nodes share: a bounded bus count for construction,
 * format negotiation, and loops that add or merge samples. For a merger, mergeBusFormats first
 * settles the formats, deriving the output from the inputs or the inputs from the output, and
 * mergeBuses then moves each block in that layout. Results go into the lists and buffers passed
 * in.
 */
#include "AudioGraphNodes/BusRouting/BusRouting.h"

#include <algorithm>
#include <stdexcept>

#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/Nodes/FormatRefusal.h"

namespace orvane {

unsigned BusRouting::readBusCount(const OZAnyMap& config, const std::string& key, unsigned defaultCount,
                                  const std::string& className) {
  const unsigned count = OZAnyMap::get<unsigned int>(config, key, defaultCount);
  // The default is held to the same bounds as a configured value.
  if (count == 0 || count > MAX_NUMBER_OF_NODE_BUSES) {
    throw std::invalid_argument("[" + className + "] " + key + " must be between 1 and " +
                                std::to_string(MAX_NUMBER_OF_NODE_BUSES) + ", got " + std::to_string(count) + ".");
  }
  return count;
}

void BusRouting::addInto(const AudioBuffer<float>& from, AudioBuffer<float>& to) {
  // Same shape, so the storage of each of the getNumberOfBuffers() buffers
  // lines up sample for sample.
  const std::size_t samples = to.getIsInterleaved()
                                  ? static_cast<std::size_t>(to.getNumberOfFrames()) * to.getNumberOfChannels()
                                  : to.getNumberOfFrames();
  // An interleaved stereo buffer of 512 frames is one run of 1024 samples, a planar one two runs
  // of 512. Nothing is checked here, so a smaller source would be read past its end.
  for (std::uint32_t b = 0; b < to.getNumberOfBuffers(); ++b) {
    const float* source = from.getReadPointer()[b];
    float* target = to.getWritePointer()[b];
    for (std::size_t i = 0; i < samples; ++i) target[i] += source[i];
  }
}

bool BusRouting::mergeBusFormats(const char* tag, AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats,
                                 unsigned channelsPerInput) {
  const unsigned numberOfInputs = inputFormats.getNumberOfBuses();
  AudioBusFormat& output = outputFormats.getBusFormat(0);
  const bool inputsSet = inputFormats.isPartlySet();
  if (inputsSet && AudioBusFormatList::matchBusFormats(inputFormats)) {
    // After a successful match every input holds the agreed format, so the first one stands for
    // all.
    const AudioBusFormat& input = inputFormats.getBusFormat(0);
    if (input.numberOfChannels != channelsPerInput)
      return refusal::refuse(tag, "Each input takes %u channel%s, not %u", channelsPerInput,
                             refusal::plural(channelsPerInput), static_cast<unsigned>(input.numberOfChannels));
    // Three stereo inputs at 48000 Hz with 512 frames give a 6-channel output with the same rate
    // and frame count.
    output = AudioBusFormat(input.sampleRate, numberOfInputs * channelsPerInput, input.numberOfFrames);
    return true;
  }
  // Inputs that are unset or disagree both arrive here, and a set output settles either case.
  // Without one, only the disagreement has a reason to report; when nothing is set the answer is a
  // plain false.
  if (!output.isSet()) return inputsSet ? refusal::refuse(tag, "Its inputs must all have the same format") : false;
  if (output.numberOfChannels != numberOfInputs * channelsPerInput)
    return refusal::refuse(tag, "Its output takes %u channels (%u per input), not %u",
                           numberOfInputs * channelsPerInput, channelsPerInput,
                           static_cast<unsigned>(output.numberOfChannels));
  const AudioBusFormat input(output.sampleRate, channelsPerInput, output.numberOfFrames);
  for (unsigned i = 0; i < numberOfInputs; ++i) inputFormats.getBusFormat(i) = input;
  return true;
}

bool BusRouting::imposeOnInput(const char* tag, AudioBusFormat& input, const AudioBusFormat& expected) {
  if (!input.isSet()) {
    input = expected;
    return true;
  }
  if (input == expected) return true;
  return refusal::refuse(tag, "Its input must be %s for this output, not %s", refusal::FormatText(expected).text,
                         refusal::FormatText(input).text);
}

void BusRouting::mergeBuses(const AudioBusList& inputs, const AudioBus& output, unsigned channelsPerInput) {
  AudioBuffer<float>* target = output.getBuffer();
  if (target == nullptr) return;
  const std::uint32_t frames = target->getNumberOfFrames();
  // Only whole inputs are merged: a trailing odd channel of a stereo merge stays silent.
  const std::uint32_t mergedChannels =
      std::min(inputs.getNumberOfBuses(), target->getNumberOfChannels() / channelsPerInput) * channelsPerInput;
  // With three stereo inputs and a 5-channel target, min(3, 5 / 2) * 2 gives 4 merged channels:
  // channels 0 to 3 come from inputs 0 and 1, and channel 4 is cleared.
  for (std::uint32_t c = 0; c < target->getNumberOfChannels(); ++c) {
    // The test on mergedChannels also keeps the bus index within the inputs.
    const AudioBuffer<float>* source = c < mergedChannels ? inputs.getBus(c / channelsPerInput).getBuffer() : nullptr;
    const std::uint32_t sourceChannel = c % channelsPerInput;
    if (source != nullptr && source->getNumberOfChannels() > sourceChannel && source->getNumberOfFrames() == frames) {
      copyChannel(*source, sourceChannel, *target, c, frames);
    } else {
      // Every target channel is either copied or cleared, so no earlier content of the buffer is
      // left in the output.
      clearChannel(*target, c);
    }
  }
}

}  // namespace orvane

#include "AudioGraphNodes/BusRouting/BusRouting.h"

#include <algorithm>
#include <stdexcept>

#include "AudioGraph/AudioBus/AudioBusList.h"

namespace orvane {

namespace {

// One channel of a buffer as a pointer and a step, whatever the layout.
struct ChannelSamples {
  float* data;
  std::size_t stride;
  float& operator[](std::uint32_t frame) const { return data[frame * stride]; }
};

ChannelSamples channelOf(const AudioBuffer<float>& buffer, std::uint32_t channel) {
  // The view hands out its channel pointers; the samples are the caller's to write.
  float* base = const_cast<float*>(buffer.getReadPointer(channel));
  if (buffer.getIsInterleaved()) return {base + channel, buffer.getNumberOfChannels()};
  return {base, 1};
}

}  // namespace

unsigned BusRouting::readBusCount(const OZAnyMap& config, const std::string& key, unsigned defaultCount,
                                  const std::string& className) {
  const unsigned count = OZAnyMap::get<unsigned int>(config, key, defaultCount);
  if (count == 0 || count > MAX_NUMBER_OF_NODE_BUSES) {
    throw std::invalid_argument("[" + className + "] " + key + " must be between 1 and " +
                                std::to_string(MAX_NUMBER_OF_NODE_BUSES) + ", got " + std::to_string(count) + ".");
  }
  return count;
}

bool BusRouting::haveSameShape(const AudioBuffer<float>& a, const AudioBuffer<float>& b) {
  return a.getNumberOfChannels() == b.getNumberOfChannels() && a.getNumberOfFrames() == b.getNumberOfFrames() &&
         a.getIsInterleaved() == b.getIsInterleaved();
}

void BusRouting::copyOrClear(const AudioBus& from, const AudioBus& to) {
  AudioBuffer<float>* target = to.getBuffer();
  if (target == nullptr) return;
  const AudioBuffer<float>* source = from.getBuffer();
  if (source != nullptr && haveSameShape(*source, *target)) {
    target->copyFrom(*source);
  } else {
    target->clear();
  }
}

void BusRouting::copyChannel(const AudioBuffer<float>& from, std::uint32_t fromChannel, AudioBuffer<float>& to,
                             std::uint32_t toChannel, std::uint32_t numberOfFrames) {
  const ChannelSamples source = channelOf(from, fromChannel);
  const ChannelSamples target = channelOf(to, toChannel);
  for (std::uint32_t f = 0; f < numberOfFrames; ++f) target[f] = source[f];
}

void BusRouting::clearChannel(AudioBuffer<float>& buffer, std::uint32_t channel) {
  const ChannelSamples target = channelOf(buffer, channel);
  for (std::uint32_t f = 0; f < buffer.getNumberOfFrames(); ++f) target[f] = 0.0f;
}

void BusRouting::addInto(const AudioBuffer<float>& from, AudioBuffer<float>& to) {
  // Same shape, so the storage of each of the getNumberOfBuffers() buffers
  // lines up sample for sample.
  const std::size_t samples = to.getIsInterleaved()
                                  ? static_cast<std::size_t>(to.getNumberOfFrames()) * to.getNumberOfChannels()
                                  : to.getNumberOfFrames();
  for (std::uint32_t b = 0; b < to.getNumberOfBuffers(); ++b) {
    const float* source = from.getReadPointer()[b];
    float* target = to.getWritePointer()[b];
    for (std::size_t i = 0; i < samples; ++i) target[i] += source[i];
  }
}

bool BusRouting::mergeBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats,
                                 unsigned channelsPerInput) {
  const unsigned numberOfInputs = inputFormats.getNumberOfBuses();
  AudioBusFormat& output = outputFormats.getBusFormat(0);
  if (inputFormats.isPartlySet() && AudioBusFormatList::matchBusFormats(inputFormats)) {
    const AudioBusFormat& input = inputFormats.getBusFormat(0);
    if (input.numberOfChannels != channelsPerInput) return false;
    output = AudioBusFormat(input.sampleRate, numberOfInputs * channelsPerInput, input.numberOfFrames);
    return true;
  }
  if (!output.isSet() || output.numberOfChannels != numberOfInputs * channelsPerInput) return false;
  const AudioBusFormat input(output.sampleRate, channelsPerInput, output.numberOfFrames);
  for (unsigned i = 0; i < numberOfInputs; ++i) inputFormats.getBusFormat(i) = input;
  return true;
}

void BusRouting::mergeBuses(const AudioBusList& inputs, const AudioBus& output, unsigned channelsPerInput) {
  AudioBuffer<float>* target = output.getBuffer();
  if (target == nullptr) return;
  const std::uint32_t frames = target->getNumberOfFrames();
  // Only whole inputs are merged: a trailing odd channel of a stereo merge stays silent.
  const std::uint32_t mergedChannels =
      std::min(inputs.getNumberOfBuses(), target->getNumberOfChannels() / channelsPerInput) * channelsPerInput;
  for (std::uint32_t c = 0; c < target->getNumberOfChannels(); ++c) {
    const AudioBuffer<float>* source = c < mergedChannels ? inputs.getBus(c / channelsPerInput).getBuffer() : nullptr;
    const std::uint32_t sourceChannel = c % channelsPerInput;
    if (source != nullptr && source->getNumberOfChannels() > sourceChannel && source->getNumberOfFrames() == frames) {
      copyChannel(*source, sourceChannel, *target, c, frames);
    } else {
      clearChannel(*target, c);
    }
  }
}

}  // namespace orvane

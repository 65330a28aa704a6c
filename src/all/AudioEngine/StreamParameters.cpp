/*
 * Merges host settings into the stream parameters, prints them, and works out the sample rates and
 * block size to open a stream with. getValidSampleRates builds its ordered candidates from
 * isValidSampleRate and getOptimalSampleRate, and getPreferredBufferSizeForSampleRate gives the
 * block size for whichever rate is tried. These queries read the fields as they stand, so the
 * devices must be filled in first; fromMap is the only method that changes them.
 */
#include "AudioEngine/StreamParameters.h"

#include <algorithm>
#include <sstream>

#include "Logging/Logger.h"

namespace orvane {

namespace {

bool lists(const SystemAudioDevice& device, uint32_t rate) {
  return std::find(device.sampleRates.begin(), device.sampleRates.end(), rate) != device.sampleRates.end();
}

// Both branches end in a blank line: the device text already ends with a newline and gets one
// more, while noneText has none and gets two.
void appendDeviceText(std::ostringstream& text, const char* heading, const SystemAudioDevice& device,
                      const char* noneText) {
  text << heading;
  if (device.isValid()) {
    text << "\n" << device.toString() << "\n";
  } else {
    text << noneText << "\n\n";
  }
}

}  // namespace

void StreamParameters::fromMap(const OZAnyMap& map) {
  // Read into a copy so that a bad value leaves this one untouched.
  StreamParameters updated = *this;
  if (map.hasKey("selectedInputDevice")) {
    // The new device starts from defaults, not from the current selection, so a map holding just
    // "id" yields an empty rate list and isValidSampleRate then refuses every rate.
    updated.selectedInputDevice = SystemAudioDevice::fromMap(OZAny::convert<OZAnyMap>(map["selectedInputDevice"]));
  }
  if (map.hasKey("selectedOutputDevice")) {
    updated.selectedOutputDevice = SystemAudioDevice::fromMap(OZAny::convert<OZAnyMap>(map["selectedOutputDevice"]));
  }
  auto readUnsigned = [&map](const char* key, uint32_t& field) {
    if (map.hasKey(key)) field = OZAny::convert<unsigned int>(map[key]);
  };
  readUnsigned("numberOfInputChannels", updated.numberOfInputChannels);
  readUnsigned("numberOfOutputChannels", updated.numberOfOutputChannels);
  readUnsigned("preferredBufferSize", updated.preferredBufferSize);
  readUnsigned("preferredSampleRate", updated.preferredSampleRate);
  *this = updated;
}

std::string StreamParameters::toString() const {
  std::ostringstream text;
  appendDeviceText(text, "Input device: ", selectedInputDevice, "No input device selected.");
  appendDeviceText(text, "Output device: ", selectedOutputDevice, "No output device selected.");
  text << "Input channels: " << numberOfInputChannels << "\n";
  text << "Output channels: " << numberOfOutputChannels << "\n";
  text << "Preferred buffer size: " << preferredBufferSize << "\n";
  text << "Preferred sample rate: " << preferredSampleRate << "\n";
  return text.str();
}

uint32_t StreamParameters::getPreferredBufferSizeForSampleRate(uint32_t rate) const {
  // A size paired with a rate counts at that rate alone: 512 frames preferred at 48000 Hz still
  // gives 441 at 44100 Hz.
  if (preferredBufferSize != 0 && (preferredSampleRate == 0 || preferredSampleRate == rate)) {
    return preferredBufferSize;
  }
  // The cast drops the fraction, so 22050 Hz gives 220 frames, not 220.5.
  return static_cast<uint32_t>(static_cast<double>(rate) * 0.01);
}

bool StreamParameters::isValidSampleRate(uint32_t rate) const {
  if (rate == 0) return false;
  const bool inputValid = selectedInputDevice.isValid();
  const bool outputValid = selectedOutputDevice.isValid();
  if (inputValid && outputValid) return lists(selectedInputDevice, rate) && lists(selectedOutputDevice, rate);
  if (inputValid) return lists(selectedInputDevice, rate);
  if (outputValid) return lists(selectedOutputDevice, rate);
  return false;
}

uint32_t StreamParameters::getOptimalSampleRate() const {
  const SystemAudioDevice& input = selectedInputDevice;
  const SystemAudioDevice& output = selectedOutputDevice;
  if (input.isValid() && output.isValid()) {
    if (lists(output, input.preferredSampleRate)) return input.preferredSampleRate;
    if (lists(input, output.preferredSampleRate)) return output.preferredSampleRate;
    // The input's list order decides, not the output's: input {44100, 88200, 96000} against output
    // {96000, 88200} gives 88200.
    for (uint32_t rate : input.sampleRates) {
      if (lists(output, rate)) return rate;
    }
    Logger::warning("[AudioIO] Could not find a common sample rate. Using preferred input sample rate.");
    return input.preferredSampleRate;
  }
  if (output.isValid()) return output.preferredSampleRate;
  if (input.isValid()) return input.preferredSampleRate;
  Logger::warning("[AudioIO] No input or output device available. Returning 0 as preferred sample rate.");
  return 0;
}

std::vector<uint32_t> StreamParameters::getValidSampleRates() const {
  std::vector<uint32_t> rates;
  auto add = [&rates](uint32_t rate) {
    if (std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
  };
  if (isValidSampleRate(preferredSampleRate)) add(preferredSampleRate);
  // Added without a validity test, so the list is never empty; with no device selected it holds
  // just 0.
  add(getOptimalSampleRate());
  if (selectedInputDevice.isValid() && isValidSampleRate(selectedInputDevice.currentSampleRate)) {
    add(selectedInputDevice.currentSampleRate);
  }
  if (selectedOutputDevice.isValid() && isValidSampleRate(selectedOutputDevice.currentSampleRate)) {
    add(selectedOutputDevice.currentSampleRate);
  }
  // Rates that one device alone lists also get in, but behind the better candidates. With no
  // preference, input {44100, 48000} and output {48000, 96000}, both preferring 48000, the result
  // is 48000, 44100, 96000.
  if (selectedInputDevice.isValid()) {
    for (uint32_t rate : selectedInputDevice.sampleRates) add(rate);
  }
  if (selectedOutputDevice.isValid()) {
    for (uint32_t rate : selectedOutputDevice.sampleRates) add(rate);
  }
  return rates;
}

}  // namespace orvane

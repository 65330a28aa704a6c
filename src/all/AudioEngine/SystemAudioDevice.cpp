/*
 * Converts a device record to and from a dynamic map and prints it as text. toMap and fromMap
 * share the same nine key names, so a field added or renamed in one must change in the other to
 * survive the round trip. fromMap fills a local device and returns it at the end, so a failed
 * conversion never hands out a half-read one.
 */
#include "AudioEngine/SystemAudioDevice.h"

#include <sstream>

#include "Values/OZAnyVector.h"

namespace orvane {

OZAnyMap SystemAudioDevice::toMap() const {
  OZAnyVector rates;
  rates.reserve(sampleRates.size());
  // The cast fixes the stored type as unsigned int, the same type fromMap asks for.
  for (uint32_t rate : sampleRates) rates.push_back(OZAny(static_cast<unsigned int>(rate)));

  OZAnyMap map;
  map.set("id", OZAny(static_cast<unsigned int>(id)));
  map.set("name", OZAny(name));
  map.set("inputChannels", OZAny(static_cast<unsigned int>(inputChannels)));
  map.set("outputChannels", OZAny(static_cast<unsigned int>(outputChannels)));
  map.set("isDefaultOutput", OZAny(isDefaultOutput));
  map.set("isDefaultInput", OZAny(isDefaultInput));
  map.set("sampleRates", OZAny(rates));
  map.set("currentSampleRate", OZAny(static_cast<unsigned int>(currentSampleRate)));
  map.set("preferredSampleRate", OZAny(static_cast<unsigned int>(preferredSampleRate)));
  return map;
}

SystemAudioDevice SystemAudioDevice::fromMap(const OZAnyMap& map) {
  // Direct OZAny conversions: a bad value surfaces as std::bad_any_cast, as
  // every other dynamic-value conversion does.
  auto readUnsigned = [&map](const char* key, uint32_t& field) {
    // An absent key keeps the member's default, so a map without "id" gives id 0 and a device
    // whose isValid() is false.
    if (map.hasKey(key)) field = OZAny::convert<unsigned int>(map[key]);
  };
  auto readBool = [&map](const char* key, bool& field) {
    if (map.hasKey(key)) field = OZAny::convert<bool>(map[key]);
  };

  SystemAudioDevice device;
  readUnsigned("id", device.id);
  if (map.hasKey("name")) device.name = OZAny::convert<std::string>(map["name"]);
  readUnsigned("inputChannels", device.inputChannels);
  readUnsigned("outputChannels", device.outputChannels);
  readBool("isDefaultOutput", device.isDefaultOutput);
  readBool("isDefaultInput", device.isDefaultInput);
  if (map.hasKey("sampleRates")) {
    // Order and duplicates are kept as given. One element that cannot convert throws out of the
    // whole call, while an empty list simply leaves the device without rates.
    const OZAnyVector rates = OZAny::convert<OZAnyVector>(map["sampleRates"]);
    device.sampleRates.reserve(rates.size());
    for (const OZAny& rate : rates) device.sampleRates.push_back(OZAny::convert<unsigned int>(rate));
  }
  readUnsigned("currentSampleRate", device.currentSampleRate);
  readUnsigned("preferredSampleRate", device.preferredSampleRate);
  return device;
}

std::string SystemAudioDevice::toString() const {
  std::ostringstream text;
  text << " Device ID: " << id << "\n Device name: " << name << "\n Input channels: " << inputChannels
       << "\n Output channels: " << outputChannels << "\n Default input: " << (isDefaultInput ? 1 : 0)
       << "\n Default output: " << (isDefaultOutput ? 1 : 0) << "\n";
  text << " Supported sample rates: ";
  // Each rate is followed by a space, the last one included.
  for (uint32_t rate : sampleRates) text << rate << " ";
  text << "\n";
  text << " Current sample rate: " << currentSampleRate << "\n";
  text << " Preferred sample rate: " << preferredSampleRate << "\n";
  return text.str();
}

}  // namespace orvane

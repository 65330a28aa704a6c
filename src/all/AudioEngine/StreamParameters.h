#pragma once
// What a device stream should use: the input and output devices, the channel
// counts the graph sees, the block size and the sample rate.
//
// Hosts set it through the real-time renderer's "defaultStreamParameters"
// configuration (fromMap); AudioIO resolves the zero fields (default devices,
// device channel counts) into its working copy and asks this type which
// sample rates to try, in order, and which block size to request at each.
//
// Zero means "choose for me" in every field: device id 0 is the default
// device, 0 channels is the device's count, buffer size 0 is 10 ms at the
// opened rate, rate 0 is no preference.
//
// Threads: a value type. AudioIO's stream thread reads its working copy, which
// the control side changes only while no stream runs.

#include <cstdint>
#include <string>
#include <vector>

#include "AudioEngine/SystemAudioDevice.h"
#include "Values/OZAnyMap.h"

namespace orvane {

struct StreamParameters {
  SystemAudioDevice selectedInputDevice;   ///< id 0: the default input device
  SystemAudioDevice selectedOutputDevice;  ///< id 0: the default output device
  uint32_t numberOfInputChannels = 0;      ///< channels the graph sees on input; 0: the device's
  uint32_t numberOfOutputChannels = 0;     ///< channels the graph sees on output; 0: the device's
  uint32_t preferredBufferSize = 0;        ///< frames per block; 0: 10 ms at the opened rate
  uint32_t preferredSampleRate = 0;        ///< Hz; 0: no preference

  /// Partial update: each key present replaces its field, the others stay.
  /// "selectedInputDevice" / "selectedOutputDevice" are device maps read with
  /// SystemAudioDevice::fromMap (so the whole device is replaced);
  /// "numberOfInputChannels", "numberOfOutputChannels", "preferredBufferSize"
  /// and "preferredSampleRate" are unsigned numbers. A value that cannot
  /// convert throws std::bad_any_cast and changes nothing.
  void fromMap(const OZAnyMap& map);

  /// Multi-line description for log lines.
  std::string toString() const;

  /// Frames to ask for at `rate`: preferredBufferSize when set and meant for
  /// this rate (preferredSampleRate 0 or equal to `rate`), else 10 ms of
  /// `rate` (480 at 48000 Hz, 441 at 44100 Hz).
  uint32_t getPreferredBufferSizeForSampleRate(uint32_t rate) const;

  /// Whether every selected (valid) device lists `rate`; false for 0 and
  /// when no device is selected.
  bool isValidSampleRate(uint32_t rate) const;

  /// The rate both selected devices prefer or share: the input's preferred
  /// rate if the output lists it, else the output's preferred rate if the
  /// input lists it, else the first input rate the output lists, else (with
  /// a warning) the input's preferred rate. With one device, its preferred
  /// rate; with none, 0 (with a warning).
  uint32_t getOptimalSampleRate() const;

  /// The rates to try when opening a stream, in order, each once: the
  /// preferred rate if valid, the optimal rate, the devices' current rates if
  /// valid, then every rate the input and the output device list.
  std::vector<uint32_t> getValidSampleRates() const;
};

}  // namespace orvane

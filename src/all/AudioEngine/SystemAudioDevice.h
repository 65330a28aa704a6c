#pragma once
// One sound device as the device library reports it.
//
// A plain value: the engine lists devices with it, hosts pick one from the
// "inputDevices" / "outputDevices" lists and hand it back (for instance as
// the device of a secondary output), and a stream is opened on it. It crosses
// the control interface as an OZAnyMap (toMap / fromMap).
//
// The id is the device library's identifier for the device, counted from 1;
// 0 means "no device". Identifiers are only stable while the device set and
// the system default stay the same: whoever hands a device back should expect
// the name to be checked against the current list (AudioIO does).
//
// Threads: a value type, copied between threads, never shared.

#include <cstdint>
#include <string>
#include <vector>

#include "Values/OZAnyMap.h"

namespace orvane {

struct SystemAudioDevice {
  uint32_t id = 0;                     ///< device identifier; 0 means no device
  std::string name;                    ///< device name
  uint32_t inputChannels = 0;          ///< capture channels; 0: not an input device
  uint32_t outputChannels = 0;         ///< playback channels; 0: not an output device
  bool isDefaultOutput = false;        ///< the system's default output device
  bool isDefaultInput = false;         ///< the system's default input device
  std::vector<uint32_t> sampleRates;   ///< supported rates in Hz, in the device library's order
  uint32_t currentSampleRate = 0;      ///< rate the device runs at now (0 when the library cannot tell)
  uint32_t preferredSampleRate = 0;    ///< the device's preferred rate in Hz

  bool isValid() const { return id != 0; }
  bool isInputDevice() const { return inputChannels != 0; }
  bool isOutputDevice() const { return outputChannels != 0; }

  /// All nine keys: "id", "name", "inputChannels", "outputChannels",
  /// "isDefaultOutput", "isDefaultInput", "sampleRates" (an OZAnyVector),
  /// "currentSampleRate", "preferredSampleRate"; numbers as unsigned int.
  OZAnyMap toMap() const;

  /// A device built from the default, taking only the keys present (other
  /// keys are ignored). Values convert leniently (a text "48000" or a float
  /// reads as a number); a value that cannot convert throws std::bad_any_cast.
  static SystemAudioDevice fromMap(const OZAnyMap& map);

  /// Multi-line description for log lines (each line ends with a newline).
  std::string toString() const;
};

}  // namespace orvane

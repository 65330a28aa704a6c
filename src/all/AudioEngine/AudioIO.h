#pragma once
// The layer between an engine and the sound hardware: one device stream.
//
// AudioIO lists the sound devices, resolves which devices and channel counts
// a stream should use (the defaults for whatever the caller left at 0), opens
// one duplex, input-only or output-only stream of 32-bit float samples in
// planar layout, and calls one plain process callback per device block with
// arrays of channel pointers:
//
//   void process(float** inputs, unsigned nIn, float** outputs, unsigned nOut,
//                unsigned frames, unsigned sampleRate, void* userData);
//
// The callback always sees the channel counts the stream parameters asked
// for: when the device has fewer channels, the extra input channels are
// zeroed filler buffers and the extra output channels are written and then
// dropped. At most 128 channels per direction are supported.
//
// Errors are AudioIO::Error codes (0 = success) with log lines; getErrorString
// gives their texts. Nothing throws.
//
// Device identifiers come from the device library and shift when the system
// default or the device set changes. A device handed back by a host (with
// its name) is therefore looked up by name when its identifier now names a
// different device.
//
// Threads: every member function belongs to one control thread. The process
// callback runs on the device library's stream thread, with real-time
// scheduling requested; it must not allocate, lock or throw. The control side
// changes the working parameters only while no stream is open, and stop()
// returns only after the last callback has finished.
//
// Ownership: the process callback's user pointer is borrowed and must outlive
// the stream (stop() or destruction ends it).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioEngine/StreamParameters.h"
#include "AudioEngine/SystemAudioDevice.h"

namespace orvane {

class AudioIO {
 public:
  /// Audio back ends, numbered as the device library's newer interface numbers them.
  enum AudioAPI : unsigned int {
    unspecifiedApi = 0,
    coreAudioApi = 1,  ///< macOS
    alsaApi = 2,
    jackApi = 3,
    pulseAudioApi = 4,  ///< Linux
    ossApi = 5,
    asioApi = 6,
    wasapiApi = 7,
    directSoundApi = 8,
    dummyApi = 9,
  };

  /// Result codes; 0 is success. Texts: getErrorString.
  enum Error : unsigned int {
    noError = 0,
    warning = 1,
    unknownError = 2,
    noDevicesFound = 3,
    invalidDevice = 4,
    deviceDisconnected = 5,
    memoryError = 6,
    invalidParameter = 7,
    invalidUse = 8,
    driverError = 9,
    systemError = 10,
    threadError = 11,
  };

  using ProcessCallback = void (*)(float** inputs, unsigned int numberOfInputChannels, float** outputs,
                                   unsigned int numberOfOutputChannels, unsigned int frames, unsigned int sampleRate,
                                   void* userData);

  /// Channels per direction the stream and the callback can carry.
  static constexpr unsigned int maxChannels = 128;

  /// Creates the device library instance for `api` and resolves `params`
  /// once (logging the default devices). Never fails; problems are logged.
  AudioIO(AudioAPI api, const StreamParameters& params, ProcessCallback callback, void* userData);
  /// Stops any stream, then releases the device library.
  ~AudioIO();

  AudioIO(const AudioIO&) = delete;
  AudioIO& operator=(const AudioIO&) = delete;

  /// A fresh query of the devices, keyed by identifier.
  std::map<uint32_t, SystemAudioDevice> queryAudioDevices();
  /// Fresh queries in ascending id order: all devices, those with input
  /// channels, those with output channels.
  std::vector<SystemAudioDevice> getAudioDevices();
  std::vector<SystemAudioDevice> getInputDevices();
  std::vector<SystemAudioDevice> getOutputDevices();

  /// The devices of the working parameters (the last setup); empty when none.
  std::optional<SystemAudioDevice> getCurrentInputDevice() const;
  std::optional<SystemAudioDevice> getCurrentOutputDevice() const;

  /// The back end the device library actually uses.
  AudioAPI getAPI();

  /// Resolves `params` into the working parameters: devices left at id 0
  /// (or no longer present) become the defaults, channel counts left at 0
  /// become the devices' counts. 7 when neither direction is wanted or a
  /// direction would need more than 128 channels, 3 without devices, 8 while
  /// a stream is open.
  Error setupStreamParameters(bool useInput, bool useOutput, const StreamParameters& params);

  /// Sets up `params`, opens a stream at the first candidate rate that opens
  /// and starts it. On failure nothing stays open. 8 while a stream is open.
  Error start(bool useInput, bool useOutput, const StreamParameters& params);

  /// Ends the process callbacks of a running stream at once and lets the
  /// device library play out what it already queued in the background
  /// (RtAudioAdapter::requestStreamStop); stop() then waits for that. Lets an
  /// owner of several streams stop them all in the time of the longest
  /// play-out rather than their sum. No process callback runs once this
  /// returns.
  void beginStop();
  /// Stops and closes the stream, if any, and frees the filler buffers.
  /// Returns after the last process callback has finished.
  void stop();

  /// The text of an error code ("Unknown error code" for unknown codes).
  static std::string getErrorString(Error error);

  /// The working parameters of the last setup.
  const StreamParameters& getStreamParameters() const;
  /// Rate and block size of the open stream; 0 when no stream is open.
  uint32_t getSampleRate() const;
  uint32_t getBufferFrames() const;
  /// Frames of delay the device library reports for the open stream (its
  /// buffering between the callback and the device); 0 when no stream is
  /// open or the back end does not tell (PulseAudio).
  uint32_t getStreamLatency();
  /// Whether the stream is open and running. A stream whose device failed
  /// while running (any error the device library reported from the stream
  /// thread) is aborted at its next block and is then no longer running;
  /// stop() still closes it.
  bool isStreamRunning();
  /// Worst code the stream reported from its thread since it was opened:
  /// 0 none, 1 warnings only, higher for errors.
  Error getStreamError() const;

 private:
  struct Internals;
  std::unique_ptr<Internals> internals;
};

}  // namespace orvane

#include "AudioEngine/AudioIO.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "AudioEngine/RtAudioAdapter.h"
#include "AudioEngine/StreamWarningLimiter.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

enum class Direction { input, output };

uint32_t channelsOf(const SystemAudioDevice& device, Direction direction) {
  return direction == Direction::input ? device.inputChannels : device.outputChannels;
}

}  // namespace

struct AudioIO::Internals {
  // Warning limiters first: the adapter's error callback may use them until
  // the adapter is gone, and members are destroyed in reverse order.
  StreamWarningLimiter overflowWarnings;
  StreamWarningLimiter underflowWarnings;
  StreamWarningLimiter streamErrorWarnings;
  std::atomic<bool> abortLogged{false};
  // Published (release) once everything the stream thread reads is set up,
  // just before startStream. The device library may call us without taking
  // its own lock when the stream is already running by the time its thread
  // first looks, so this flag is what orders our setup before the first block.
  std::atomic<bool> streamReady{false};

  RtAudioAdapter::StreamOptions options;
  std::unique_ptr<RtAudioAdapter> rtAudio;
  ProcessCallback callback = nullptr;
  void* userData = nullptr;

  StreamParameters parameters;  // working parameters
  uint32_t bufferFrames = 0;
  uint32_t sampleRate = 0;
  // Device planes in the stream's blocks (what was opened per direction).
  uint32_t openedInputChannels = 0;
  uint32_t openedOutputChannels = 0;

  std::array<float*, maxChannels> inputPointers{};
  std::array<float*, maxChannels> outputPointers{};
  uint32_t inputFillerCount = 0;
  uint32_t outputFillerCount = 0;
  uint32_t fillerFrames = 0;
  std::array<std::unique_ptr<float[]>, maxChannels> inputFillers;
  std::array<std::unique_ptr<float[]>, maxChannels> outputFillers;

  Internals(AudioAPI api, ProcessCallback processCallback, void* processUserData)
      : callback(processCallback), userData(processUserData) {
    options.flags = RtAudioAdapter::nonInterleaved | RtAudioAdapter::scheduleRealtime;
    rtAudio = std::make_unique<RtAudioAdapter>(api, &Internals::onError, this);
  }

  void freeFillers() {
    for (auto& filler : inputFillers) filler.reset();
    for (auto& filler : outputFillers) filler.reset();
    inputFillerCount = 0;
    outputFillerCount = 0;
    fillerFrames = 0;
  }

  void allocateFillers(uint32_t inputCount, uint32_t outputCount, uint32_t frames) {
    freeFillers();
    fillerFrames = frames;
    for (uint32_t i = 0; i < inputCount; ++i) inputFillers[i] = std::make_unique<float[]>(frames);
    for (uint32_t i = 0; i < outputCount; ++i) outputFillers[i] = std::make_unique<float[]>(frames);
    inputFillerCount = inputCount;
    outputFillerCount = outputCount;
  }

  // Points channels [0, wanted) at the block's planes while the block has
  // them and at zeroed fillers after that.
  static void mapChannels(float* block, uint32_t planes, uint32_t wanted, unsigned int frames,
                          std::array<float*, maxChannels>& pointers,
                          std::array<std::unique_ptr<float[]>, maxChannels>& fillers) {
    uint32_t filler = 0;
    for (uint32_t i = 0; i < wanted; ++i) {
      if (i < planes) {
        pointers[i] = block + static_cast<size_t>(i) * frames;
      } else {
        float* buffer = fillers[filler++].get();
        std::memset(buffer, 0, sizeof(float) * frames);
        pointers[i] = buffer;
      }
    }
  }

  static void silence(void* output, uint32_t planes, unsigned int frames) {
    if (output != nullptr) std::memset(output, 0, sizeof(float) * planes * static_cast<size_t>(frames));
  }

  // Runs on the device library's stream thread: no allocation, no lock, no throw.
  static int streamCallback(void* output, void* input, unsigned int frames, double /*streamTime*/,
                            unsigned int status, void* pointer) {
    auto* self = static_cast<Internals*>(pointer);
    // Not set up yet: the adapter's planar blocks are zeroed at open, so
    // leaving them untouched plays silence.
    if (!self->streamReady.load(std::memory_order_acquire)) return 0;
    if (status == RtAudioAdapter::inputOverflow && self->overflowWarnings.admit()) {
      Logger::warning("[AudioIO] Stream input overflow detected.");
    } else if (status == RtAudioAdapter::outputUnderflow && self->underflowWarnings.admit()) {
      Logger::warning("[AudioIO] Stream output underflow detected.");
    }
    if (self->rtAudio->getStreamError() != 0) {
      // The device library reported a failure on this stream (with
      // PulseAudio: the connection to the server is gone). It would go on
      // calling us in a tight loop, so the stream ends here: silence, and
      // ask the library to abort. The control side sees the stream stopped.
      silence(output, self->openedOutputChannels, frames);
      if (!self->abortLogged.exchange(true)) Logger::error("[AudioIO] Stream aborted after a device error.");
      return 2;
    }
    if (self->callback == nullptr) return 0;

    const StreamParameters& parameters = self->parameters;
    const bool needsFillers = self->inputFillerCount != 0 || self->outputFillerCount != 0;
    if (needsFillers && frames > self->fillerFrames) {
      // The library granted one block size and keeps to it; a longer block
      // would not fit the fillers, so it is played as silence.
      silence(output, self->openedOutputChannels, frames);
      return 0;
    }
    uint32_t inputChannels = 0;
    uint32_t outputChannels = 0;
    if (input != nullptr) {
      inputChannels = parameters.numberOfInputChannels;
      mapChannels(static_cast<float*>(input), self->openedInputChannels, inputChannels, frames,
                  self->inputPointers, self->inputFillers);
    }
    if (output != nullptr) {
      outputChannels = parameters.numberOfOutputChannels;
      mapChannels(static_cast<float*>(output), self->openedOutputChannels, outputChannels, frames,
                  self->outputPointers, self->outputFillers);
    }
    try {
      self->callback(self->inputPointers.data(), inputChannels, self->outputPointers.data(), outputChannels, frames,
                     self->sampleRate, self->userData);
    } catch (...) {
      // A throwing process callback must not take the stream thread down.
      silence(output, self->openedOutputChannels, frames);
    }
    return 0;
  }

  // Every error the device library reports. Warnings from a stream thread
  // are rate-limited: a failing device reports one on every block.
  static void onError(unsigned int code, const std::string& message, bool onStreamThread, void* pointer) {
    auto* self = static_cast<Internals*>(pointer);
    const bool recurring = onStreamThread && code == RtAudioAdapter::warningCode;
    if (recurring && self != nullptr && !self->streamErrorWarnings.admit()) return;
    Logger::error("[AudioIO] Error: " + message);
  }

  // Keeps or replaces the selected device of one direction, as described in
  // setupStreamParameters.
  void resolveDevice(Direction direction, const std::map<uint32_t, SystemAudioDevice>& devices) {
    const bool isInput = direction == Direction::input;
    SystemAudioDevice& selected = isInput ? parameters.selectedInputDevice : parameters.selectedOutputDevice;
    uint32_t& channels = isInput ? parameters.numberOfInputChannels : parameters.numberOfOutputChannels;

    bool keep = false;
    if (selected.id != 0) {
      auto found = devices.find(selected.id);
      keep = found != devices.end() && channelsOf(found->second, direction) != 0 &&
             (selected.name.empty() || found->second.name == selected.name);
      if (!keep && !selected.name.empty()) {
        // Identifiers shift when the default device or the device set
        // changes; the name still tells which device the caller meant.
        for (const auto& [id, device] : devices) {
          if (device.name == selected.name && channelsOf(device, direction) != 0) {
            Logger::info("[AudioIO] Device '" + selected.name + "' now has ID " + std::to_string(id) + ".");
            selected.id = id;
            keep = true;
            break;
          }
        }
      }
      if (!keep) {
        Logger::info(std::string("[AudioIO] Selected ") + (isInput ? "input" : "output") + " device '" +
                     selected.name + "' (ID " + std::to_string(selected.id) + ") not found; using the default.");
      }
    }
    if (!keep) {
      const uint32_t defaultId = isInput ? rtAudio->getDefaultInputDevice() : rtAudio->getDefaultOutputDevice();
      if (defaultId != 0 && devices.count(defaultId) != 0) {
        Logger::info(std::string(isInput ? "[AudioIO] Default input device ID: " : "[AudioIO] Default output device ID: ") +
                     std::to_string(defaultId));
        selected = devices.at(defaultId);
      } else {
        Logger::error(isInput ? "[AudioIO] No default input device found." : "[AudioIO] No default output device found.");
        selected = SystemAudioDevice();
      }
    }
    if (auto fresh = devices.find(selected.id); fresh != devices.end()) selected = fresh->second;
    if (selected.isValid() && channels == 0) channels = channelsOf(selected, direction);
  }
};

AudioIO::AudioIO(AudioAPI api, const StreamParameters& params, ProcessCallback callback, void* userData)
    : internals(std::make_unique<Internals>(api, callback, userData)) {
  const std::string apiName = RtAudioAdapter::getApiName(api);
  Logger::info("[AudioIO] Creating AudioIO with API: " + apiName);
  const Error code = setupStreamParameters(true, true, params);
  if (code != noError) {
    Logger::error("[AudioIO] Failed to setup stream parameters: " + getErrorString(code));
  } else {
    Logger::info("[AudioIO] Successfully created AudioIO with API: " + apiName + "\nDefault stream parameters:\n" +
                 internals->parameters.toString());
  }
}

AudioIO::~AudioIO() {
  stop();
  internals->rtAudio.reset();
}

std::map<uint32_t, SystemAudioDevice> AudioIO::queryAudioDevices() {
  Logger::debug("[AudioIO] Querying audio devices...");
  std::map<uint32_t, SystemAudioDevice> devices;
  for (unsigned int id : internals->rtAudio->getDeviceIds()) {
    Logger::LogStream(Logger::debugStream) << "[AudioIO] Querying device ID: " << id;
    const SystemAudioDevice device = internals->rtAudio->getDeviceInfo(id);
    if (device.id == 0) continue;  // gone or not probed since the count was taken
    devices[device.id] = device;
  }
  Logger::LogStream(Logger::debugStream) << "[AudioIO] Found " << devices.size() << " audio devices.";
  return devices;
}

std::vector<SystemAudioDevice> AudioIO::getAudioDevices() {
  std::vector<SystemAudioDevice> list;
  for (const auto& entry : queryAudioDevices()) list.push_back(entry.second);
  return list;
}

std::vector<SystemAudioDevice> AudioIO::getInputDevices() {
  std::vector<SystemAudioDevice> list;
  for (const auto& entry : queryAudioDevices()) {
    if (entry.second.isInputDevice()) list.push_back(entry.second);
  }
  return list;
}

std::vector<SystemAudioDevice> AudioIO::getOutputDevices() {
  std::vector<SystemAudioDevice> list;
  for (const auto& entry : queryAudioDevices()) {
    if (entry.second.isOutputDevice()) list.push_back(entry.second);
  }
  return list;
}

std::optional<SystemAudioDevice> AudioIO::getCurrentInputDevice() const {
  if (internals->parameters.selectedInputDevice.id == 0) return std::nullopt;
  return internals->parameters.selectedInputDevice;
}

std::optional<SystemAudioDevice> AudioIO::getCurrentOutputDevice() const {
  if (internals->parameters.selectedOutputDevice.id == 0) return std::nullopt;
  return internals->parameters.selectedOutputDevice;
}

AudioIO::AudioAPI AudioIO::getAPI() { return static_cast<AudioAPI>(internals->rtAudio->getCurrentApi()); }

AudioIO::Error AudioIO::setupStreamParameters(bool useInput, bool useOutput, const StreamParameters& params) {
  Logger::info("[AudioIO] Setting up stream parameters...");
  if (!useInput && !useOutput) return invalidParameter;
  if (internals->rtAudio->isStreamOpen()) {
    // The stream thread reads the working parameters; they change only while
    // no stream is open.
    Logger::error("[AudioIO] Stream parameters cannot change while a stream is open.");
    return invalidUse;
  }
  StreamParameters& parameters = internals->parameters;
  parameters = params;

  const std::map<uint32_t, SystemAudioDevice> devices = queryAudioDevices();
  if (devices.empty()) return noDevicesFound;

  if (useInput) {
    internals->resolveDevice(Direction::input, devices);
  } else {
    parameters.selectedInputDevice = SystemAudioDevice();
    parameters.numberOfInputChannels = 0;
  }
  if (useOutput) {
    internals->resolveDevice(Direction::output, devices);
  } else {
    parameters.selectedOutputDevice = SystemAudioDevice();
    parameters.numberOfOutputChannels = 0;
  }

  if (parameters.numberOfInputChannels > maxChannels || parameters.numberOfOutputChannels > maxChannels) {
    Logger::error("[AudioIO] At most " + std::to_string(maxChannels) + " channels per direction are supported; " +
                  std::to_string(parameters.numberOfInputChannels) + " input and " +
                  std::to_string(parameters.numberOfOutputChannels) + " output channels were asked for.");
    return invalidParameter;
  }
  return noError;
}

AudioIO::Error AudioIO::start(bool useInput, bool useOutput, const StreamParameters& params) {
  Internals& io = *internals;
  if (io.rtAudio->isStreamOpen()) {
    Logger::error("[AudioIO] A stream is already open; stop it before starting again.");
    return invalidUse;
  }
  const Error setup = setupStreamParameters(useInput, useOutput, params);
  if (setup != noError) return setup;

  io.streamReady.store(false, std::memory_order_relaxed);  // before the stream thread exists
  const StreamParameters& parameters = io.parameters;
  RtAudioAdapter::DeviceParameters input;
  input.deviceId = parameters.selectedInputDevice.id;
  input.nChannels = std::min(parameters.numberOfInputChannels, parameters.selectedInputDevice.inputChannels);
  RtAudioAdapter::DeviceParameters output;
  output.deviceId = parameters.selectedOutputDevice.id;
  output.nChannels = std::min(parameters.numberOfOutputChannels, parameters.selectedOutputDevice.outputChannels);

  Logger::info("Opening stream with parameters:\n" + parameters.toString());

  const std::vector<uint32_t> rates = parameters.getValidSampleRates();
  if (rates.empty()) {
    Logger::error("[AudioIO] No valid sample rates found for the selected device.");
    return systemError;
  }

  Error lastError = unknownError;
  bool opened = false;
  for (uint32_t rate : rates) {
    Logger::info("[AudioIO] Trying to open stream with sample rate: " + std::to_string(rate));
    unsigned int frames = parameters.getPreferredBufferSizeForSampleRate(rate);
    const unsigned int code = io.rtAudio->openStream(useOutput ? &output : nullptr, useInput ? &input : nullptr, rate,
                                                     &frames, &Internals::streamCallback, &io, io.options);
    if (code == noError) {
      io.bufferFrames = frames;
      io.sampleRate = rate;
      opened = true;
      break;
    }
    lastError = static_cast<Error>(code);
    Logger::info("[AudioIO] Failed to open stream with sample rate: " + std::to_string(rate) +
                 ", error: " + io.rtAudio->getErrorText());
  }
  if (!opened) {
    Logger::error("[AudioIO] Failed to open stream: " + io.rtAudio->getErrorText());
    stop();
    return lastError;
  }

  // Set before startStream, which hands all of it to the stream thread.
  io.openedInputChannels = useInput ? input.nChannels : 0;
  io.openedOutputChannels = useOutput ? output.nChannels : 0;
  io.allocateFillers(useInput ? parameters.numberOfInputChannels - io.openedInputChannels : 0,
                     useOutput ? parameters.numberOfOutputChannels - io.openedOutputChannels : 0, io.bufferFrames);
  io.overflowWarnings.reset();
  io.underflowWarnings.reset();
  io.streamErrorWarnings.reset();
  io.abortLogged.store(false);
  io.streamReady.store(true, std::memory_order_release);

  const unsigned int code = io.rtAudio->startStream();
  if (code != noError || !io.rtAudio->isStreamRunning()) {
    Logger::error("[AudioIO] Failed to start stream: " + io.rtAudio->getErrorText());
    stop();
    return code != noError ? static_cast<Error>(code) : unknownError;
  }
  Logger::info("[AudioIO] Successfully opened stream. Sample rate: " + std::to_string(io.sampleRate) +
               ". Buffer size: " + std::to_string(io.bufferFrames));
  return noError;
}

void AudioIO::beginStop() {
  if (internals->rtAudio && internals->rtAudio->isStreamRunning()) internals->rtAudio->requestStreamStop();
}

void AudioIO::stop() {
  Internals& io = *internals;
  if (io.rtAudio) {
    // stopStream returns only after the last callback has run, so the
    // fillers can go afterwards.
    if (io.rtAudio->isStreamRunning()) io.rtAudio->stopStream();
    if (io.rtAudio->isStreamOpen()) io.rtAudio->closeStream();
  }
  io.freeFillers();
  io.openedInputChannels = 0;
  io.openedOutputChannels = 0;
  io.sampleRate = 0;
  io.bufferFrames = 0;
}

std::string AudioIO::getErrorString(Error error) {
  switch (error) {
    case noError: return "No error";
    case warning: return "Warning";
    case unknownError: return "Unknown error";
    case noDevicesFound: return "No devices found on system";
    case invalidDevice: return "An invalid device ID was specified";
    case deviceDisconnected: return "A device in use was disconnected";
    case memoryError: return "An error occurred during memory allocation";
    case invalidParameter: return "An invalid parameter was passed to a function";
    case invalidUse: return "A function was called incorrectly";
    case driverError: return "A system driver error occurred";
    case systemError: return "A system error occurred";
    case threadError: return "A thread error occurred";
  }
  return "Unknown error code";
}

const StreamParameters& AudioIO::getStreamParameters() const { return internals->parameters; }

uint32_t AudioIO::getSampleRate() const { return internals->sampleRate; }

uint32_t AudioIO::getBufferFrames() const { return internals->bufferFrames; }

uint32_t AudioIO::getStreamLatency() {
  const unsigned long frames = internals->rtAudio->getStreamLatency();
  return static_cast<uint32_t>(std::min<unsigned long>(frames, UINT32_MAX));
}

bool AudioIO::isStreamRunning() { return internals->rtAudio->isStreamRunning(); }

AudioIO::Error AudioIO::getStreamError() const { return static_cast<Error>(internals->rtAudio->getStreamError()); }

}  // namespace orvane

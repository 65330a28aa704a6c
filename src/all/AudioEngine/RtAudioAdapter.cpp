#include "AudioEngine/RtAudioAdapter.h"

#include <RtAudio.h>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>

namespace orvane {

namespace {

// 5.2's error callback has no user pointer, so errors are routed by thread:
// a control call marks its thread with the adapter it runs for, and the
// stream trampoline marks the stream thread with the adapter of its stream.
thread_local RtAudioAdapter* controlThreadAdapter = nullptr;
thread_local RtAudioAdapter* streamThreadAdapter = nullptr;

// Index = newer API number, value = 5.2 RtAudio::Api.
constexpr std::array<unsigned int, 10> libraryApiOf = {
    RtAudio::UNSPECIFIED,    RtAudio::MACOSX_CORE,  RtAudio::LINUX_ALSA,     RtAudio::UNIX_JACK,  RtAudio::LINUX_PULSE,
    RtAudio::LINUX_OSS,      RtAudio::WINDOWS_ASIO, RtAudio::WINDOWS_WASAPI, RtAudio::WINDOWS_DS, RtAudio::RTAUDIO_DUMMY,
};

// Index = 5.2 RtAudioError::Type, value = newer error code.
constexpr std::array<unsigned int, 11> errorCodeOf = {
    1,   // WARNING
    1,   // DEBUG_WARNING
    2,   // UNSPECIFIED
    3,   // NO_DEVICES_FOUND
    4,   // INVALID_DEVICE
    6,   // MEMORY_ERROR
    7,   // INVALID_PARAMETER
    8,   // INVALID_USE
    9,   // DRIVER_ERROR
    10,  // SYSTEM_ERROR
    11,  // THREAD_ERROR
};

constexpr unsigned int noDevicesFound = 3;
constexpr unsigned int unknownError = 2;

// A real error outranks a warning; among real errors the first one stays.
bool outranks(unsigned int code, unsigned int current) { return current == 0 || (current == 1 && code > 1); }

}  // namespace

// Marks the calling thread as working for one adapter for the length of a
// control call, so errors 5.2 sends to the callback land in that call's result.
class RtAudioAdapter::ControlScope {
 public:
  explicit ControlScope(RtAudioAdapter& adapter) : previous(controlThreadAdapter) {
    if (previous != &adapter) adapter.controlError = 0;
    controlThreadAdapter = &adapter;
  }
  ~ControlScope() { controlThreadAdapter = previous; }
  ControlScope(const ControlScope&) = delete;
  ControlScope& operator=(const ControlScope&) = delete;

 private:
  RtAudioAdapter* previous;
};

RtAudioAdapter::RtAudioAdapter(unsigned int api, ErrorCallback callback, void* userData)
    : errorCallback(callback), errorUserData(userData) {
  ControlScope scope(*this);
  try {
    library = std::make_unique<RtAudio>(static_cast<RtAudio::Api>(toLibraryApi(api)));
    library->showWarnings(true);
  } catch (const RtAudioError& e) {
    fail(fromLibraryErrorType(e.getType()), e.getMessage());
  } catch (const std::exception& e) {
    fail(unknownError, e.what());
  }
}

RtAudioAdapter::~RtAudioAdapter() {
  finishStopRequest();
  ControlScope scope(*this);
  try {
    if (library && library->isStreamOpen()) library->closeStream();
  } catch (...) {
    // Closing is best effort here; the library frees the stream itself.
  }
  try {
    library.reset();
  } catch (...) {
  }
}

std::string RtAudioAdapter::getApiName(unsigned int api) {
  if (api >= libraryApiOf.size()) return "";
  return RtAudio::getApiName(static_cast<RtAudio::Api>(libraryApiOf[api]));
}

unsigned int RtAudioAdapter::toLibraryApi(unsigned int api) {
  return api < libraryApiOf.size() ? libraryApiOf[api] : static_cast<unsigned int>(RtAudio::UNSPECIFIED);
}

unsigned int RtAudioAdapter::fromLibraryApi(unsigned int libraryApi) {
  for (unsigned int api = 0; api < libraryApiOf.size(); ++api) {
    if (libraryApiOf[api] == libraryApi) return api;
  }
  return 0;
}

unsigned int RtAudioAdapter::fromLibraryErrorType(unsigned int libraryType) {
  return libraryType < errorCodeOf.size() ? errorCodeOf[libraryType] : unknownError;
}

void RtAudioAdapter::onLibraryError(unsigned int libraryType, const std::string& message) {
  const unsigned int code = fromLibraryErrorType(libraryType);
  if (controlThreadAdapter != nullptr) {
    controlThreadAdapter->report(code, message, false);
  } else if (streamThreadAdapter != nullptr) {
    streamThreadAdapter->report(code, message, true);
  }
  // Anything else comes from a thread that no longer serves a stream of ours.
}

int RtAudioAdapter::streamTrampoline(void* output, void* input, unsigned int frames, double streamTime,
                                     unsigned int status, void* adapterPointer) {
  auto* adapter = static_cast<RtAudioAdapter*>(adapterPointer);
  streamThreadAdapter = adapter;
  return adapter->runClientCallback(output, input, frames, streamTime, status);
}

int RtAudioAdapter::runClientCallback(void* output, void* input, unsigned int frames, double streamTime,
                                      unsigned int status) {
  // Counted in before the flag is read, and requestStreamStop sets the flag
  // before it waits for the count to fall (both sequentially consistent), so
  // no client call starts or runs once that wait is over.
  inCallback.fetch_add(1);
  int result = 0;
  if (clientStopped.load()) {
    if (output != nullptr) std::fill_n(static_cast<float*>(output), static_cast<size_t>(frames) * outputChannels, 0.0f);
  } else {
    result = callClient(output, input, frames, streamTime, status);
  }
  inCallback.fetch_sub(1);
  return result;
}

int RtAudioAdapter::callClient(void* output, void* input, unsigned int frames, double streamTime,
                               unsigned int status) {
  if (!convertLayout) return clientCallback(output, input, frames, streamTime, status, clientUserData);
  auto* interleavedOutput = static_cast<float*>(output);
  const auto* interleavedInput = static_cast<const float*>(input);
  if (frames > planarFrames) {
    // The library keeps to the block size it granted; a longer block does not
    // fit the planar buffers and is played as silence.
    if (interleavedOutput != nullptr) std::fill_n(interleavedOutput, static_cast<size_t>(frames) * outputChannels, 0.0f);
    return 0;
  }
  if (interleavedInput != nullptr) {
    for (unsigned int c = 0; c < inputChannels; ++c) {
      float* plane = planarInput.data() + static_cast<size_t>(c) * frames;
      for (unsigned int i = 0; i < frames; ++i) plane[i] = interleavedInput[static_cast<size_t>(i) * inputChannels + c];
    }
  }
  const int result = clientCallback(interleavedOutput != nullptr ? planarOutput.data() : nullptr,
                                    interleavedInput != nullptr ? planarInput.data() : nullptr, frames, streamTime,
                                    status, clientUserData);
  if (interleavedOutput != nullptr) {
    for (unsigned int c = 0; c < outputChannels; ++c) {
      const float* plane = planarOutput.data() + static_cast<size_t>(c) * frames;
      for (unsigned int i = 0; i < frames; ++i) interleavedOutput[static_cast<size_t>(i) * outputChannels + c] = plane[i];
    }
  }
  return result;
}

void RtAudioAdapter::report(unsigned int code, const std::string& message, bool onStreamThread) {
  if (onStreamThread) {
    unsigned int current = streamError.load();
    while (outranks(code, current) && !streamError.compare_exchange_weak(current, code)) {
    }
  } else {
    errorText = message;
    if (outranks(code, controlError)) controlError = code;
  }
  if (errorCallback != nullptr) errorCallback(code, message, onStreamThread, errorUserData);
}

unsigned int RtAudioAdapter::fail(unsigned int code, const std::string& message) {
  report(code, message, false);
  return code;
}

template <typename Call>
unsigned int RtAudioAdapter::guarded(Call&& call) {
  try {
    call();
  } catch (const RtAudioError& e) {
    return fail(fromLibraryErrorType(e.getType()), e.getMessage());
  } catch (const std::exception& e) {
    return fail(unknownError, e.what());
  }
  return controlError;
}

unsigned int RtAudioAdapter::finishStopRequest() {
  if (!stopper.joinable()) return 0;
  stopper.join();
  return stopperCode;
}

unsigned int RtAudioAdapter::getCurrentApi() {
  finishStopRequest();
  ControlScope scope(*this);
  if (!library) return 0;
  return fromLibraryApi(library->getCurrentApi());
}

std::vector<unsigned int> RtAudioAdapter::getDeviceIds() {
  finishStopRequest();
  ControlScope scope(*this);
  std::vector<unsigned int> ids;
  if (!library) return ids;
  unsigned int count = 0;
  guarded([&] { count = library->getDeviceCount(); });
  ids.reserve(count);
  for (unsigned int index = 0; index < count; ++index) ids.push_back(index + 1);
  return ids;
}

SystemAudioDevice RtAudioAdapter::getDeviceInfo(unsigned int id) {
  finishStopRequest();
  ControlScope scope(*this);
  SystemAudioDevice device;
  if (!library || id == 0) return device;
  guarded([&] {
    const RtAudio::DeviceInfo found = library->getDeviceInfo(id - 1);
    if (!found.probed) return;
    device.id = id;
    device.name = found.name;
    device.inputChannels = found.inputChannels;
    device.outputChannels = found.outputChannels;
    device.isDefaultOutput = found.isDefaultOutput;
    device.isDefaultInput = found.isDefaultInput;
    device.sampleRates = found.sampleRates;
    device.preferredSampleRate = found.preferredSampleRate;
  });
  return device;
}

unsigned int RtAudioAdapter::getDefaultOutputDevice() {
  for (unsigned int id : getDeviceIds()) {
    if (getDeviceInfo(id).isDefaultOutput) return id;
  }
  return 0;
}

unsigned int RtAudioAdapter::getDefaultInputDevice() {
  for (unsigned int id : getDeviceIds()) {
    if (getDeviceInfo(id).isDefaultInput) return id;
  }
  return 0;
}

unsigned int RtAudioAdapter::openStream(const DeviceParameters* outputParameters,
                                        const DeviceParameters* inputParameters, unsigned int sampleRate,
                                        unsigned int* bufferFrames, StreamCallback callback, void* userData,
                                        const StreamOptions& options) {
  finishStopRequest();
  ControlScope scope(*this);
  if (!library) return fail(noDevicesFound, "No sound library back end is available.");
  if (library->isStreamOpen()) return fail(8, "A stream is already open.");

  // Identifier 0 becomes an index the library rejects as invalid, as it
  // rejects any other unknown device.
  auto toLibrary = [](const DeviceParameters& parameters) {
    RtAudio::StreamParameters converted;
    converted.deviceId = parameters.deviceId == 0 ? std::numeric_limits<unsigned int>::max() : parameters.deviceId - 1;
    converted.nChannels = parameters.nChannels;
    converted.firstChannel = parameters.firstChannel;
    return converted;
  };
  RtAudio::StreamParameters output;
  RtAudio::StreamParameters input;
  if (outputParameters != nullptr) output = toLibrary(*outputParameters);
  if (inputParameters != nullptr) input = toLibrary(*inputParameters);
  RtAudio::StreamOptions libraryOptions;
  convertLayout = (options.flags & nonInterleaved) != 0;
  libraryOptions.flags = options.flags & ~nonInterleaved;
  libraryOptions.numberOfBuffers = options.numberOfBuffers;
  libraryOptions.streamName = options.streamName;
  libraryOptions.priority = options.priority;

  // A captureless lambda has this class's access and converts to 5.2's
  // callback type, which takes the library's own error type.
  RtAudioErrorCallback errorHook = [](RtAudioError::Type type, const std::string& message) {
    onLibraryError(static_cast<unsigned int>(type), message);
  };

  streamError.store(0);
  clientStopped.store(false);
  clientCallback = callback;
  clientUserData = userData;
  // Everything the stream thread reads is set up before the library creates
  // that thread, so nothing written here afterwards races with a block. The
  // planar blocks take the requested size with headroom, since the library
  // may grant another block size.
  inputChannels = inputParameters != nullptr ? inputParameters->nChannels : 0;
  outputChannels = outputParameters != nullptr ? outputParameters->nChannels : 0;
  planarFrames = convertLayout ? std::max(*bufferFrames, minimumPlanarFrames) : 0;
  planarInput.assign(static_cast<size_t>(planarFrames) * inputChannels, 0.0f);
  planarOutput.assign(static_cast<size_t>(planarFrames) * outputChannels, 0.0f);
  const unsigned int code = guarded([&] {
    library->openStream(outputParameters != nullptr ? &output : nullptr, inputParameters != nullptr ? &input : nullptr,
                        RTAUDIO_FLOAT32, sampleRate, bufferFrames, &RtAudioAdapter::streamTrampoline, this,
                        &libraryOptions, errorHook);
  });
  if (code > 1) return code;
  if (!library->isStreamOpen()) return fail(unknownError, "The stream did not open.");
  if (*bufferFrames > planarFrames && convertLayout) {
    guarded([this] { library->closeStream(); });
    return fail(7, "The granted block of " + std::to_string(*bufferFrames) + " frames exceeds the prepared " +
                       std::to_string(planarFrames) + ".");
  }
  return 0;
}

unsigned int RtAudioAdapter::startStream() {
  finishStopRequest();
  ControlScope scope(*this);
  if (!library) return fail(noDevicesFound, "No sound library back end is available.");
  clientStopped.store(false);
  return guarded([this] { library->startStream(); });
}

unsigned int RtAudioAdapter::requestStreamStop() {
  finishStopRequest();
  if (!library || !library->isStreamRunning()) return 0;
  clientStopped.store(true);
  while (inCallback.load() != 0) std::this_thread::yield();
  try {
    stopper = std::thread([this] {
      ControlScope scope(*this);
      stopperCode = guarded([this] { library->stopStream(); });
    });
  } catch (const std::exception&) {
    return stopStream();  // no thread to spare: stop here and now
  }
  return 0;
}

unsigned int RtAudioAdapter::stopStream() {
  if (stopper.joinable()) return finishStopRequest();
  ControlScope scope(*this);
  if (!library) return 0;
  return guarded([this] { library->stopStream(); });
}

unsigned int RtAudioAdapter::closeStream() {
  finishStopRequest();
  ControlScope scope(*this);
  if (!library) return 0;
  return guarded([this] { library->closeStream(); });
}

bool RtAudioAdapter::isStreamOpen() {
  finishStopRequest();
  return library && library->isStreamOpen();
}

bool RtAudioAdapter::isStreamRunning() {
  finishStopRequest();
  return library && library->isStreamRunning();
}

unsigned int RtAudioAdapter::getStreamSampleRate() {
  finishStopRequest();
  ControlScope scope(*this);
  if (!library || !library->isStreamOpen()) return 0;
  unsigned int rate = 0;
  guarded([&] { rate = library->getStreamSampleRate(); });
  return rate;
}

unsigned long RtAudioAdapter::getStreamLatency() {
  finishStopRequest();
  ControlScope scope(*this);
  if (!library || !library->isStreamOpen()) return 0;
  long latency = 0;
  guarded([&] { latency = library->getStreamLatency(); });
  return latency > 0 ? static_cast<unsigned long>(latency) : 0;
}

std::string RtAudioAdapter::getErrorText() {
  finishStopRequest();
  return errorText;
}

unsigned int RtAudioAdapter::getStreamError() const { return streamError.load(); }

}  // namespace orvane

#pragma once
// The one place that talks to the RtAudio library the system ships (5.2).
//
// AudioIO is written against a newer RtAudio interface: API and error numbers
// of that interface, device identifiers that are never 0, calls that return
// an error code and keep the last error text. This adapter gives exactly that
// on top of 5.2. The mapping:
//
//   AudioIO (newer interface)            RtAudio 5.2
//   -----------------------------------  ----------------------------------------
//   API 0 unspecified                    UNSPECIFIED 0
//   API 1 Core Audio                     MACOSX_CORE 5
//   API 2 ALSA                           LINUX_ALSA 1
//   API 3 JACK                           UNIX_JACK 4
//   API 4 PulseAudio                     LINUX_PULSE 2
//   API 5 OSS                            LINUX_OSS 3
//   API 6 ASIO / 7 WASAPI / 8 DS         WINDOWS_ASIO 7 / WINDOWS_WASAPI 6 / WINDOWS_DS 8
//   API 9 dummy                          RTAUDIO_DUMMY 9 (other numbers: 0)
//   device id N (N >= 1; 0 = none)       device index N - 1
//   getDeviceIds()                       1 .. getDeviceCount()
//   getDeviceInfo(id) -> SystemAudioDevice  getDeviceInfo(id - 1); id = index + 1;
//                                        duplex channels and formats dropped
//   currentSampleRate                    (no such field) always 0
//   getStreamLatency                     the same call; PulseAudio: always 0
//   getDefaultOutput/InputDevice()       the first device whose isDefaultOutput /
//                                        isDefaultInput flag is set, else 0 (5.2
//                                        answers index 0 when it does not know,
//                                        and index 0 is a real device)
//   openStream/startStream -> code       they throw RtAudioError: caught, its
//                                        text kept as the error text, its type
//                                        mapped as below; once a stream is open
//                                        5.2 reports through the error callback
//                                        instead of throwing: caught there too
//   stopStream/closeStream/destruction   may throw or report as well: every
//                                        call is wrapped, nothing escapes
//   requestStreamStop (no 5.2 call)      5.2's stopStream plays out what the
//                                        server still queues (PulseAudio: about
//                                        a quarter to half a second) before it
//                                        returns; this ends the client callbacks
//                                        at once and runs that stopStream on a
//                                        helper thread, so several streams play
//                                        out at the same time; the next call of
//                                        any kind waits for it
//   error callback given at construction 5.2 takes it in openStream only; until
//                                        then its errors are exceptions
//   non-interleaved stream flag          the stream is opened interleaved and the
//                                        adapter converts each block to and from
//                                        planar buffers it allocates at open:
//                                        5.2's PulseAudio back end converts with a
//                                        buffer it never frees (one leak of a
//                                        block per stream opened)
//
//   error codes (newer)                  RtAudioError::Type (5.2)
//   0 no error                           -
//   1 warning                            WARNING 0, DEBUG_WARNING 1
//   2 unknown                            UNSPECIFIED 2
//   3 no devices found                   NO_DEVICES_FOUND 3
//   4 invalid device                     INVALID_DEVICE 4
//   5 device disconnected                - (5.2 has none)
//   6 memory error                       MEMORY_ERROR 5
//   7 invalid parameter                  INVALID_PARAMETER 6
//   8 invalid use                        INVALID_USE 7
//   9 driver error                       DRIVER_ERROR 8
//   10 system error                      SYSTEM_ERROR 9
//   11 thread error                      THREAD_ERROR 10
//
// More things 5.2 does that callers must allow for:
// - Its PulseAudio back end moves the default devices to the front of its
//   list, so identifiers shift when the default or the device set changes.
//   Re-check a device's name before trusting an identifier from earlier.
// - That list is process-wide and survives a failed query: once a server was
//   seen, losing it leaves the old devices listed (opening them then fails).
// - A failed open of a PulseAudio stream leaks a small handle (about 80
//   bytes) inside the library.
// - Once a stream runs, errors go to the error callback and a non-warning
//   one aborts the stream. A PulseAudio stream whose server connection is
//   gone reports only warnings, one per block, and then calls the stream
//   callback in a tight loop. The adapter records the worst code a running
//   stream reported (getStreamError) so that the stream callback can end it.
//
// Threads: one control thread calls everything except the stream callback.
// The stream callback runs on the library's stream thread; the error callback
// may run on either (the third argument says which).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioEngine/SystemAudioDevice.h"

class RtAudio;

namespace orvane {

class RtAudioAdapter {
 public:
  /// One direction of a stream; deviceId is an identifier (index + 1).
  struct DeviceParameters {
    unsigned int deviceId = 0;
    unsigned int nChannels = 0;
    unsigned int firstChannel = 0;
  };

  struct StreamOptions {
    unsigned int flags = 0;  ///< nonInterleaved | scheduleRealtime | ...
    unsigned int numberOfBuffers = 0;
    std::string streamName;
    int priority = 0;
  };

  // Flag and format values, the same in both library versions.
  static constexpr unsigned int nonInterleaved = 0x1;
  static constexpr unsigned int scheduleRealtime = 0x8;
  static constexpr unsigned long float32Format = 0x10;
  static constexpr unsigned int inputOverflow = 0x1;    ///< stream status bit
  static constexpr unsigned int outputUnderflow = 0x2;  ///< stream status bit
  static constexpr unsigned int warningCode = 1;        ///< error code of a warning

  /// Stream callback: (output block, input block, frames, stream time, status
  /// bits, user data) -> 0 to continue, 2 to abort the stream (it then stops
  /// without draining and waits to be closed).
  using StreamCallback = int (*)(void* output, void* input, unsigned int frames, double streamTime,
                                 unsigned int status, void* userData);
  /// Error callback: (error code, message, raised on the stream thread, user data).
  using ErrorCallback = void (*)(unsigned int code, const std::string& message, bool onStreamThread,
                                 void* userData);

  /// Creates the library instance for `api` (newer numbering) with warnings
  /// on. Never throws: when the library cannot be created, every query
  /// answers no devices and every stream call fails with code 3.
  RtAudioAdapter(unsigned int api, ErrorCallback errorCallback, void* errorUserData);
  /// Stops and closes any stream, then releases the library; never throws.
  ~RtAudioAdapter();

  RtAudioAdapter(const RtAudioAdapter&) = delete;
  RtAudioAdapter& operator=(const RtAudioAdapter&) = delete;

  /// Short name of an API in the newer numbering ("pulse", "core", ...); "" when unknown.
  static std::string getApiName(unsigned int api);
  /// Newer API number -> 5.2's, and back. Unknown numbers map to 0.
  static unsigned int toLibraryApi(unsigned int api);
  static unsigned int fromLibraryApi(unsigned int libraryApi);
  /// 5.2 RtAudioError::Type -> newer error code.
  static unsigned int fromLibraryErrorType(unsigned int libraryType);

  /// The API in use (newer numbering).
  unsigned int getCurrentApi();
  std::vector<unsigned int> getDeviceIds();
  /// Description of device `id`; an unknown id gives a device with id 0.
  SystemAudioDevice getDeviceInfo(unsigned int id);
  /// Identifier of the flagged default device of each direction; 0 when none.
  unsigned int getDefaultOutputDevice();
  unsigned int getDefaultInputDevice();

  /// Opens a stream of 32-bit float samples (null parameters: direction not
  /// used). `bufferFrames` is updated to what the library granted. Returns 0
  /// or an error code; the error text is then getErrorText().
  unsigned int openStream(const DeviceParameters* outputParameters, const DeviceParameters* inputParameters,
                          unsigned int sampleRate, unsigned int* bufferFrames, StreamCallback callback,
                          void* userData, const StreamOptions& options);
  unsigned int startStream();
  /// Ends the client callbacks of the running stream (none runs once this
  /// returns; blocks the library still asks for get silence) and lets the
  /// library stop the stream on a helper thread: with PulseAudio that plays
  /// out everything already handed to the server, which takes the length of
  /// the server's queue. Every later call first waits for that helper, so
  /// stopStream after requestStreamStop returns its result. Nothing happens
  /// for a stream that is not running.
  unsigned int requestStreamStop();
  unsigned int stopStream();
  unsigned int closeStream();
  bool isStreamOpen();
  bool isStreamRunning();
  /// Rate of the open stream; 0 when none is open.
  unsigned int getStreamSampleRate();
  /// Frames of delay the library reports for the open stream; 0 when none
  /// is open or the back end does not tell (5.2's PulseAudio back end never
  /// does: it leaves the stream's buffering to the server).
  unsigned long getStreamLatency();
  /// Text of the last error reported on the control thread.
  std::string getErrorText();
  /// Worst code the stream reported from its own thread since it was opened
  /// (0 none, 1 warnings only, higher: the stream was aborted). Any thread.
  unsigned int getStreamError() const;

 private:
  class ControlScope;
  friend class ControlScope;
  static void onLibraryError(unsigned int libraryType, const std::string& message);
  static int streamTrampoline(void* output, void* input, unsigned int frames, double streamTime,
                              unsigned int status, void* adapter);
  void report(unsigned int code, const std::string& message, bool onStreamThread);
  // Runs one library call, turning what it throws into an error code.
  template <typename Call>
  unsigned int guarded(Call&& call);
  int runClientCallback(void* output, void* input, unsigned int frames, double streamTime, unsigned int status);
  int callClient(void* output, void* input, unsigned int frames, double streamTime, unsigned int status);
  unsigned int fail(unsigned int code, const std::string& message);
  /// Waits for the helper of requestStreamStop, if any; its result.
  unsigned int finishStopRequest();

  std::unique_ptr<RtAudio> library;
  ErrorCallback errorCallback;
  void* errorUserData;
  StreamCallback clientCallback = nullptr;
  void* clientUserData = nullptr;
  // Planar blocks for a stream opened interleaved on behalf of a planar client.
  bool convertLayout = false;
  unsigned int inputChannels = 0;
  unsigned int outputChannels = 0;
  unsigned int planarFrames = 0;
  static constexpr unsigned int minimumPlanarFrames = 8192;
  std::vector<float> planarInput;
  std::vector<float> planarOutput;
  std::string errorText;
  unsigned int controlError = 0;  // worst code reported during the current control call
  std::atomic<unsigned int> streamError{0};
  // requestStreamStop: set before the helper starts; the stream callback
  // counts itself in `inCallback` and calls the client only while clear.
  std::atomic<bool> clientStopped{false};
  std::atomic<int> inCallback{0};
  std::thread stopper;
  unsigned int stopperCode = 0;
};

}  // namespace orvane

/*
 * Checks the translation between the engine's own numbers and RtAudio's, in both directions for
 * the APIs and from library to engine for the errors, then the error texts and the limiter that
 * thins out repeated stream warnings. The translations are static calls run over tables of pairs,
 * and each table is followed by numbers outside it to pin the fallback. The limiter keeps state
 * between calls, so its checks depend on their order. It receives the time as an argument, which
 * lets the test choose exact instants without waiting.
 */
#include "AudioEngine/RtAudioAdapter.h"

#include <gtest/gtest.h>

#include <RtAudio.h>

#include "AudioEngine/AudioIO.h"
#include "AudioEngine/StreamWarningLimiter.h"

using namespace orvane;

TEST(RtAudioAdapter, ApiNumbersTranslateBothWays) {
  // `name` is both the expected result of `getApiName` and the label printed when a row fails.
  struct Case {
    AudioIO::AudioAPI api;
    RtAudio::Api library;
    const char* name;
  };
  for (const Case& c : {
           Case{AudioIO::unspecifiedApi, RtAudio::UNSPECIFIED, "unspecified"},
           Case{AudioIO::coreAudioApi, RtAudio::MACOSX_CORE, "core"},
           Case{AudioIO::alsaApi, RtAudio::LINUX_ALSA, "alsa"},
           Case{AudioIO::jackApi, RtAudio::UNIX_JACK, "jack"},
           Case{AudioIO::pulseAudioApi, RtAudio::LINUX_PULSE, "pulse"},
           Case{AudioIO::ossApi, RtAudio::LINUX_OSS, "oss"},
           Case{AudioIO::asioApi, RtAudio::WINDOWS_ASIO, "asio"},
           Case{AudioIO::wasapiApi, RtAudio::WINDOWS_WASAPI, "wasapi"},
           Case{AudioIO::directSoundApi, RtAudio::WINDOWS_DS, "ds"},
           Case{AudioIO::dummyApi, RtAudio::RTAUDIO_DUMMY, "dummy"},
       }) {
    EXPECT_EQ(RtAudioAdapter::toLibraryApi(c.api), static_cast<unsigned int>(c.library)) << c.name;
    EXPECT_EQ(RtAudioAdapter::fromLibraryApi(c.library), static_cast<unsigned int>(c.api)) << c.name;
    EXPECT_EQ(RtAudioAdapter::getApiName(c.api), c.name);
  }
  // The two numbers the builds use.
  EXPECT_EQ(AudioIO::pulseAudioApi, 4u);
  EXPECT_EQ(AudioIO::coreAudioApi, 1u);
  // A number outside the table falls back to UNSPECIFIED, but its name is empty rather than
  // "unspecified", so the name tells an unknown API from an unspecified one.
  EXPECT_EQ(RtAudioAdapter::toLibraryApi(77), static_cast<unsigned int>(RtAudio::UNSPECIFIED));
  EXPECT_EQ(RtAudioAdapter::getApiName(77), "");
}

// The mapping is not one to one: both warning types become `AudioIO::warning`, so the library's
// type can't be recovered from the code.
TEST(RtAudioAdapter, LibraryErrorTypesMapToErrorCodes) {
  struct Case {
    RtAudioError::Type type;
    AudioIO::Error code;
  };
  for (const Case& c : {
           Case{RtAudioError::WARNING, AudioIO::warning},
           Case{RtAudioError::DEBUG_WARNING, AudioIO::warning},
           Case{RtAudioError::UNSPECIFIED, AudioIO::unknownError},
           Case{RtAudioError::NO_DEVICES_FOUND, AudioIO::noDevicesFound},
           Case{RtAudioError::INVALID_DEVICE, AudioIO::invalidDevice},
           Case{RtAudioError::MEMORY_ERROR, AudioIO::memoryError},
           Case{RtAudioError::INVALID_PARAMETER, AudioIO::invalidParameter},
           Case{RtAudioError::INVALID_USE, AudioIO::invalidUse},
           Case{RtAudioError::DRIVER_ERROR, AudioIO::driverError},
           Case{RtAudioError::SYSTEM_ERROR, AudioIO::systemError},
           Case{RtAudioError::THREAD_ERROR, AudioIO::threadError},
       }) {
    EXPECT_EQ(RtAudioAdapter::fromLibraryErrorType(c.type), static_cast<unsigned int>(c.code)) << c.type;
  }
  // An unlisted type is reported as an unknown error, the same code UNSPECIFIED gets.
  EXPECT_EQ(RtAudioAdapter::fromLibraryErrorType(99), static_cast<unsigned int>(AudioIO::unknownError));
}

TEST(AudioIO, ErrorStrings) {
  // The position in this array is the error code, so the order has to follow the enum. A new code
  // needs its text here and a higher bound in the loop and in the check for 12 below.
  const char* const texts[] = {
      "No error",
      "Warning",
      "Unknown error",
      "No devices found on system",
      "An invalid device ID was specified",
      "A device in use was disconnected",
      "An error occurred during memory allocation",
      "An invalid parameter was passed to a function",
      "A function was called incorrectly",
      "A system driver error occurred",
      "A system error occurred",
      "A thread error occurred",
  };
  for (unsigned int code = 0; code < 12; ++code) {
    EXPECT_EQ(AudioIO::getErrorString(static_cast<AudioIO::Error>(code)), texts[code]) << code;
  }
  EXPECT_EQ(AudioIO::getErrorString(static_cast<AudioIO::Error>(12)), "Unknown error code");
  // This value doesn't fit a signed 32-bit int. It would turn negative there and slip past a check
  // of the upper bound alone.
  EXPECT_EQ(AudioIO::getErrorString(static_cast<AudioIO::Error>(4000000000u)), "Unknown error code");
}

TEST(StreamWarningLimiter, AdmitsOncePerInterval) {
  StreamWarningLimiter limiter(1000);
  EXPECT_TRUE(limiter.admit(-5000));  // any first time is admitted
  EXPECT_FALSE(limiter.admit(-4500));
  // 999 after the admission at -5000 is still too early, while exactly 1000 after it, at -4000, is
  // admitted. The refused call at -4500 does not restart the interval.
  EXPECT_FALSE(limiter.admit(-4001));
  EXPECT_TRUE(limiter.admit(-4000));
  // Makes 100 calls, from -3999 to -3009, the last one 991 after the admission at -4000.
  for (int64_t t = -3999; t < -3000; t += 10) EXPECT_FALSE(limiter.admit(t));
  EXPECT_TRUE(limiter.admit(-2000));
  // Two refusals before the loop and 100 in it. Admitted calls don't clear the count.
  EXPECT_EQ(limiter.getSuppressedCount(), 102u);

  limiter.reset();
  EXPECT_EQ(limiter.getSuppressedCount(), 0u);
  // Only 1 after the last admission, so it passes because the reset also forgot that time.
  EXPECT_TRUE(limiter.admit(-1999));
}

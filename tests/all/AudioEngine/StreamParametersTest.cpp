/*
 * Checks how device descriptions and stream settings travel through maps and text, and how a
 * buffer size and sample rate are chosen from them. Devices are plain values filled in by hand, so
 * no audio hardware is involved. Their rate lists and preferred rates decide which rates are valid
 * and which one is optimal. The optimal rate then leads the candidate list, unless the settings
 * hold a valid preferred rate, which goes before it. Reading settings from a map changes only the
 * keys present, and nothing at all if a value can't be converted.
 */
#include "AudioEngine/StreamParameters.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "AudioEngine/SystemAudioDevice.h"
#include "RecordingLogDestination.h"
#include "Values/OZAnyVector.h"

using namespace orvane;

namespace {

// Both channel counts are 2, so the device can serve as input or output. The current rate is left
// as constructed, and tests that need one set it afterwards.
SystemAudioDevice makeDevice(uint32_t id, std::vector<uint32_t> rates, uint32_t preferred) {
  SystemAudioDevice device;
  device.id = id;
  device.name = "device " + std::to_string(id);
  device.inputChannels = 2;
  device.outputChannels = 2;
  device.sampleRates = std::move(rates);
  device.preferredSampleRate = preferred;
  return device;
}

}  // namespace

// Fields that could be mixed up get different values (1 input and 6 output channels, opposite
// default flags, current 48000 against preferred 44100), so a swapped pair fails.
TEST(SystemAudioDevice, MapRoundTripKeepsEveryField) {
  SystemAudioDevice device;
  device.id = 7;
  device.name = "Speakers";
  device.inputChannels = 1;
  device.outputChannels = 6;
  device.isDefaultOutput = true;
  device.isDefaultInput = false;
  device.sampleRates = {44100, 48000, 96000};
  device.currentSampleRate = 48000;
  device.preferredSampleRate = 44100;

  const OZAnyMap map = device.toMap();
  // One key for each field set above. A field added to the map has to raise this number and join
  // the comparisons below.
  EXPECT_EQ(map.size(), 9u);
  EXPECT_EQ(OZAny::convert<unsigned int>(map["id"]), 7u);
  EXPECT_EQ(map.get<OZAnyVector>("sampleRates").size(), 3u);
  // Numbers travel as unsigned int, exactly.
  EXPECT_NO_THROW(std::any_cast<unsigned int>(map["outputChannels"].toAny()));

  const SystemAudioDevice back = SystemAudioDevice::fromMap(map);
  EXPECT_EQ(back.id, device.id);
  EXPECT_EQ(back.name, device.name);
  EXPECT_EQ(back.inputChannels, device.inputChannels);
  EXPECT_EQ(back.outputChannels, device.outputChannels);
  EXPECT_EQ(back.isDefaultOutput, device.isDefaultOutput);
  EXPECT_EQ(back.isDefaultInput, device.isDefaultInput);
  EXPECT_EQ(back.sampleRates, device.sampleRates);
  EXPECT_EQ(back.currentSampleRate, device.currentSampleRate);
  EXPECT_EQ(back.preferredSampleRate, device.preferredSampleRate);
}

TEST(SystemAudioDevice, DefaultDeviceWritesZeroAndAnEmptyRateList) {
  const SystemAudioDevice device;
  EXPECT_FALSE(device.isValid());
  EXPECT_FALSE(device.isInputDevice());
  EXPECT_FALSE(device.isOutputDevice());
  // Empty fields are still written: the id appears as 0 and the rate list as an empty vector, so a
  // reader of the map finds both keys.
  const OZAnyMap map = device.toMap();
  EXPECT_EQ(OZAny::convert<unsigned int>(map["id"]), 0u);
  EXPECT_EQ(map.get<OZAnyVector>("sampleRates").size(), 0u);
}

TEST(SystemAudioDevice, FromMapTakesOnlyPresentKeysAndConvertsLeniently) {
  // JSON numbers arrive as int, hosts may send texts or floats.
  const SystemAudioDevice device = SystemAudioDevice::fromMap(
      OZAnyMap{{"id", "3"}, {"outputChannels", 2.0f}, {"isDefaultInput", 1}, {"unknown", "ignored"},
               {"sampleRates", OZAny{44100, "48000"}}});
  // The text "3", the float 2.0 and the integer 1 each become the field's own type. List elements
  // are converted one by one, so numbers and texts may be mixed.
  EXPECT_EQ(device.id, 3u);
  EXPECT_EQ(device.outputChannels, 2u);
  EXPECT_TRUE(device.isDefaultInput);
  EXPECT_EQ(device.sampleRates, (std::vector<uint32_t>{44100, 48000}));
  // Keys missing from the map leave these fields as in a default device, and the unknown key
  // raises no error.
  EXPECT_EQ(device.name, "");
  EXPECT_EQ(device.inputChannels, 0u);
  EXPECT_EQ(device.preferredSampleRate, 0u);
}

// Covers three places where conversion can fail: a text that is no number, a single number where a
// list belongs, and a bad element inside a proper list.
TEST(SystemAudioDevice, UnconvertibleValueThrowsBadAnyCast) {
  EXPECT_THROW(SystemAudioDevice::fromMap(OZAnyMap{{"id", "three"}}), std::bad_any_cast);
  EXPECT_THROW(SystemAudioDevice::fromMap(OZAnyMap{{"sampleRates", 48000}}), std::bad_any_cast);
  EXPECT_THROW(SystemAudioDevice::fromMap(OZAnyMap{{"sampleRates", OZAny{"fast"}}}), std::bad_any_cast);
}

TEST(SystemAudioDevice, TextForm) {
  SystemAudioDevice device = makeDevice(2, {44100, 48000}, 48000);
  device.isDefaultOutput = true;
  device.currentSampleRate = 44100;
  // Flags print as 0 or 1, and each rate is followed by a space, the last one included, hence the
  // blank before the line break.
  EXPECT_EQ(device.toString(),
            " Device ID: 2\n Device name: device 2\n Input channels: 2\n Output channels: 2\n"
            " Default input: 0\n Default output: 1\n"
            " Supported sample rates: 44100 48000 \n"
            " Current sample rate: 44100\n"
            " Preferred sample rate: 48000\n");
}

TEST(StreamParameters, TextFormWithAndWithoutDevices) {
  StreamParameters parameters;
  parameters.numberOfOutputChannels = 2;
  parameters.preferredBufferSize = 256;
  parameters.preferredSampleRate = 48000;
  EXPECT_EQ(parameters.toString(),
            "Input device: No input device selected.\n\n"
            "Output device: No output device selected.\n\n"
            "Input channels: 0\nOutput channels: 2\nPreferred buffer size: 256\nPreferred sample rate: 48000\n");

  // Selecting a device replaces the "No output device selected." sentence with the device's own
  // text. The expectation takes that text from `toString`, so only the framing around it is fixed
  // here.
  parameters.selectedOutputDevice = makeDevice(5, {48000}, 48000);
  EXPECT_EQ(parameters.toString(), "Input device: No input device selected.\n\nOutput device: \n" +
                                       parameters.selectedOutputDevice.toString() +
                                       "\nInput channels: 0\nOutput channels: 2\nPreferred buffer size: 256\n"
                                       "Preferred sample rate: 48000\n");
}

TEST(StreamParameters, FromMapIsAPartialUpdate) {
  StreamParameters parameters;
  parameters.selectedOutputDevice = makeDevice(4, {48000}, 48000);
  parameters.numberOfOutputChannels = 2;
  parameters.preferredBufferSize = 128;

  // With a single key given, the buffer size, channel count and device set above must survive.
  parameters.fromMap(OZAnyMap{{"preferredSampleRate", 48000}});
  EXPECT_EQ(parameters.preferredSampleRate, 48000u);
  EXPECT_EQ(parameters.preferredBufferSize, 128u);
  EXPECT_EQ(parameters.numberOfOutputChannels, 2u);
  EXPECT_EQ(parameters.selectedOutputDevice.name, "device 4");

  // A device key replaces the whole device: absent fields become empty.
  parameters.fromMap(OZAnyMap{{"selectedOutputDevice", OZAny(OZAnyMap{{"id", 3}})}});
  // The name and rates of device 4 are gone: the new device is built from its map alone, not
  // merged over the old one.
  EXPECT_EQ(parameters.selectedOutputDevice.id, 3u);
  EXPECT_EQ(parameters.selectedOutputDevice.name, "");
  EXPECT_TRUE(parameters.selectedOutputDevice.sampleRates.empty());

  // Settings convert as leniently as device fields do: a text and a double both end up as unsigned
  // numbers.
  parameters.fromMap(OZAnyMap{{"numberOfInputChannels", "1"}, {"numberOfOutputChannels", 6},
                              {"preferredBufferSize", 512.0}, {"selectedInputDevice", OZAny(OZAnyMap{{"id", 9}})}});
  EXPECT_EQ(parameters.numberOfInputChannels, 1u);
  EXPECT_EQ(parameters.numberOfOutputChannels, 6u);
  EXPECT_EQ(parameters.preferredBufferSize, 512u);
  EXPECT_EQ(parameters.selectedInputDevice.id, 9u);
}

TEST(StreamParameters, FromMapWithABadValueChangesNothing) {
  StreamParameters parameters;
  parameters.numberOfOutputChannels = 2;
  // The valid 8 is paired with an unusable rate. The count must still be 2 afterwards, so an
  // update has to be all or nothing, whichever key fails.
  EXPECT_THROW(parameters.fromMap(OZAnyMap{{"numberOfOutputChannels", 8}, {"preferredSampleRate", "fast"}}),
               std::bad_any_cast);
  // A bare id is not accepted for a device; the value has to be a map.
  EXPECT_THROW(parameters.fromMap(OZAnyMap{{"selectedInputDevice", 3}}), std::bad_any_cast);
  EXPECT_EQ(parameters.numberOfOutputChannels, 2u);
  EXPECT_EQ(parameters.selectedInputDevice.id, 0u);
}

// The preferred size counts only if the preferred rate is 0 or equals the rate asked for.
// Otherwise, and when no size is set, the result is a hundredth of the rate: 22050 gives 220, and
// a rate of 0 gives 0.
TEST(StreamParameters, BufferSizeForRate) {
  struct Case {
    uint32_t preferredBufferSize;
    uint32_t preferredSampleRate;
    uint32_t rate;
    uint32_t expected;
  };
  for (const Case& c : {
           Case{256, 48000, 44100, 441},  // meant for another rate: 10 ms instead
           Case{256, 0, 44100, 256},
           Case{256, 44100, 44100, 256},
           Case{0, 0, 44100, 441},
           Case{0, 0, 48000, 480},
           Case{0, 0, 22050, 220},  // truncated toward zero
           Case{0, 0, 0, 0},
       }) {
    StreamParameters parameters;
    parameters.preferredBufferSize = c.preferredBufferSize;
    parameters.preferredSampleRate = c.preferredSampleRate;
    EXPECT_EQ(parameters.getPreferredBufferSizeForSampleRate(c.rate), c.expected)
        << c.preferredBufferSize << " / " << c.preferredSampleRate << " at " << c.rate;
  }
}

// A rate is valid if every selected device lists it. A side without a device sets no limit, but
// with no device at all no rate passes.
TEST(StreamParameters, ValidRatesNeedEverySelectedDevice) {
  StreamParameters parameters;
  EXPECT_FALSE(parameters.isValidSampleRate(48000));  // no device
  parameters.selectedInputDevice = makeDevice(1, {44100, 48000}, 48000);
  EXPECT_TRUE(parameters.isValidSampleRate(44100));
  EXPECT_FALSE(parameters.isValidSampleRate(96000));
  EXPECT_FALSE(parameters.isValidSampleRate(0));
  // The lists now share only 48000, so 44100, valid a moment ago with the input alone, is refused.
  parameters.selectedOutputDevice = makeDevice(2, {48000, 96000}, 96000);
  EXPECT_FALSE(parameters.isValidSampleRate(44100));
  EXPECT_TRUE(parameters.isValidSampleRate(48000));
  // Assigning a default device deselects the input, and 96000 becomes valid because only the
  // output's list counts.
  parameters.selectedInputDevice = SystemAudioDevice();
  EXPECT_TRUE(parameters.isValidSampleRate(96000));
}

// The order is a valid preferred rate, the optimal rate, a listed current rate, then the remaining
// rates of the input and of the output, each rate once. For inputs 44100, 48000 and outputs 48000,
// 96000, neither device's preferred rate is shared, so the common 48000 leads, followed by 44100
// and 96000. Rates that only one device lists therefore stay in as later candidates.
TEST(StreamParameters, CandidateRatesInOrder) {
  struct Case {
    const char* what;
    SystemAudioDevice input;
    SystemAudioDevice output;
    uint32_t preferredSampleRate;
    // Does not depend on `preferredSampleRate`: with 44100 preferred and valid, the optimal rate
    // is still 48000 and only the candidate order changes.
    uint32_t expectedOptimal;
    std::vector<uint32_t> expected;
  };
  // The current rate here is in the device's list and may become a candidate. The 22050 of the
  // next device is not in its list and must be dropped.
  SystemAudioDevice withCurrent = makeDevice(2, {32000, 48000}, 48000);
  withCurrent.currentSampleRate = 32000;
  SystemAudioDevice unlistedCurrent = makeDevice(2, {48000}, 48000);
  unlistedCurrent.currentSampleRate = 22050;
  const std::vector<Case> cases = {
      {"both prefer 48000", makeDevice(1, {44100, 48000}, 48000), makeDevice(2, {48000}, 48000), 0, 48000,
       {48000, 44100}},
      {"first common rate of the input list", makeDevice(1, {44100, 48000}, 44100),
       makeDevice(2, {48000, 96000}, 96000), 0, 48000, {48000, 44100, 96000}},
      {"output's preferred rate listed by the input", makeDevice(1, {44100, 96000}, 44100),
       makeDevice(2, {96000}, 96000), 0, 96000, {96000, 44100}},
      {"valid preferred rate first", makeDevice(1, {44100, 48000}, 48000), makeDevice(2, {44100, 48000}, 48000),
       44100, 48000, {44100, 48000}},
      {"invalid preferred rate skipped", makeDevice(1, {48000}, 48000), makeDevice(2, {48000}, 48000), 12345, 48000,
       {48000}},
      {"output only, current rate after the optimal one", SystemAudioDevice(), withCurrent, 0, 48000,
       {48000, 32000}},
      {"a current rate the device does not list is not a candidate", SystemAudioDevice(), unlistedCurrent, 0, 48000,
       {48000}},
      {"input only", makeDevice(1, {16000, 8000}, 8000), SystemAudioDevice(), 0, 8000, {8000, 16000}},
      {"no device", SystemAudioDevice(), SystemAudioDevice(), 48000, 0, {0}},
  };
  // In the last case nothing is selected, so even the preferred 48000 is invalid. The candidate
  // list then holds a single 0 instead of being empty, and callers have to expect that.
  for (const Case& c : cases) {
    StreamParameters parameters;
    parameters.selectedInputDevice = c.input;
    parameters.selectedOutputDevice = c.output;
    parameters.preferredSampleRate = c.preferredSampleRate;
    EXPECT_EQ(parameters.getOptimalSampleRate(), c.expectedOptimal) << c.what;
    EXPECT_EQ(parameters.getValidSampleRates(), c.expected) << c.what;
  }
}

TEST(StreamParameters, OptimalRateWarnsWhenItCanOnlyGuess) {
  LogRecorder log(LogLevel::debug);
  StreamParameters parameters;
  // With nothing selected the answer is 0, and the warning is what tells this apart from a real
  // choice.
  EXPECT_EQ(parameters.getOptimalSampleRate(), 0u);
  EXPECT_EQ(log.countContaining("[AudioIO] No input or output device available. Returning 0 as preferred sample rate."), 1);

  // The two lists have no rate in common, so no answer can suit both devices.
  parameters.selectedInputDevice = makeDevice(1, {44100}, 44100);
  parameters.selectedOutputDevice = makeDevice(2, {48000}, 48000);
  // The input's preferred rate wins, although the output doesn't list it. A caller can't take the
  // optimal rate as valid for both devices.
  EXPECT_EQ(parameters.getOptimalSampleRate(), 44100u);
  EXPECT_EQ(log.countContaining("[AudioIO] Could not find a common sample rate. Using preferred input sample rate."), 1);
  // Steps 5 and 6 still add each device's own rates.
  EXPECT_EQ(parameters.getValidSampleRates(), (std::vector<uint32_t>{44100, 48000}));
}

// The analysis sinks driven directly through their negotiation and block
// calls: the clipping detector node, the VU meter (checked against sox's
// `stats`) and the tap node.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraphNodes/ClippingDetector/ClippingDetectorNode.h"
#include "AudioGraphNodes/Tap/TapAudioNode.h"
#include "AudioGraphNodes/VUMeter/MeterLUT.h"
#include "AudioGraphNodes/VUMeter/VUMeterNode.h"
#include "InitializedSDKTest.h"
#include "RecordingLogDestination.h"
#include "SoxSignal.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

using AnalysisNodesTest = orvane::test::InitializedSDKTest;

// Offers one format to a sink and returns whether it was accepted. The format is compared
// afterwards in both cases, so a refusal may not alter it either.
bool negotiate(SingleBusAudioSinkNode& node, AudioBusFormat format) {
  AudioBusFormatArray<1> formats;
  formats.getBusFormat(0) = format;
  const bool accepted = node.setBusFormats(formats);
  EXPECT_EQ(formats.getBusFormat(0), format);  // a sink never changes it
  return accepted;
}

}  // namespace

TEST_F(AnalysisNodesTest, ClippingDetectorNodeTakesMonoAndKeepsTheLastVerdict) {
  ClippingDetectorNode node;
  EXPECT_EQ(node.getClipping(), 0);
  EXPECT_FALSE(negotiate(node, AudioBusFormat(48000, 2, 256)));
  EXPECT_TRUE(negotiate(node, AudioBusFormat(48000, 1, 256)));

  TestAudioBlock block(1, 5);
  // The first block has three equal samples of 0.9 in a row and gives 2. The second goes above 1.0
  // and gives 1. The third has a run of just two equal samples and gives 0, which also shows that
  // the verdict is replaced with each block.
  const std::vector<std::vector<float>> blocks{
      {0.5f, 0.9f, 0.9f, 0.9f, 0.3f}, {0.2f, 1.0001f, 5.0f, 0.0f, 0.0f}, {0.5f, 0.9f, 0.9f, 0.3f, 0.0f}};
  const int verdicts[] = {2, 1, 0};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    block.fill([&](std::uint32_t, std::uint32_t f) { return blocks[i][f]; });
    AudioBus bus = block.bus();
    EXPECT_TRUE(node.consume(bus));
    EXPECT_EQ(node.getClipping(), verdicts[i]);
  }
  // Channel 0 of an interleaved stereo block, and an unconnected bus (silence).
  TestAudioBlock stereo(2, 4, 48000, true);
  // Channel 0 reads 0.1, -0.8, -0.8, -0.8, a negative run of three, so the verdict is 2. Channel 1
  // holds 9.0 throughout; reading it by mistake would mean samples above 1.0.
  stereo.fill([](std::uint32_t c, std::uint32_t f) { return c == 0 ? (f == 0 ? 0.1f : -0.8f) : 9.0f; });
  AudioBus stereoBus = stereo.bus();
  node.consume(stereoBus);
  EXPECT_EQ(node.getClipping(), 2);
  AudioBus unconnected;
  node.consume(unconnected);
  EXPECT_EQ(node.getClipping(), 0);
}

TEST_F(AnalysisNodesTest, VUMeterLevelsOfOneBlockUseTheTenLogScaleAndTheTable) {
  std::vector<float> half(64, 0.5f);
  // One negative sample shows that the peak is taken from magnitudes and that the sign does not
  // lower the level.
  half[3] = -0.5f;
  VUMeterNode::Levels levels = VUMeterNode::getLevelsForBuffer(half.data(), 64);
  // The scale is 10 * log10(x), not the usual 20 for amplitudes: 10 * log10(0.5) is -3.0103, where
  // the factor 20 would give -6.02.
  EXPECT_NEAR(levels.peakDBFS, -3.0103, 1e-4);
  EXPECT_NEAR(levels.levelDBFS, -3.0103, 1e-4);
  EXPECT_EQ(levels.peak, 0.499616f);
  EXPECT_EQ(levels.level, 0.499616f);

  const std::vector<float> silence(64, 0.0f);
  levels = VUMeterNode::getLevelsForBuffer(silence.data(), 64);
  EXPECT_EQ(levels.peakDBFS, -160.0f);
  EXPECT_EQ(levels.levelDBFS, -160.0f);
  EXPECT_EQ(levels.peak, 0.0f);
  EXPECT_EQ(levels.level, 0.0f);

  const std::vector<float> over{1.0f, -2.0f, 0.0f, 0.0f};
  levels = VUMeterNode::getLevelsForBuffer(over.data(), 4);
  // The magnitude 2.0 would be +3.01 dB on this scale; the reading is held at 0 dB, the top of the
  // table.
  EXPECT_EQ(levels.peakDBFS, 0.0f);
  EXPECT_EQ(levels.peak, 1.0f);

  // A strided read sees channel 0 of an interleaved block only.
  const std::vector<float> interleaved{0.5f, 1.0f, 0.5f, 1.0f};
  // Two frames with a stride of 2 read elements 0 and 2, both 0.5. Picking up a 1.0 from the other
  // channel would raise the peak to 0 dB.
  EXPECT_NEAR(VUMeterNode::getLevelsForBuffer(interleaved.data(), 2, 2).peakDBFS, -3.0103, 1e-4);

  // Values no block produces still read safely: NaN gives the floor, the
  // infinities and huge values the ends of the scale.
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float most = std::numeric_limits<float>::max();
  // The lookup drops the fraction of a decibel toward zero: -3.7 gives the same entry as -3.0103
  // above, and -0.5 gives the entry for 0 dB. At -60 dB and below the meter is 0, while -59.9
  // still reads the last entry above it.
  const struct {
    float dB, meter;
  } rows[] = {{0.0f, 1.0f},    {5.0f, 1.0f},          {-3.7f, 0.499616f},     {-20.0f, 0.00966902f},
              {-60.0f, 0.0f},  {-59.9f, 9.39206e-09f}, {-59.0f, 9.39206e-09f}, {-160.0f, 0.0f},
              {-0.5f, 1.0f},   {std::nanf(""), 0.0f},  {-std::nanf(""), 0.0f}, {inf, 1.0f},
              {-inf, 0.0f},    {most, 1.0f},          {-most, 0.0f},          {1e30f, 1.0f},
              {-1e30f, 0.0f},  {-1e-30f, 1.0f}};
  for (const auto& row : rows) EXPECT_EQ(VUMeterNode::meterValue(row.dB), row.meter) << row.dB;
}

TEST_F(AnalysisNodesTest, MeterTableFallsFromOneToZeroAndFollowsThePowerRatioNearTheTop) {
  EXPECT_EQ(meterLUT[0], 1.0f);
  EXPECT_EQ(meterLUT[meterLUTSize - 1], 0.0f);
  // Strictly falling, so two neighbouring entries may not be equal, even near the bottom where the
  // values are tiny.
  for (unsigned k = 1; k < meterLUTSize; ++k) EXPECT_LT(meterLUT[k], meterLUT[k - 1]) << k;
  // Fifty entries span a factor of ten in power, so entry 50 stands near 0.1. The allowance is one
  // percent of the expected value, so it shrinks along with the table.
  for (unsigned k = 0; k <= 50; ++k)
    EXPECT_NEAR(meterLUT[k], std::pow(10.0, -static_cast<double>(k) / 50.0), 0.01 * std::pow(10.0, -k / 50.0)) << k;
}

TEST_F(AnalysisNodesTest, VUMeterAveragesOverARingOfNineBlocksAt48000With100Ms) {
  VUMeterNode meter(OZAnyMap{});
  EXPECT_EQ(meter.getLevelDBFS(), -160.0f);
  EXPECT_EQ(meter.getPeakDBFS(), -160.0f);
  EXPECT_FALSE(negotiate(meter, AudioBusFormat(48000, 2, 512)));
  ASSERT_TRUE(negotiate(meter, AudioBusFormat(48000, 1, 512)));
  // 100 ms at 48000 Hz are 4800 frames, and 4800 / 512 gives 9.375 blocks.
  EXPECT_EQ(meter.getRingLength(), 9u);  // round(9.375)

  // A constant 0.0095 is -20.22 dB for both the RMS and the peak, which
  // reads the -20 dB entry of the table.
  const double dB = 10.0 * std::log10(0.0095);
  TestAudioBlock block(1, 512, 48000, false, 0.0095f);
  AudioBus bus = block.bus();
  meter.consume(bus);
  // The sum is divided by the full ring length from the start, and slots not yet filled count as
  // 0. After one block the level therefore reads about -20.22 / 9 = -2.25 dB, louder than the
  // signal itself.
  EXPECT_NEAR(meter.getLevelDBFS(), dB / 9.0, 1e-5);
  EXPECT_NEAR(meter.getPeakDBFS(), dB / 9.0, 1e-5);
  EXPECT_NEAR(meter.getLevel(), 0.00966902 / 9.0, 1e-9);
  for (int i = 1; i < 8; ++i) meter.consume(bus);
  // Eight of nine slots are filled, which gives about -17.98 dB, still 2.25 dB too high; the ninth
  // block brings the average to the true level.
  EXPECT_GT(meter.getLevelDBFS(), dB + 2.0);
  meter.consume(bus);
  EXPECT_NEAR(meter.getLevelDBFS(), dB, 1e-4);
  EXPECT_NEAR(meter.getLevel(), 0.00966902, 1e-8);

  // Silence replaces the blocks one by one.
  block.fill(0.0f);
  meter.consume(bus);
  // The ring averages decibel values, not powers: eight blocks at -20.22 and one at -160 give
  // about -35.75 dB.
  EXPECT_NEAR(meter.getLevelDBFS(), (8 * dB - 160.0) / 9.0, 1e-4);
  AudioBus unconnected;
  // An unconnected bus counts as a silent block instead of being skipped. These eight and the
  // zeroed block before them replace the whole ring.
  for (int i = 0; i < 8; ++i) meter.consume(unconnected);
  EXPECT_NEAR(meter.getPeakDBFS(), -160.0f, 1e-4);

  // A new negotiation clears the history.
  ASSERT_TRUE(negotiate(meter, AudioBusFormat(48000, 1, 512)));
  EXPECT_EQ(meter.getLevelDBFS(), -160.0f);
  EXPECT_EQ(meter.getLevel(), 0.0f);
}

TEST_F(AnalysisNodesTest, VUMeterReadsHalfTheDecibelsSoxStatsReports) {
  REQUIRE_SOX();
  // 750 Hz: every 512-frame block holds exactly eight cycles, so each block
  // measures what sox measures over the whole file.
  const std::vector<float> tone = test::soxMono(48000, "synth 0.5 sine 750 gain -6.0206");
  // 23552 is 46 * 512, the number of frames the loop below reads; half a second at 48000 Hz offers
  // 24000.
  ASSERT_GE(tone.size(), 23552u);
  const double soxPeak = test::soxStat(tone, 48000, "Pk lev dB");
  const double soxRms = test::soxStat(tone, 48000, "RMS lev dB");
  EXPECT_NEAR(soxPeak, -6.02, 0.02);

  VUMeterNode meter(OZAnyMap{});
  ASSERT_TRUE(negotiate(meter, AudioBusFormat(48000, 1, 512)));
  TestAudioBlock block(1, 512);
  AudioBus bus = block.bus();
  for (std::size_t offset = 0; offset + 512 <= 46 * 512; offset += 512) {
    block.fill([&](std::uint32_t, std::uint32_t f) { return tone[offset + f]; });
    meter.consume(bus);
  }
  // sox uses 20 * log10 for levels and the meter uses 10, so the same signal reads half as many
  // decibels here. The 46 blocks fill the ring of nine several times over.
  EXPECT_NEAR(meter.getPeakDBFS(), soxPeak / 2.0, 0.01);
  EXPECT_NEAR(meter.getLevelDBFS(), soxRms / 2.0, 0.01);
  EXPECT_NEAR(meter.getPeak(), VUMeterNode::meterValue(meter.getPeakDBFS()), 1e-6);
  // The meter value is averaged apart from the decibel value. The two agree here because each
  // block measures the same; with changing blocks, the average of table values would differ from
  // the table value of the average.
  EXPECT_NEAR(meter.getLevel(), VUMeterNode::meterValue(static_cast<float>(soxRms / 2.0)), 1e-6);
}

TEST_F(AnalysisNodesTest, VUMeterConfigurationAndPropertiesSetTheWindowForTheNextNegotiation) {
  RecordingLogDestination log;
  Logger::setLogDestination(&log);
  VUMeterNode meter(OZAnyMap{{"smoothingDurationMs", 50.0f}, {"colour", "red"}});
  // The recorder is a local object, so the logger is detached from it as soon as the constructor's
  // message is in.
  Logger::setLogDestination(nullptr);
  EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>{"[VUMeterNode] Unknown parameter: colour"});
  EXPECT_EQ(meter.getSmoothingDurationMs(), 50.0f);
  ASSERT_TRUE(negotiate(meter, AudioBusFormat(48000, 1, 512)));
  EXPECT_EQ(meter.getRingLength(), 5u);  // round(4.6875)

  // Setting the property stores the new duration, converted from int to float, but the ring stays
  // at 5 until the next negotiation sizes it anew.
  ASSERT_TRUE(meter.setValue("smoothingDurationMs", OZAny(1000)).isSuccess());
  EXPECT_EQ(OZAny::convert<float>(meter.getValue("smoothingDurationMs").value()), 1000.0f);
  EXPECT_EQ(meter.getRingLength(), 5u);
  ASSERT_TRUE(negotiate(meter, AudioBusFormat(48000, 1, 512)));
  EXPECT_EQ(meter.getRingLength(), 94u);  // round(93.75)
  for (const char* key : {"level", "levelDBFS", "peak", "peakDBFS"}) {
    EXPECT_TRUE(meter.getValue(key).isSuccess()) << key;
    EXPECT_TRUE(meter.setValue(key, OZAny(1.0f)).isError()) << key;
  }
  EXPECT_EQ(OZAny::convert<float>(meter.getValue("levelDBFS").value()), -160.0f);

  // The host's setter rebuilds at once; durations that are not a usable
  // number of blocks give the shortest or the longest ring.
  const struct {
    // NaN, negative and zero durations end at one block, infinity and huge values at the maximum.
    // An ordinary value still rounds: 200 ms are 9600 frames, or 18.75 blocks, which gives 19.
    float ms;
    std::uint32_t ring;
  } rows[] = {{std::numeric_limits<float>::quiet_NaN(), 1},
              {-100.0f, 1},
              {0.0f, 1},
              {std::numeric_limits<float>::infinity(), VUMeterNode::maxRingLength},
              {1e30f, VUMeterNode::maxRingLength},
              {200.0f, 19}};
  for (const auto& row : rows) {
    meter.setSmoothingDurationMs(row.ms);
    EXPECT_EQ(meter.getRingLength(), row.ring) << row.ms;
  }
  TestAudioBlock block(1, 512, 48000, false, 0.01f);  // -20 dB
  AudioBus bus = block.bus();
  meter.setSmoothingDurationMs(std::numeric_limits<float>::infinity());
  meter.consume(bus);
  // One block in the longest ring moves the average by 1/8192 of its level, so this also pins the
  // maximum ring length to 8192.
  EXPECT_NEAR(meter.getLevelDBFS(), -20.0 / 8192.0, 1e-8);

  // Without a format the default constructor's meter averages one block.
  VUMeterNode plain;
  // The default constructor gives a meter without named values, so reading them by key is an error
  // while the direct getters work.
  EXPECT_TRUE(plain.getValue("level").isError());
  plain.setSmoothingDurationMs(500.0f);
  EXPECT_EQ(plain.getRingLength(), 1u);
  plain.consume(bus);
  EXPECT_NEAR(plain.getLevelDBFS(), -20.0, 1e-4);
}

TEST_F(AnalysisNodesTest, TapCopiesEveryBlockBeforeCallingTheHost) {
  TapAudioNode tap;
  EXPECT_EQ(tap.tapBuffer, nullptr);
  TestAudioBlock stereo(2, 256, 44100, true);
  // The value encodes its place: channel 1, frame 255 holds 10 + 255 = 265, so swapped channels or
  // shifted frames show up.
  stereo.fill([](std::uint32_t c, std::uint32_t f) { return c * 10.0f + f; });
  AudioBus bus = stereo.bus();
  tap.consume(bus);  // no buffer yet, no callback: nothing happens

  ASSERT_TRUE(negotiate(tap, AudioBusFormat(44100, 2, 256)));
  ASSERT_NE(tap.tapBuffer, nullptr);
  EXPECT_EQ(tap.tapBuffer->getNumberOfChannels(), 2u);
  EXPECT_EQ(tap.tapBuffer->getNumberOfFrames(), 256u);
  EXPECT_EQ(tap.tapBuffer->getSampleRate(), 44100u);
  // The source block is interleaved while the tap's own buffer is not, so the copy has to
  // rearrange the samples.
  EXPECT_FALSE(tap.tapBuffer->getIsInterleaved());

  std::vector<float> seen;
  // The callback gets no arguments and reads the tap buffer itself. Seeing the current block's
  // values proves that the copy is finished before the call.
  tap.tapCallback = [&] {
    seen = {tap.tapBuffer->getSample(0, 5), tap.tapBuffer->getSample(1, 255)};
  };
  tap.consume(bus);
  EXPECT_EQ(seen, (std::vector<float>{5.0f, 265.0f}));
  AudioBus unconnected;
  tap.consume(unconnected);
  EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.0f}));
  // 128 frames do not match the negotiated 256. The block's 7.0 samples must not show up in what
  // the callback sees.
  TestAudioBlock otherShape(2, 128, 44100, false, 7.0f);
  AudioBus otherBus = otherShape.bus();
  tap.consume(otherBus);
  EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.0f}));

  // Six channels fit the store as well; more samples than it holds do not.
  EXPECT_TRUE(negotiate(tap, AudioBusFormat(48000, 6, 4096)));
  EXPECT_EQ(tap.tapBuffer->getNumberOfChannels(), 6u);
  EXPECT_TRUE(negotiate(tap, AudioBusFormat(48000, 1, 48000)));
  EXPECT_FALSE(negotiate(tap, AudioBusFormat(48000, 3, 48000)));
  // 65 channels of 16 frames are just 1040 samples, far fewer than the accepted 6 * 4096, so this
  // refusal is about the channel count and not the store's size.
  EXPECT_FALSE(negotiate(tap, AudioBusFormat(48000, 65, 16)));

  RecordingLogDestination log;
  Logger::setLogDestination(&log);
  tap.tapCallback = [] { throw std::runtime_error("host bug"); };
  // The exception must end inside consume and turn into a warning; if it got through, it would end
  // this test.
  tap.consume(unconnected);
  Logger::setLogDestination(nullptr);
  EXPECT_EQ(log.at(LogLevel::warning), std::vector<std::string>{"[TapAudioNode] The tap callback threw an exception."});
}

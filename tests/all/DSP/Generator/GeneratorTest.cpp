/*
 * Checks the waveform generators by rendering into vectors and comparing the samples with exact
 * values, a fitted sine or a measured frequency, and by reading or setting the phase through a
 * probe subclass. Small helpers render one mono block, build a generator from its enum value and
 * split a signal into one tone and its remainder. A generator carries phase and amplitude ramp
 * from one call to the next, so the order of setters and renders within a test matters. Where a
 * test needs a reference, it runs a second generator from the same start.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Conversion/SampleConversion.h"
#include "DSP/Generator/Generator.h"
#include "DSP/Generator/ImpulseGenerator.h"
#include "DSP/Generator/SawtoothGenerator.h"
#include "DSP/Generator/SineGenerator.h"
#include "DSP/Generator/SquareGenerator.h"
#include "DSP/Generator/TriangleGenerator.h"
#include "DSP/Generator/WhiteNoiseGenerator.h"
#include "GeneratorProbe.h"
#include "SignalAnalysis.h"

using namespace orvane;
using orvane::test::GeneratorProbe;

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// Kept in double because the float nearest to 2π lies slightly above it; a phase that had reached
// that float would pass a comparison made in float but fails one against this value.
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Continues from wherever the generator's phase and ramp stand, so consecutive calls give one
// unbroken signal and even a discarded result moves the generator on.
std::vector<float> render(Generator& generator, unsigned frames, unsigned sampleRate) {
  std::vector<float> out(frames);
  generator.generate(out.data(), frames, sampleRate);
  return out;
}

std::unique_ptr<Generator> makeGenerator(GeneratorType type, float frequency) {
  switch (type) {
    case GeneratorType::Impulse:
      return std::make_unique<ImpulseGenerator>(frequency);
    case GeneratorType::Sawtooth:
      return std::make_unique<SawtoothGenerator>(frequency);
    case GeneratorType::Sine:
      return std::make_unique<SineGenerator>(frequency);
    case GeneratorType::Square:
      return std::make_unique<SquareGenerator>(frequency);
    case GeneratorType::Triangle:
      return std::make_unique<TriangleGenerator>(frequency);
    // Noise takes no frequency, so the argument is dropped here and the generator keeps its own
    // default.
    default:
      return std::make_unique<WhiteNoiseGenerator>();
  }
}

// Amplitude and phase of the `hz` component and the RMS of what is left once
// it is removed, by correlation over whole periods.
struct ToneFit {
  double amplitude;
  double residualRms;
};

// Needs a non-empty input that spans whole periods of hz, or the cosine and sine sums leak into
// each other: 48000 samples at 48000 Hz hold exactly 1000 periods of 1000 Hz.
ToneFit fitTone(const std::vector<float>& samples, double hz, double sampleRate) {
  double re = 0.0, im = 0.0;
  const std::size_t n = samples.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double w = twoPi * hz * static_cast<double>(i) / sampleRate;
    re += samples[i] * std::cos(w);
    im += samples[i] * std::sin(w);
  }
  // A squared sine averages 1/2 over whole periods, so a unit sine of 48000 samples sums to 24000,
  // and 2/48000 scales that back to an amplitude of 1.
  re *= 2.0 / static_cast<double>(n);
  im *= 2.0 / static_cast<double>(n);
  double residual = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = twoPi * hz * static_cast<double>(i) / sampleRate;
    // Subtracting the fitted tone sample by sample leaves harmonics, noise, offset and phase drift
    // in the residual.
    const double e = samples[i] - (re * std::cos(w) + im * std::sin(w));
    residual += e * e;
  }
  // The hypotenuse of both parts gives an amplitude that does not depend on the phase at which the
  // tone starts.
  return {std::hypot(re, im), std::sqrt(residual / static_cast<double>(n))};
}

}  // namespace

TEST(GeneratorTest, EachGeneratorReportsItsTypeAndStartsAtItsDefaults) {
  struct Case {
    GeneratorType type;
    // Written out as literals, so reordering the enum fails here instead of silently changing the
    // numbers.
    std::int32_t number;
  };
  for (const Case& c :
       {Case{GeneratorType::Impulse, 1}, Case{GeneratorType::Sawtooth, 2}, Case{GeneratorType::Sine, 3},
        Case{GeneratorType::Square, 4}, Case{GeneratorType::Triangle, 5}, Case{GeneratorType::WhiteNoise, 6}}) {
    auto generator = makeGenerator(c.type, 1234.5f);
    EXPECT_EQ(generator->getType(), c.type);
    EXPECT_EQ(static_cast<std::int32_t>(generator->getType()), c.number);
    EXPECT_EQ(generator->getAmplitude(), 1.0f);
    EXPECT_EQ(generator->getFrequency(), c.type == GeneratorType::WhiteNoise ? 440.0f : 1234.5f) << c.number;
  }
  EXPECT_EQ(static_cast<std::int32_t>(GeneratorType::Base), 0);
}

TEST(GeneratorTest, WaveformValuesAtChosenPhases) {
  const float justAbovePi = std::nextafter(pi, 4.0f);  // pi itself rounds to just above the true value
  struct Case {
    const char* waveform;
    float phase;
    float expected;
    float tolerance;  // 0: exactly
  };
  // The sawtooth climbs from 0 to 1 at π, jumps to -1 and climbs back to 0: phase 1 gives 1/π =
  // 0.3183, and phase 4 gives 4/π - 2 = -0.7268. The triangle has twice that slope and turns at
  // π/2 and 3π/2, so phase 1 gives 2/π = 0.6366.
  const Case cases[] = {
      {"sine", 0.0f, 0.0f, 0.0f},
      {"sine", pi / 2, 1.0f, 0.0f},
      {"sine", pi, 0.0f, 1e-7f},
      {"sine", 3 * pi / 2, -1.0f, 0.0f},
      {"sine", 1.0f, 0.84147098f, 1e-7f},
      {"sawtooth", 0.0f, 0.0f, 0.0f},
      {"sawtooth", 1.0f, 0.318309873f, 0.0f},
      {"sawtooth", pi / 2, 0.5f, 0.0f},
      {"sawtooth", pi, 1.0f, 0.0f},
      {"sawtooth", justAbovePi, -0.99999988f, 0.0f},  // just above -1
      {"sawtooth", 4.0f, -0.726760507f, 0.0f},
      {"sawtooth", 5.5f, -0.249295592f, 0.0f},
      {"sawtooth", 6.2831850f, 0.0f, 2e-7f},  // just below 0 at the end of the period
      {"triangle", 0.0f, 0.0f, 0.0f},
      {"triangle", 1.0f, 0.636619747f, 0.0f},
      {"triangle", pi / 2, 1.0f, 0.0f},
      {"triangle", pi, 0.0f, 1e-7f},
      {"triangle", 4.0f, -0.546479106f, 0.0f},
      {"triangle", 3 * pi / 2, -1.0f, 1e-7f},
      {"triangle", 5.5f, -0.498591244f, 0.0f},
      {"square", 0.0f, 1.0f, 0.0f},
      {"square", 3.0f, 1.0f, 0.0f},
      {"square", 3.2f, -1.0f, 0.0f},
      {"square", 6.28f, -1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    float value = 0.0f;
    const std::string waveform = c.waveform;
    if (waveform == "sine") {
      GeneratorProbe<SineGenerator> g(1.0f);
      g.setPhase(c.phase);
      value = g.generateSample();
    } else if (waveform == "sawtooth") {
      GeneratorProbe<SawtoothGenerator> g(1.0f);
      g.setPhase(c.phase);
      value = g.generateSample();
    } else if (waveform == "triangle") {
      GeneratorProbe<TriangleGenerator> g(1.0f);
      g.setPhase(c.phase);
      value = g.generateSample();
    } else {
      GeneratorProbe<SquareGenerator> g(1.0f);
      g.setPhase(c.phase);
      value = g.generateSample();
      EXPECT_EQ(g.getPhase(), c.phase) << "generateSample must not move the phase";
    }
    // Exact equality is asked for unless the row has a tolerance. Sine at the float pi needs one,
    // because that float is not quite π and its sine is about -8.7e-8.
    if (c.tolerance == 0.0f)
      EXPECT_EQ(value, c.expected) << c.waveform << " at " << c.phase;
    else
      EXPECT_NEAR(value, c.expected, c.tolerance) << c.waveform << " at " << c.phase;
  }
}

TEST(GeneratorTest, ImpulseFiresOnTheFirstSampleAndWhereverThePhaseWrapped) {
  GeneratorProbe<ImpulseGenerator> probe(1.0f);
  // A wrap shows as a phase lower than the previous sample's: 5.0 to 0.5 fires, while a repeated
  // 0.5 and a rise to 6.0 do not. The last row goes from 6.0 to 0.0 and fires again.
  const struct {
    float phase;
    float expected;
  } steps[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {5.0f, 0.0f}, {0.5f, 1.0f}, {0.5f, 0.0f}, {6.0f, 0.0f}, {0.0f, 1.0f}};
  for (const auto& step : steps) {
    probe.setPhase(step.phase);
    EXPECT_EQ(probe.generateSample(), step.expected) << step.phase;
  }

  ImpulseGenerator generator(1000.0f);
  const std::vector<float> out = render(generator, 48000, 48000);
  std::vector<std::size_t> impulses;
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(out[i] == 0.0f || out[i] == 1.0f) << i;
    if (out[i] == 1.0f) impulses.push_back(i);
  }
  ASSERT_FALSE(impulses.empty());
  EXPECT_EQ(impulses.front(), 0u);
  EXPECT_NEAR(static_cast<double>(impulses.size()), 1000.0, 1.0);  // one per period over one second
  // A period is 48 samples, but the phase step is rounded to float, so a wrap may fall one sample
  // early or late.
  for (std::size_t k = 1; k < impulses.size(); ++k)
    EXPECT_NEAR(static_cast<double>(impulses[k] - impulses[k - 1]), 48.0, 1.0) << k;
}

TEST(GeneratorTest, SquareDutyCycleIsClampedAndShapesThePeriod) {
  SquareGenerator square(1000.0f);
  EXPECT_EQ(square.getDutyCycle(), 0.5f);
  for (auto [given, stored] : {std::pair{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {0.0f, 0.0f}}) {
    square.setDutyCycle(given);
    EXPECT_EQ(square.getDutyCycle(), stored) << given;
  }

  // Duty cycle 0: +1 only at phase exactly 0.
  GeneratorProbe<SquareGenerator> probe(1.0f);
  probe.setDutyCycle(0.0f);
  probe.setPhase(0.0f);
  EXPECT_EQ(probe.generateSample(), 1.0f);
  // The switching point itself still counts as high, so 1e-7 is there to show that the output
  // drops immediately after it.
  for (float phase : {1e-7f, 1.0f, pi, 6.28f}) {
    probe.setPhase(phase);
    EXPECT_EQ(probe.generateSample(), -1.0f) << phase;
  }
  // Duty cycle 1: +1 throughout.
  SquareGenerator full(1000.0f);
  full.setDutyCycle(1.0f);
  for (float v : render(full, 4800, 48000)) ASSERT_EQ(v, 1.0f);
  // Duty cycle 0.25 over whole periods: a quarter of the samples are +1.
  SquareGenerator quarter(1000.0f);
  quarter.setDutyCycle(0.25f);
  const std::vector<float> out = render(quarter, 48000, 48000);
  double high = 0;
  // The comparison adds 1 or 0, which makes this a count of the high samples.
  for (float v : out) high += v > 0.0f;
  // A period of 48 samples should have 12 high ones. The tolerance allows 240 of the 48000 samples
  // to differ, for edges that land one sample off.
  EXPECT_NEAR(high / out.size(), 0.25, 0.005);

  // A copy keeps its duty cycle.
  SquareGenerator copy(quarter);
  EXPECT_EQ(copy.getDutyCycle(), 0.25f);
  EXPECT_EQ(copy.getType(), GeneratorType::Square);
}

TEST(GeneratorTest, SineAt1000HzMeasuresAs1000HzPureAndFullScale) {
  SineGenerator sine(1000.0f);
  std::vector<float> out;
  for (int block = 0; block < 100; ++block) {  // 480-frame blocks: the phase carries across blocks
    const std::vector<float> part = render(sine, 480, 48000);
    out.insert(out.end(), part.begin(), part.end());
  }
  EXPECT_NEAR(orvane::test::measureFrequency(out, 48000), 1000.0, 0.01);
  const ToneFit fit = fitTone(out, 1000.0, 48000);
  EXPECT_NEAR(fit.amplitude, 1.0, 1e-3);
  // Only the slow drift of a float phase accumulator remains; any harmonic or
  // wrong step would leave far more.
  EXPECT_LT(fit.residualRms, 2e-3);
  // The first sample is taken at phase 0, before the phase has advanced.
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_GT(out[1], 0.0f);  // starts at 0, rising
}

TEST(GeneratorTest, SineAt1000HzMeasuredBySox) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  SineGenerator sine(1000.0f);
  const std::vector<float> out = render(sine, 48000, 48000);
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const auto path = std::filesystem::temp_directory_path() / ("sine-" + std::to_string(getpid()) + ".f32");
  {
    // The inner scope closes the stream, and so flushes it, before sox opens the file.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
  }
  // sox prints its statistics on standard error, while popen reads only standard output, hence the
  // redirection. If the pipe cannot be opened, the report stays empty and the label search below
  // fails the test.
  const std::string command = "sox -t f32 -r 48000 -c 1 " + path.string() + " -n stat 2>&1";
  std::string report;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) report += line;
    pclose(pipe);
  }
  // Removed before the assertions, because a failing ASSERT returns from the test at once and
  // would leave the file behind.
  std::filesystem::remove(path);
  const auto at = report.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << report;
  // stod skips the blanks after the label and stops at the end of the number, so the rest of the
  // report does no harm.
  const double rough = std::stod(report.substr(at + std::string("Rough   frequency:").size()));
  EXPECT_NEAR(rough, 1000.0, 10.0) << report;
  const auto rms = report.find("RMS     amplitude:");
  ASSERT_NE(rms, std::string::npos);
  // A full-scale sine has an RMS of 1/√2, about 0.7071.
  EXPECT_NEAR(std::stod(report.substr(rms + std::string("RMS     amplitude:").size())), std::sqrt(0.5), 1e-3);
}

TEST(GeneratorTest, PeriodicWaveformsRunAtTheirFrequencyWithinFullScale) {
  for (GeneratorType type : {GeneratorType::Sawtooth, GeneratorType::Square, GeneratorType::Triangle}) {
    // The pairs give periods of 48, 100 and 5.33 samples, so one case has a period that is not a
    // whole number of samples.
    for (auto [hz, rate] : {std::pair{1000.0f, 48000u}, {441.0f, 44100u}, {3000.0f, 16000u}}) {
      auto generator = makeGenerator(type, hz);
      // As many frames as the rate, which is one second of signal.
      const std::vector<float> out = render(*generator, rate, rate);
      EXPECT_NEAR(orvane::test::measureFrequency(out, rate), hz, 0.5)
          << static_cast<int>(type) << " at " << hz << " Hz, " << rate << " Hz";
      for (float v : out) ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << v;
    }
  }
}

TEST(GeneratorTest, AmplitudeChangesGlideOver100MsAtTheBlockRate) {
  for (unsigned rate : {48000u, 44100u, 8000u}) {
    SquareGenerator constant(10.0f);  // duty cycle 1: the output is the gain itself
    constant.setDutyCycle(1.0f);
    const std::vector<float> first = render(constant, 64, rate);
    for (float v : first) ASSERT_EQ(v, 1.0f) << "no fade-in at construction";

    constant.setAmplitude(0.0f);
    // 100 ms is 4800, 4410 or 800 samples at these rates.
    const unsigned fade = rate / 10;
    const std::vector<float> out = render(constant, fade + 100, rate);
    // The glide is linear and its first sample still has the old gain: at 48000 Hz sample 2400 is
    // at 0.5, and sample 4800 is the first at the target.
    for (unsigned i = 0; i < fade; ++i)
      ASSERT_NEAR(out[i], 1.0 - static_cast<double>(i) / fade, 1e-4) << rate << " Hz, sample " << i;
    // Exact zero is required here, so the ramp has to land on its target and not merely come
    // close.
    for (unsigned i = fade; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << rate << " Hz, sample " << i;
    EXPECT_EQ(constant.getAmplitude(), 0.0f);
  }

  // Setters store what they are given, without clamping.
  SineGenerator sine(440.0f);
  sine.setAmplitude(2.5f);
  sine.setFrequency(-3.0f);
  EXPECT_EQ(sine.getAmplitude(), 2.5f);
  EXPECT_EQ(sine.getFrequency(), -3.0f);
}

TEST(GeneratorTest, CopyTakesStateButFadesInWithAFreshRamp) {
  GeneratorProbe<SineGenerator> original(1000.0f);
  original.setAmplitude(0.5f);
  // 4900 samples outlast the 4800-sample glide and end 1/12 into a period, so the copied phase
  // compared below is not zero.
  render(original, 4900, 48000);  // amplitude reached, phase somewhere mid-period
  GeneratorProbe<SineGenerator> copy(original);
  EXPECT_EQ(copy.getPhase(), original.getPhase());
  EXPECT_EQ(copy.getFrequency(), 1000.0f);
  EXPECT_EQ(copy.getAmplitude(), 0.5f);
  EXPECT_EQ(copy.getType(), GeneratorType::Sine);

  SquareGenerator square(10.0f);
  square.setDutyCycle(1.0f);
  SquareGenerator squareCopy(square);
  const std::vector<float> out = render(squareCopy, 4800, 48000);
  // With the duty cycle at 1 the output is the gain, so a zero here shows that the copy starts its
  // own fade, although a newly built generator starts at full gain.
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_NEAR(out[2400], 0.5f, 1e-4);  // default ramp, rescaled to 4800 samples at 48000 Hz
}

TEST(GeneratorTest, SixteenBitAndBufferFormsCarryTheSameSignal) {
  // Pointer form: the float signal through floatToShortInt.
  SineGenerator a(1000.0f), b(1000.0f);
  // The glide from 1 to 0.8 takes 4800 samples, so the 2000 compared below have a moving gain.
  // Both generators use the same block sizes and hence the same ramp.
  a.setAmplitude(0.8f);
  b.setAmplitude(0.8f);
  std::vector<float> floats(2000);
  std::vector<short> shorts(2000);
  for (unsigned offset = 0; offset < 2000; offset += 500) {
    a.generate(floats.data() + offset, 500, 48000);
    b.generate(shorts.data() + offset, 500, 48000);
  }
  for (std::size_t i = 0; i < floats.size(); ++i) ASSERT_EQ(shorts[i], conversion::floatToShortInt(floats[i])) << i;

  // Float buffers, planar and interleaved: every channel equals the mono form.
  for (bool interleaved : {false, true}) {
    const std::uint32_t channels = interleaved ? 3 : 2, frames = 300;
    // -9 lies outside the signal range, so a sample left unwritten cannot match the expected one.
    std::vector<float> storage(channels * frames, -9.0f);
    std::vector<float*> pointers;
    for (std::uint32_t c = 0; c < channels; ++c) pointers.push_back(storage.data() + c * frames);
    AudioBuffer<float> buffer = interleaved ? AudioBuffer<float>(channels, frames, 44100, storage.data())
                                            : AudioBuffer<float>(channels, frames, false, 44100, pointers.data());
    // Two generators with equal settings start from the same state, so the buffer form can be
    // compared exactly with the mono form.
    TriangleGenerator inBuffer(700.0f), mono(700.0f);
    inBuffer.generate(buffer);
    const std::vector<float> expected = render(mono, frames, 44100);
    for (std::uint32_t f = 0; f < frames; ++f)
      for (std::uint32_t c = 0; c < channels; ++c) ASSERT_EQ(buffer.getSample(c, f), expected[f]) << c << "," << f;
  }

  // A 16-bit buffer from a sine of amplitude 1 reaches full scale in every channel.
  const std::uint32_t channels = 2, frames = 8;
  std::vector<short> left(frames), right(frames);
  short* pointers[] = {left.data(), right.data()};
  AudioBuffer<short> buffer(channels, frames, false, 48000, pointers);
  SineGenerator quarterRate(12000.0f);  // phase steps of π/2
  quarterRate.generate(buffer);
  // Quarter turns give zero, peak, zero and negative peak. The zeros may be off by one step
  // because the float phase is not exactly π, while the peaks are checked exactly further down.
  const short expected[] = {0, 32767, 0, -32767, 0, 32767, 0, -32767};
  for (std::uint32_t f = 0; f < frames; ++f) {
    EXPECT_NEAR(left[f], expected[f], 1) << f;
    EXPECT_EQ(left[f], right[f]) << f;
  }
  EXPECT_EQ(left[1], 32767);
  EXPECT_EQ(left[3], -32767);
}

TEST(GeneratorTest, SampleRateZeroWritesSilenceAndLeavesTheGeneratorAlone) {
  GeneratorProbe<SineGenerator> probe(1000.0f);
  // The twin skips the zero-rate calls but otherwise renders the same blocks; equal output at the
  // end shows that neither phase nor ramp moved in between.
  SineGenerator twin(1000.0f);
  render(probe, 10, 48000);
  render(twin, 10, 48000);
  const float phase = probe.getPhase();

  std::vector<float> floats(64, 7.0f);
  std::vector<short> shorts(64, 7);
  probe.generate(floats.data(), 64, 0);
  probe.generate(shorts.data(), 64, 0);
  for (float v : floats) ASSERT_EQ(v, 0.0f);
  for (short v : shorts) ASSERT_EQ(v, 0);
  float storage[4] = {7, 7, 7, 7};
  // The buffer form takes its rate from the buffer, so the zero is passed here. The test then
  // reads the result straight from the storage.
  AudioBuffer<float> buffer(2, 2, 0, storage);
  probe.generate(buffer);
  for (float v : storage) ASSERT_EQ(v, 0.0f);

  EXPECT_EQ(probe.getPhase(), phase);
  EXPECT_EQ(render(probe, 100, 48000), render(twin, 100, 48000));
}

// After n samples the phase is 2π·f·n/rate, reduced into [0, 2π). The
// accumulator keeps it in float, so each step may round it by half a float
// step (at most 2^-22 rad below 2π), and a wrap rounds once more: the
// reference is that analytic phase, and the stated tolerance is n times two
// such roundings. A wrong increment (a missing factor, the rate's inverse,
// degrees for radians) is off by orders of magnitude more.
TEST(GeneratorTest, PhaseFollowsTwoPiFrequencyTimeWithinTheFloatRoundingOfEachStep) {
  constexpr long double twoPiLong = 2.0L * std::numbers::pi_v<long double>;
  // 2^-21 rad per sample allows about 4.8e-4 rad after the first 997 samples and 9.5e-3 rad after
  // the 20 blocks.
  constexpr long double roundingPerStep = 2.0L * 0x1p-22L;
  for (auto [hz, rate] : {std::pair{1000.0f, 48000u},
                          {440.0f, 44100u},
                          {0.0f, 48000u},
                          {47999.9f, 48000u},
                          {24000.0f, 48000u},
                          {12345.678f, 22050u}}) {
    GeneratorProbe<SineGenerator> probe(hz);
    for (int block = 1; block <= 20; ++block) {
      render(probe, 997, rate);
      const long double samples = 997.0L * block;
      const long double cycles = static_cast<long double>(hz) * samples / rate;
      // Only the fraction of a cycle counts: 1000 Hz at 48000 Hz is 20.7708 cycles after one
      // block, so the phase should be 0.7708 · 2π, about 4.843.
      const long double expected = twoPiLong * (cycles - std::floor(cycles));
      long double difference = std::fmod(static_cast<long double>(probe.getPhase()) - expected, twoPiLong);
      // Phases on either side of the wrap are neighbours: 6.2831 against 0.0001 differs by 6.2830,
      // which folds to about -0.0002. Without this, rounding near a wrap would look like an error
      // of a whole turn.
      if (difference > twoPiLong / 2) difference -= twoPiLong;
      if (difference < -twoPiLong / 2) difference += twoPiLong;
      ASSERT_LE(std::fabs(difference), samples * roundingPerStep) << hz << " Hz at " << rate << " Hz, block " << block;
      ASSERT_GE(probe.getPhase(), 0.0f);
      ASSERT_LT(static_cast<double>(probe.getPhase()), twoPi);
    }
  }
}

TEST(GeneratorTest, PhaseWrapsForNegativeAndAliasingFrequencies) {
  // The largest values multiplied by 2π exceed the float maximum of about 3.4e38, so the phase
  // step must stay finite even there.
  for (float hz : {-1000.0f, -47999.0f, 49000.0f, 3 * 48000.0f + 1000.0f, 1e9f, 3e38f, -3e38f}) {
    GeneratorProbe<TriangleGenerator> probe(hz);
    for (int block = 0; block < 50; ++block) {
      const std::vector<float> out = render(probe, 480, 48000);
      // Written as comparisons that have to hold, so a NaN fails too.
      for (float v : out) ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << hz << ": " << v;
      ASSERT_GE(probe.getPhase(), 0.0f) << hz;
      ASSERT_LT(static_cast<double>(probe.getPhase()), twoPi) << hz;
    }
  }

  // A negative frequency runs the same wave backwards; one above the rate
  // aliases to the frequency it exceeds the rate by.
  SineGenerator forward(1000.0f), backward(-1000.0f), aliased(49000.0f);
  const std::vector<float> f = render(forward, 48000, 48000);
  const std::vector<float> b = render(backward, 48000, 48000);
  const std::vector<float> a = render(aliased, 48000, 48000);
  // 49000 Hz adds one full turn per sample to 1000 Hz, which leaves the sine unchanged. The
  // tolerance covers the different float drift of the three accumulators.
  for (std::size_t i = 0; i < f.size(); ++i) {
    ASSERT_NEAR(b[i], -f[i], 2e-3) << i;
    ASSERT_NEAR(a[i], f[i], 2e-3) << i;
  }
  EXPECT_NEAR(orvane::test::measureFrequency(a, 48000), 1000.0, 0.01);
}

TEST(GeneratorTest, NonFiniteFrequencyDoesNotLatchIntoThePhase) {
  for (float bad : {notANumber, inf, -inf}) {
    GeneratorProbe<SineGenerator> probe(1000.0f);
    probe.setFrequency(bad);
    // NaN is unequal to itself, so equality alone would reject a NaN stored correctly.
    EXPECT_TRUE(std::isnan(probe.getFrequency()) || probe.getFrequency() == bad) << "stored as given";
    for (float v : render(probe, 256, 48000)) ASSERT_TRUE(std::isfinite(v)) << bad;
    // The phase must not have moved at all during the bad block, which is why the output below can
    // be compared exactly with that of a new generator.
    EXPECT_EQ(probe.getPhase(), 0.0f);

    probe.setFrequency(1000.0f);
    SineGenerator fresh(1000.0f);
    EXPECT_EQ(render(probe, 4800, 48000), render(fresh, 4800, 48000)) << bad;
  }
}

TEST(GeneratorTest, NonFiniteAmplitudeDoesNotLatchIntoTheRamp) {
  for (float bad : {notANumber, inf, -inf}) {
    SineGenerator sine(1000.0f);
    render(sine, 480, 48000);
    sine.setAmplitude(bad);
    EXPECT_TRUE(std::isnan(sine.getAmplitude()) || sine.getAmplitude() == bad) << "stored as given";
    render(sine, 480, 48000);  // whatever this block holds, it must not stick

    sine.setAmplitude(0.5f);
    const std::vector<float> out = render(sine, 4800, 48000);
    float peak = 0.0f;
    for (float v : out) {
      // Checked before the maximum is taken, since comparisons with NaN are false and the peak
      // could hide one.
      ASSERT_TRUE(std::isfinite(v)) << bad;
      peak = std::max(peak, std::fabs(v));
    }
    // The peak covers the whole block, so a gain still above 0.5 at a crest of the sine would
    // fail, as would one that stays short of it.
    EXPECT_NEAR(peak, 0.5f, 1e-3) << bad;
  }
}

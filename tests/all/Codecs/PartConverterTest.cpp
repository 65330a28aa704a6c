// PartConverter: every part comes out at the target format with exactly
// ceil(n x R / r) frames, whatever sizes the pieces are handed over in and
// taken back in, each frame at its own instant of the part; a part already
// in the target format passes through untouched; mono goes to both sides and
// stereo is averaged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "Codecs/PartConverter.h"

using namespace orvane;

namespace {

struct Part {
  unsigned channels;
  unsigned rate;
  std::size_t frames;
  bool startsPart;
};

/// A slow sine per part and channel, distinct for each.
std::vector<float> samplesOf(const Part& part, std::size_t index) {
  std::vector<float> samples(part.frames * part.channels);
  for (std::size_t f = 0; f < part.frames; ++f)
    for (unsigned c = 0; c < part.channels; ++c)
      samples[f * part.channels + c] = 0.5f * std::sin(0.01f * f + static_cast<float>(index + c));
  return samples;
}

/// The converter's whole output for the parts, handed over `pieceFrames`
/// frames at a time and taken back `room` samples at a time.
std::vector<float> convert(PartConverter& converter, const std::vector<Part>& parts, std::size_t pieceFrames,
                           std::size_t room) {
  std::vector<float> out, taken(room);
  const auto drain = [&] {
    while (const std::size_t n = converter.give(taken.data(), room))
      out.insert(out.end(), taken.begin(), taken.begin() + static_cast<long>(n));
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::vector<float> samples = samplesOf(parts[i], i);
    for (std::size_t f = 0; f < parts[i].frames; f += pieceFrames) {
      const std::size_t n = std::min(pieceFrames, parts[i].frames - f);
      converter.take(samples.data() + f * parts[i].channels, n, parts[i].channels, parts[i].rate,
                     f == 0 && parts[i].startsPart);
      drain();
    }
  }
  converter.finish();
  drain();
  return out;
}

}  // namespace

TEST(PartConverter, EachPartTakesItsLengthAtTheTargetRateWhateverThePieceSizes) {
  // Target stereo 44.1 kHz: mono 8 kHz, stereo passing through, stereo
  // 48 kHz, three mono frames at 22.05 kHz, a new 8 kHz part right after
  // another of the same format, 100 frames at 7350 Hz (a ratio of 6, whose
  // rounding puts the converter's instants a hair before the source frames)
  // and one more part.
  const std::vector<Part> parts = {{1, 8000, 1000, true}, {2, 44100, 2205, true}, {2, 48000, 777, true},
                                   {1, 22050, 3, true},   {1, 8000, 500, true},   {1, 8000, 321, true},
                                   {2, 7350, 100, true},  {1, 16000, 50, true}};
  std::vector<std::size_t> starts{0};
  for (const Part& part : parts)
    starts.push_back(starts.back() + (part.frames * 44100 + part.rate - 1) / part.rate);

  std::vector<float> first;
  for (const std::size_t pieceFrames : {std::size_t{1}, std::size_t{37}, PartConverter::maxPieceSamples / 2}) {
    for (const std::size_t room : {std::size_t{2}, std::size_t{1000}, std::size_t{8192}}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << pieceFrames << " frames, room for " << room);
      PartConverter converter(2, 44100);
      const std::vector<float> out = convert(converter, parts, pieceFrames, room);
      ASSERT_EQ(out.size(), 2 * starts.back());
      if (first.empty()) first = out;
      for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], first[i], 1e-6f) << "sample " << i;
    }
  }

  // Every part begins on its own first frame, nothing of the part before it.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::vector<float> own = samplesOf(parts[i], i);
    for (unsigned c = 0; c < 2; ++c)
      EXPECT_FLOAT_EQ(first[2 * starts[i] + c], own[parts[i].channels == 2 ? c : 0]) << "part " << i;
  }
  // The part already at the target format, untouched and where it belongs.
  const std::vector<float> passing = samplesOf(parts[1], 1);
  EXPECT_TRUE(std::equal(passing.begin(), passing.end(), first.begin() + 2 * starts[1]));
  // Mono parts on both sides alike.
  for (std::size_t f = starts[0]; f < starts[1]; ++f) ASSERT_EQ(first[2 * f], first[2 * f + 1]) << "frame " << f;
}

// Output frame k of a converted part of n frames at rate r is the part at
// its instant k x r / R, linearly interpolated between the two source frames
// around it, worked out here in double precision: the first frame at k = 0,
// none delayed, and the last frame from instant n - 1 to the part's end.
TEST(PartConverter, EachFrameOfAConvertedPartIsTheSourceAtItsOwnInstant) {
  constexpr unsigned kRate = 44100;
  // Up and down, by whole and by odd ratios, parts of a few frames, a mono
  // part into the stereo target.
  const std::vector<Part> parts = {{2, kRate, 300, true}, {1, 8000, 1000, true}, {2, 48000, 777, true},
                                   {2, 22050, 3, true},   {2, 7350, 100, true},  {1, 96000, 1001, true},
                                   {2, 11025, 2, true}};
  for (const std::size_t pieceFrames : {std::size_t{1}, std::size_t{37}, PartConverter::maxPieceSamples / 2}) {
    SCOPED_TRACE(testing::Message() << "pieces of " << pieceFrames << " frames");
    PartConverter converter(2, kRate);
    const std::vector<float> out = convert(converter, parts, pieceFrames, 1000);
    std::size_t start = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const Part& part = parts[i];
      const std::vector<float> source = samplesOf(part, i);
      const auto at = [&](std::size_t frame, unsigned channel) {
        return static_cast<double>(source[frame * part.channels + (part.channels == 2 ? channel : 0)]);
      };
      const std::size_t length = (part.frames * kRate + part.rate - 1) / part.rate;
      ASSERT_LE(2 * (start + length), out.size());
      for (std::size_t k = 0; k < length; ++k) {
        const double instant = static_cast<double>(k) * part.rate / kRate;
        const auto before = std::min(static_cast<std::size_t>(instant), part.frames - 1);
        const std::size_t after = std::min(before + 1, part.frames - 1);
        for (unsigned c = 0; c < 2; ++c) {
          const double expected =
              at(before, c) + (instant - static_cast<double>(before)) * (at(after, c) - at(before, c));
          ASSERT_NEAR(out[2 * (start + k) + c], expected, 1e-5)
              << "part " << i << " frame " << k << " of " << length << " channel " << c;
        }
      }
      start += length;
    }
    EXPECT_EQ(out.size(), 2 * start);
  }
}

TEST(PartConverter, StereoIntoMonoIsTheAverageOfTheSides) {
  PartConverter converter(1, 8000);
  const std::vector<float> stereo = {0.6f, 0.2f, -0.4f, 0.0f, 1.0f, -1.0f};
  converter.take(stereo.data(), 3, 2, 8000, true);
  std::vector<float> out(8);
  ASSERT_EQ(converter.give(out.data(), out.size()), 3u);
  EXPECT_FLOAT_EQ(out[0], 0.4f);
  EXPECT_FLOAT_EQ(out[1], -0.2f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
}

TEST(PartConverter, RefusesWhatItCannotConvert) {
  PartConverter converter(1, 8000);
  const std::vector<float> samples(PartConverter::maxPieceSamples + 2);
  EXPECT_FALSE(converter.canConvertFrom(8000 * 257));
  EXPECT_TRUE(converter.canConvertFrom(8000 * 256));
  EXPECT_THROW(converter.take(samples.data(), 1, 3, 8000, false), std::invalid_argument);
  EXPECT_THROW(converter.take(samples.data(), 1, 1, 8000 * 257, false), std::invalid_argument);
  EXPECT_THROW(converter.take(samples.data(), PartConverter::maxPieceSamples / 2 + 1, 2, 8000, false),
               std::invalid_argument);
  converter.finish();
  EXPECT_THROW(converter.take(samples.data(), 1, 1, 8000, false), std::invalid_argument);
  EXPECT_THROW(PartConverter(3, 8000), std::invalid_argument);
}

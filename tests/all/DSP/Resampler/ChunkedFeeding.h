#pragma once
// Shared by the converter tests: a signal fed to a converter a few frames at a
// time must come out as when it is converted in one call, and both must be
// the linear interpolation of the signal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orvane::test {

/// Chunk sizes in frames, taken in turn: one frame at a time, and small
/// irregular sizes.
inline const std::vector<std::vector<unsigned>>& chunkPatterns() {
  static const std::vector<std::vector<unsigned>> patterns = {{1}, {1, 2, 3, 1, 7, 1, 1, 13, 5, 64, 2}};
  return patterns;
}

struct RatePair {
  unsigned in, out;
};

/// Up by 5.5 and by 3, slightly up and down, down by 5.5.
inline const std::vector<RatePair>& ratePairs() {
  static const std::vector<RatePair> pairs = {{8000, 44100}, {16000, 48000}, {44100, 48000}, {48000, 44100},
                                              {44100, 8000}};
  return pairs;
}

/// A smooth interleaved signal whose channels differ and whose first frame is
/// not silence, so a converter that starts from anything but that frame, or
/// interpolates from a wrong neighbour, shows.
inline std::vector<float> testSignal(std::size_t frames, std::size_t channels) {
  std::vector<float> samples(frames * channels);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c)
      samples[f * channels + c] = static_cast<float>(0.3 + 0.1 * c + 0.5 * std::sin(0.05 * f + c));
  return samples;
}

struct Converted {
  unsigned used = 0;
  unsigned generated = 0;
};

/// Feeds `signal` to `convert(input, frames, output, room)` in chunks of
/// `sizes` frames in turn and collects the output. Each chunk is copied to a
/// store of its own behind a frame of garbage, so a converter that reads the
/// frame before its input picks up the garbage rather than the frame before
/// in the signal. Input the converter does not use is offered again.
template <typename Convert>
std::vector<float> feedInChunks(const std::vector<float>& signal, unsigned channels, const std::vector<unsigned>& sizes,
                                Convert convert) {
  constexpr unsigned room = 1024;
  const std::size_t frames = signal.size() / channels;
  std::vector<float> chunk, output(room * channels), collected;
  std::size_t position = 0;
  for (std::size_t call = 0; position < frames; ++call) {
    const std::size_t n = std::min<std::size_t>(sizes[call % sizes.size()], frames - position);
    chunk.assign(channels, 1000.0f);
    chunk.insert(chunk.end(), signal.begin() + static_cast<std::ptrdiff_t>(position * channels),
                 signal.begin() + static_cast<std::ptrdiff_t>((position + n) * channels));
    const Converted c = convert(chunk.data() + channels, static_cast<unsigned>(n), output.data(), room);
    collected.insert(collected.end(), output.begin(), output.begin() + c.generated * channels);
    position += c.used;
    if (c.used == 0 && c.generated == 0) {
      ADD_FAILURE() << "the converter stopped at frame " << position;
      break;
    }
  }
  return collected;
}

/// The linear converter's output frame k is the signal at input position
/// k / ratio - 1 (it starts by holding the first frame), interpolated between
/// the two frames around it; at k / ratio - `delay` for a converter whose
/// output starts elsewhere. Checks every frame of `converted` whose position
/// lies within the signal.
inline void expectLinearInterpolation(const std::vector<float>& signal, const std::vector<float>& converted,
                                      unsigned channels, double ratio, double delay = 1.0) {
  const std::size_t frames = signal.size() / channels;
  for (std::size_t k = 0; k < converted.size() / channels; ++k) {
    const double at = std::max(0.0, k / ratio - delay);
    const auto i = static_cast<std::size_t>(at);
    if (i + 1 >= frames) break;
    const double fraction = at - static_cast<double>(i);
    for (unsigned c = 0; c < channels; ++c) {
      const double expected =
          signal[i * channels + c] + fraction * (signal[(i + 1) * channels + c] - signal[i * channels + c]);
      ASSERT_NEAR(converted[k * channels + c], expected, 1e-5) << "frame " << k << " channel " << c;
    }
  }
}

/// Chunked output must match the one-call output frame for frame, to float
/// rounding.
inline void expectSameOutput(const std::vector<float>& chunked, const std::vector<float>& whole) {
  ASSERT_EQ(chunked.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(chunked[i], whole[i], 1e-6f) << "sample " << i;
}

}  // namespace orvane::test

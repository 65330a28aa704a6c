#pragma once
// Fixtures for the player and source tests: ramp sounds whose every sample
// names its frame and channel, WAV files of them, and helpers that read a
// source or a player to the end.
//
// Ramp sample (frame f, channel c) = f + 0.5 c, exact in float for the
// lengths used here, so a test can tell exactly which frame it received.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "../Codecs/CodecTestSupport.h"
#include "AudioPlayer/AudioPlayer.h"
#include "AudioPlayer/Sources/AudioPlayerSource.h"
#include "Codecs/WavEncoder.h"
#include "Codecs/WavFormat.h"

namespace playertest {

inline float ramp(std::uint64_t frame, unsigned channel) { return static_cast<float>(frame) + 0.5f * channel; }

inline std::vector<float> rampSamples(unsigned frames, unsigned channels) {
  std::vector<float> samples;
  samples.reserve(static_cast<std::size_t>(frames) * channels);
  for (unsigned f = 0; f < frames; ++f)
    for (unsigned c = 0; c < channels; ++c) samples.push_back(ramp(f, c));
  return samples;
}

/// A float WAV file of the ramp (the float format stores samples unchanged).
inline std::vector<std::uint8_t> rampWav(unsigned frames, unsigned sampleRate, unsigned channels) {
  const std::vector<float> samples = rampSamples(frames, channels);
  return orvane::WavEncoder::encode<float>(samples.data(), frames, sampleRate, channels);
}

/// A WAV header with no samples, announcing `channels` at `sampleRate`.
inline std::vector<std::uint8_t> emptyWav(unsigned sampleRate, unsigned channels) {
  return orvane::WavWriter::start(channels, sampleRate, true, 0);
}

/// Reads `source` in blocks of `blockFrames` until it is finished (or
/// `maxFrames` were read), giving a streaming source's reader time when it
/// has nothing ready. The frames read, interleaved.
inline std::vector<float> readToEnd(orvane::AudioPlayerSource& source, unsigned blockFrames,
                                    std::size_t maxFrames = 10000000) {
  const unsigned channels = source.getNumberOfChannels();
  std::vector<float> all, block(static_cast<std::size_t>(blockFrames) * channels);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!source.isFinished() && all.size() / channels < maxFrames && std::chrono::steady_clock::now() < deadline) {
    const unsigned got = source.read(block.data(), blockFrames);
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got) * channels);
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return all;
}

/// Processes `blocks` blocks and returns them one after the other.
inline std::vector<float> play(orvane::AudioPlayer& player, unsigned blocks, unsigned frames, unsigned channels,
                               unsigned sampleRate) {
  std::vector<float> all, block(static_cast<std::size_t>(frames) * channels);
  for (unsigned b = 0; b < blocks; ++b) {
    player.process(block.data(), frames, channels, sampleRate);
    all.insert(all.end(), block.begin(), block.end());
  }
  return all;
}

/// One channel of interleaved samples.
inline std::vector<float> channel(const std::vector<float>& interleaved, unsigned channels, unsigned which) {
  std::vector<float> out;
  for (std::size_t i = which; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
  return out;
}

}  // namespace playertest

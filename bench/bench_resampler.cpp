// Sample-rate conversion overhead against a bare src_process loop.
//
// All contenders convert the same 10 s stereo signal from 48000 Hz to
// 44100 Hz in blocks of 512 frames with libsamplerate's linear converter. The
// baseline calls src_process directly, block after block; the ratio is the
// time of our wrapper over the baseline's.

#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "BenchTiming.h"
#include "DSP/Resampler/Resampler.h"
#include "DSP/Resampler/StreamResampler.h"
#include "ResamplingFIFO.h"

namespace {

constexpr int channels = 2;
constexpr int block = 512;
constexpr int blocks = 938;  // about 10 s at 48000 Hz
// At the 44100/48000 ratio a 512-frame block yields about 470 frames, so 1024 leaves ample room
// and output space does not limit a conversion.
constexpr int outputRoom = 1024;

}  // namespace

int main() {
  // The whole signal, 2 * 512 * 938 = 960512 interleaved floats, is built before any timing, so
  // the cost of the sine stays out of the results.
  std::vector<float> input(static_cast<std::size_t>(channels) * block * blocks);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(0.5 * std::sin(i * 0.01));
  std::vector<float> output(static_cast<std::size_t>(channels) * outputRoom);
  // libsamplerate takes the ratio as output rate over input rate, here 0.91875.
  const double ratio = 44100.0 / 48000.0;

  int error = 0;
  SRC_STATE* state = src_new(SRC_LINEAR, channels, &error);
  if (state == nullptr) throw std::runtime_error("src_new failed");
  long bareFrames = 0;
  auto bare = [&] {
    // The converter keeps its position and last samples between calls; without a reset, a repeated
    // pass would start from where the previous one ended.
    src_reset(state);
    bareFrames = 0;
    for (int b = 0; b < blocks; ++b) {
      // Zero-initialising leaves end_of_input at 0, so the converter treats consecutive blocks as
      // one continuous stream.
      SRC_DATA data{};
      data.data_in = input.data() + static_cast<std::size_t>(b) * block * channels;
      data.data_out = output.data();
      data.input_frames = block;
      data.output_frames = outputRoom;
      data.src_ratio = ratio;
      src_process(state, &data);
      // One pass takes in 480256 frames, so this sum should end near 480256 * 0.91875, about
      // 441235.
      bareFrames += data.output_frames_gen;
    }
    bench::doNotOptimize(output.data());
  };

  bench::printHeader("48000 -> 44100 Hz stereo, 512-frame blocks, baseline: bare src_process loop");

  orvane::Resampler resampler(channels, 4096);
  long resamplerFrames = 0;
  bench::report("Resampler::process (queued input)",
                bench::timeAgainst(
                    bare,
                    [&] {
                      resampler.reset();
                      // Cleared in every pass, so the printed total covers one pass and not the
                      // sum of all repeats.
                      resamplerFrames = 0;
                      for (int b = 0; b < blocks; ++b)
                        resamplerFrames +=
                            resampler.process(input.data() + static_cast<std::size_t>(b) * block * channels,
                                              output.data(), 48000, 44100, block, outputRoom, channels, false);
                      bench::doNotOptimize(output.data());
                    },
                    0.2, 7));

  orvane::resampler::StreamResampler stream(channels);
  // The ratio is set once, outside the timed code; the passes only call reset() and rely on the
  // ratio surviving it.
  stream.setRatio(48000, 44100);
  bench::report("StreamResampler::process", bench::timeAgainst(
                                                bare,
                                                [&] {
                                                  stream.reset();
                                                  for (int b = 0; b < blocks; ++b) {
                                                    long used = 0, generated = 0;
                                                    stream.process(
                                                        input.data() + static_cast<std::size_t>(b) * block * channels,
                                                        block, output.data(), outputRoom, false, used, generated);
                                                  }
                                                  bench::doNotOptimize(output.data());
                                                },
                                                0.2, 7));

  orvane::audio::ResamplingFIFO fifo(channels, 4096);
  fifo.setRatio(48000, 44100);
  bench::report("ResamplingFIFO push + pop",
                bench::timeAgainst(
                    bare,
                    [&] {
                      fifo.reset();
                      for (int b = 0; b < blocks; ++b) {
                        fifo.pushBuffer(input.data() + static_cast<std::size_t>(b) * block * channels, block);
                        // Asking for exactly the frames that are ready drains the queue after each
                        // push, so its fill does not build up over the 938 blocks.
                        fifo.popBuffer(output.data(), fifo.getNumberOfFramesReady());
                      }
                      bench::doNotOptimize(output.data());
                    },
                    0.2, 7));
  // The state must outlive all three comparisons, since each is handed the bare loop that uses it.
  src_delete(state);

  // Both totals come from the last pass of each loop; close values show that the two did the same
  // amount of conversion.
  std::printf("  frames out: bare %ld, Resampler %ld\n", bareFrames, resamplerFrames);
  return 0;
}

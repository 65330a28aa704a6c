#pragma once
// Feeding a recorder blocks the way a graph does, and reading its files back
// through the independent command-line tools (sox, soxi, lame, oggdec).

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../../Codecs/CodecTestSupport.h"
#include "AudioData.h"
#include "AudioGraph/AudioBus/AudioBus.h"
#include "AudioGraphNodes/Recorder/RecorderNode.h"

namespace recordertest {

/// Sample value of channel c at running frame f.
using Signal = std::function<float(std::uint64_t frame, std::uint32_t channel)>;

inline Signal sine(double hz, double rate, float amplitude = 0.5f) {
  return [=](std::uint64_t frame, std::uint32_t) {
    return amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(frame) / rate));
  };
}

/// A ramp rising by `step` 16-bit steps a frame (0 .. step x (period - 1),
/// then again), on every channel. The WAV writer may land one below a value,
/// so a step reads as step - 1 to step + 1; a lost or repeated frame reads as
/// twice the step or 0.
inline Signal ramp(int step, int period) {
  return [=](std::uint64_t frame, std::uint32_t) {
    return (static_cast<float>(step * static_cast<int>(frame % period)) + 0.5f) / 32767.0f;
  };
}

/// Frames of interleaved 16-bit `samples` of `channels` where some channel
/// of such a ramp does not rise by one step; the first few fail the test
/// with their values.
inline std::size_t rampJumps(const std::vector<std::int16_t>& samples, std::uint32_t channels, int step, int period) {
  std::size_t jumps = 0;
  for (std::size_t i = channels; i < samples.size(); ++i) {
    int rise = samples[i] - samples[i - channels];
    if (rise < 0) rise += step * period;  // the ramp starts again
    if (std::abs(rise - step) > 1 && jumps++ < 5)
      ADD_FAILURE() << "jump at frame " << i / channels << ", channel " << i % channels << ": "
                    << samples[i - channels] << " -> " << samples[i];
  }
  return jumps;
}

/// Blocks of one shape, planar or interleaved, filled from a signal that
/// runs on across blocks.
class BlockFeeder {
 public:
  BlockFeeder(std::uint32_t channels, std::uint32_t blockFrames, std::uint32_t rate, bool interleaved = false)
      : store(channels, blockFrames),
        interleaved(interleaved && channels > 1),
        view(interleaved && channels > 1
                 ? orvane::AudioBuffer<float>(channels, blockFrames, rate, store.getBuffer())
                 : orvane::AudioBuffer<float>(channels, blockFrames, false, rate, store.getBuffers())),
        bus(&view) {}

  /// Fills the next `frames` frames (at most the block size) and hands them to the node.
  void feed(orvane::RecorderNode& node, const Signal& signal, std::uint32_t frames) {
    view.setNumberOfFrames(frames);
    for (std::uint32_t f = 0; f < frames; ++f, ++position)
      for (std::uint32_t c = 0; c < view.getNumberOfChannels(); ++c) view.setSample(c, f, signal(position, c));
    node.consume(bus);
  }
  /// `total` frames in full blocks and one last partial block.
  void feedAll(orvane::RecorderNode& node, const Signal& signal, std::uint64_t total) {
    const std::uint32_t block = store.getMaxNumberOfFrames();
    for (std::uint64_t done = 0; done < total; done += block)
      feed(node, signal, static_cast<std::uint32_t>(std::min<std::uint64_t>(block, total - done)));
  }
  void setSampleRate(std::uint32_t rate) { view.setSampleRate(rate); }
  orvane::AudioBus& getBus() { return bus; }

 private:
  orvane::buffer::AudioData<float> store;
  bool interleaved;
  orvane::AudioBuffer<float> view;
  orvane::AudioBus bus;
  std::uint64_t position = 0;
};

/// One soxi field ("-r", "-c", "-s", "-b", "-t") of a file.
inline std::string soxi(const std::string& option, const std::string& path) {
  return codectest::toolOutput("soxi " + option + " '" + path + "' 2>/dev/null");
}

/// A file sox can read, as interleaved floats (through `lame --decode` or
/// `oggdec` first for MP3 and Ogg, so sox needs no codec support of its own).
inline std::vector<float> decodeWithTools(const std::string& path, orvane::Codec codec) {
  std::string wav = path;
  if (codec == orvane::Codec::MP3) {
    wav = path + ".decoded.wav";
    EXPECT_TRUE(codectest::runTool("lame --quiet --decode '" + path + "' '" + wav + "'"));
  } else if (codec == orvane::Codec::OGG) {
    wav = path + ".decoded.wav";
    EXPECT_TRUE(codectest::runTool("oggdec --quiet -o '" + wav + "' '" + path + "'"));
  }
  const std::string raw = path + ".raw";
  EXPECT_TRUE(codectest::runTool("sox '" + wav + "' -t f32 '" + raw + "'"));
  return codectest::readRawFloats(raw);
}

/// A WAV file's 16-bit samples as sox reads them.
inline std::vector<std::int16_t> wavSamples(const std::string& path) {
  const std::string raw = path + ".s16";
  EXPECT_TRUE(codectest::runTool("sox '" + path + "' -t s16 '" + raw + "'"));
  const std::vector<std::uint8_t> bytes = codectest::readBytes(raw);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

/// While it exists, no file of the process may grow beyond `bytes` (a write
/// past the limit fails as on a full disk, SIGXFSZ ignored); the previous
/// limit and handler come back afterwards.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : previousHandler(::signal(SIGXFSZ, SIG_IGN)) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limited = previous;
    limited.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit previous {};
  void (*previousHandler)(int);
};

/// Names of the files a recording leaves behind in `directory` when it has
/// cleaned up badly: raw temporary files ("tmp_recording_...") and files
/// being written beside their target (".<name>.part-...").
inline std::vector<std::string> leftovers(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("tmp_recording_", 0) == 0 || name.find(".part-") != std::string::npos) found.push_back(name);
  }
  return found;
}

}  // namespace recordertest

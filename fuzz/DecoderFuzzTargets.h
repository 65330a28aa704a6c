#pragma once
// The bodies of the decoder fuzzers. The libFuzzer executables (clang, with
// AddressSanitizer and UndefinedBehaviorSanitizer) call them on generated
// inputs; the corpus replay test calls them on the seeds and their mutations in
// the ordinary builds. Besides not crashing, hanging or allocating without
// bound (which the sanitizers and libFuzzer's limits catch), each decoder must
// keep the rules checked here; a check returns null when it held, or the rule
// that broke.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Codecs/Mp3Decoder.h"
#include "Codecs/OggDecoder.h"
#include "Codecs/WavDecoder.h"

namespace orvane::fuzzing {

/// Aborts with the broken rule, which libFuzzer reports as a crash.
inline void requireNoProblem(const char* problem) {
  if (!problem) return;
  std::fprintf(stderr, "decoder rule broken: %s\n", problem);
  std::abort();
}

/// An in-memory file (memfd) that the streaming WAV reader opens by path, so
/// each input costs no disk I/O.
class ScratchFile {
 public:
  ScratchFile() : descriptor(::memfd_create("orvane-fuzz-wav", MFD_CLOEXEC)) {
    if (descriptor < 0) throw std::runtime_error("memfd_create failed");
    path = "/proc/self/fd/" + std::to_string(descriptor);
  }
  ~ScratchFile() { ::close(descriptor); }
  const std::string& write(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(descriptor, 0) != 0) throw std::runtime_error("ftruncate failed");
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::pwrite(descriptor, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) throw std::runtime_error("pwrite failed");
      done += static_cast<std::size_t>(n);
    }
    return path;
  }

 private:
  int descriptor;
  std::string path;
};

/// The whole-file decoder and the streaming reader must agree on every input.
inline const char* checkWavDecoder(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<float> samples;
  unsigned rate = 0, channels = 0;
  const bool ok = WavDecoder::decode(bytes, samples, rate, channels);
  if (ok && (channels < 1 || channels > 64 || rate == 0)) return "WAV decode accepted an impossible format";
  if (ok && samples.size() % channels != 0) return "WAV decode gave a partial frame";
  if (ok && samples.size() > size) return "WAV decode gave more samples than input bytes";
  if (!ok && !samples.empty()) return "a failed WAV decode wrote samples";

  static ScratchFile file;
  const std::string& path = file.write(data, size);
  try {
    WavDecoder decoder(path);
    if (!ok) return "the streaming WAV reader accepted what decode refused";
    if (decoder.getNumberOfChannels() != channels || decoder.getSampleRate() != rate)
      return "the streaming WAV reader disagrees on the format";
    const std::size_t frames = samples.size() / channels;
    if (decoder.getNumberOfFrames() != frames) return "the streaming WAV reader disagrees on the length";
    constexpr unsigned kWindow = 300;
    static std::vector<float> window(64 * kWindow);
    for (std::size_t start : {std::size_t{0}, frames / 2, frames ? frames - 1 : 0}) {
      std::fill(window.begin(), window.end(), -7.0f);
      const bool read = decoder.read(window.data(), static_cast<unsigned>(start), kWindow);
      if (read != (start < frames)) return "the streaming WAV read refused a valid start or took an invalid one";
      if (!read) continue;
      for (std::size_t i = 0; i < kWindow * channels; ++i) {
        const std::size_t at = start * channels + i;
        const float expected = at < samples.size() ? samples[at] : 0.0f;
        if (!(window[i] == expected) && !(window[i] != window[i] && expected != expected))
          return "the streaming WAV read differs from the whole-file decode";
      }
      if (window[kWindow * channels] != -7.0f && channels < 64) return "the streaming WAV read wrote past its frames";
    }
    if (decoder.read(window.data(), 0, WavDecoder::maxFramesPerRead + 1)) return "a WAV read above 48000 frames was taken";
  } catch (const std::runtime_error&) {
    if (ok) return "the streaming WAV reader refused what decode accepted";
  }
  return nullptr;
}

inline const char* checkMp3Decoder(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<float> samples = {1.0f};
  unsigned rate = 0, channels = 0;
  if (!Mp3Decoder::decode(bytes, samples, rate, channels))
    return samples.empty() ? nullptr : "a failed MP3 decode left samples";
  if (channels != 1 && channels != 2) return "MP3 decode reported a channel count outside 1..2";
  if (rate == 0) return "MP3 decode reported rate 0";
  if (samples.size() % channels != 0) return "MP3 decode gave a partial frame";
  for (float s : samples)
    if (!(s >= -1.0001f && s <= 1.0f)) return "MP3 decode gave a sample outside [-1, 1]";
  return nullptr;
}

inline const char* checkOggDecoder(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<float> samples = {1.0f};
  unsigned rate = 0, channels = 0;
  const bool ok = OggDecoder::decode(bytes, samples, rate, channels);
  if (channels != 1) return "Ogg decode did not report one channel";
  if (!ok) return nullptr;
  if (rate == 0) return "Ogg decode reported rate 0";
  // Each packet takes two bytes at least and completes at most 4096 frames
  // at its link's rate; a later link is converted to the first link's rate,
  // at most 256 times its own.
  if (samples.size() > (size / 2 + 1) * 4096 * 256) return "Ogg decode gave more than the input could hold";
  for (float s : samples)
    if (!(s >= -1.0001f && s <= 1.0f)) return "Ogg decode gave a sample outside [-1, 1]";
  return nullptr;
}

}  // namespace orvane::fuzzing

#pragma once
// Helpers for the codec tests: a scratch directory, the command-line tools
// used as independent references (sox, soxi, lame, oggenc, oggdec, ogginfo),
// raw file access and signal measurements (logs are recorded with
// RecordingLogDestination.h's LogRecorder).
//
// Fixtures are made by the tools at run time; nothing binary is committed.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Codecs/Codec.h"
#include "Codecs/Mp3Decoder.h"
#include "Codecs/OggDecoder.h"
#include "Codecs/WavDecoder.h"
#include "Logging/Logger.h"
#include "RecordingLogDestination.h"
#include "SignalAnalysis.h"

namespace codectest {

/// A fresh directory below /tmp, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char pattern[] = "/tmp/orvane-codecs-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
  }
  ~ScratchDirectory() { std::filesystem::remove_all(dir); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string path(const std::string& name) const { return dir + "/" + name; }

 private:
  std::string dir;
};

inline bool toolAvailable(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

/// Fails the calling test when a reference tool is missing.
#define REQUIRE_TOOLS(...)                                                                            \
  for (const char* tool_ : {__VA_ARGS__})                                                             \
  ASSERT_TRUE(codectest::toolAvailable(tool_))                                                        \
      << "The codec tests need the command-line tool '" << tool_ << "' (scripts/deps installs it)"

/// Runs a shell command; a failure carries the command and what it printed.
inline ::testing::AssertionResult runTool(const std::string& command) {
  const std::string output = std::filesystem::temp_directory_path() / ("orvane-tool-" + std::to_string(::getpid()));
  const int status = std::system((command + " >" + output + " 2>&1").c_str());
  std::ifstream in(output);
  const std::string printed{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(output);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "`" << command << "` failed (" << status << "): " << printed;
}

/// A file made by the tools in `scratch`: "<name>.wav" from `sox -n
/// <soxArguments>` (the format, channels, path "{wav}" and effects), then,
/// when `tool` is given, that command with {in} and {out} replaced by the WAV
/// and "<name>". The path of the last file made.
inline std::string makeWithTools(const ScratchDirectory& scratch, const std::string& name, std::string soxArguments,
                                 std::string tool = "") {
  const std::string wav = scratch.path(name + ".wav");
  soxArguments.replace(soxArguments.find("{wav}"), 5, wav);
  EXPECT_TRUE(runTool("sox -n " + soxArguments));
  if (tool.empty()) return wav;
  const std::string out = scratch.path(name);
  tool.replace(tool.find("{in}"), 4, wav);
  tool.replace(tool.find("{out}"), 5, out);
  EXPECT_TRUE(runTool(tool));
  return out;
}

/// Standard output of a shell command, trailing new lines removed.
inline std::string toolOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    ::pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// A raw file of native 32-bit floats (as `sox ... -t f32` writes).
inline std::vector<float> readRawFloats(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}
inline std::uint16_t le16(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
inline void put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace codectest

namespace codectest {

/// A tone as 16-bit samples.
inline std::vector<short> sineShorts(unsigned sampleRate, std::size_t frames, double frequency, double amplitude) {
  std::vector<short> samples(frames);
  for (std::size_t i = 0; i < frames; ++i)
    samples[i] = static_cast<short>(32767.0 * amplitude * std::sin(2.0 * M_PI * frequency * i / sampleRate));
  return samples;
}

/// Lossy codecs add a delay: the smallest RMS difference between `decoded`
/// shifted by up to `maxLag` samples either way and `reference`, over the
/// middle of the reference (edges excluded, where codecs fade in and out).
inline double alignedResidual(const std::vector<float>& reference, const std::vector<float>& decoded,
                              std::size_t maxLag) {
  const std::size_t begin = reference.size() / 4, end = reference.size() * 3 / 4;
  double best = 1e9;
  for (long lag = -static_cast<long>(maxLag); lag <= static_cast<long>(maxLag); ++lag) {
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(decoded.size())) continue;
      const double d = double(decoded[j]) - reference[i];
      sum += d * d;
      ++n;
    }
    if (n > (end - begin) / 2) best = std::min(best, std::sqrt(sum / n));
  }
  return best;
}

inline std::vector<float> toFloats(const std::vector<short>& samples) {
  std::vector<float> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32767.0f;
  return out;
}

/// One channel of interleaved samples.
inline std::vector<float> channelOf(const std::vector<float>& interleaved, std::size_t channels, std::size_t channel) {
  std::vector<float> out;
  for (std::size_t i = channel; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
  return out;
}

/// Recomputes the checksum of the Ogg page at `page` after an edit: CRC-32
/// with polynomial 0x04C11DB7, not reflected, over the page with its checksum
/// field zeroed.
inline void resealPage(std::vector<std::uint8_t>& bytes, std::size_t page) {
  const std::size_t segments = bytes[page + 26];
  std::size_t size = 27 + segments;
  for (std::size_t i = 0; i < segments; ++i) size += bytes[page + 27 + i];
  put32(bytes, page + 22, 0);
  std::uint32_t crc = 0;
  for (std::size_t i = page; i < page + size; ++i) {
    crc ^= static_cast<std::uint32_t>(bytes[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  put32(bytes, page + 22, crc);
}

/// Ogg bytes with every page's serial number and checksum zeroed, so that two
/// streams differing only in their random serial number compare equal. Stops
/// (with a test failure) where no page starts.
inline std::vector<std::uint8_t> withoutOggSerial(std::vector<std::uint8_t> bytes) {
  for (std::size_t page = 0; page + 27 <= bytes.size();) {
    if (std::memcmp(bytes.data() + page, "OggS", 4) != 0) {
      ADD_FAILURE() << "no Ogg page at byte " << page;
      break;
    }
    put32(bytes, page + 14, 0);  // serial number
    put32(bytes, page + 22, 0);  // checksum
    const std::size_t segments = bytes[page + 26];
    if (page + 27 + segments > bytes.size()) break;
    std::size_t body = 0;
    for (std::size_t s = 0; s < segments; ++s) body += bytes[page + 27 + s];
    page += 27 + segments + body;
  }
  return bytes;
}

/// Offset of the last "OggS" capture pattern.
inline std::size_t lastPage(const std::vector<std::uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  return text.rfind("OggS");
}

/// What a whole-file decoder made of some bytes, with what it printed to
/// standard output (the Ogg decoder reports failures there).
struct Decoded {
  bool ok = false;
  std::vector<float> samples;
  unsigned rate = 0;
  unsigned channels = 0;
  std::string printed;
};

/// Calls `decode(bytes, samples, rate, channels)`, the form every decoder has.
template <typename Decode>
Decoded decodeWith(Decode decode, const std::vector<std::uint8_t>& bytes) {
  Decoded d;
  ::testing::internal::CaptureStdout();
  d.ok = decode(bytes, d.samples, d.rate, d.channels);
  d.printed = ::testing::internal::GetCapturedStdout();
  return d;
}

/// A file read whole and decoded by the codec's whole-file decoder.
inline Decoded decodeFile(const std::string& path, orvane::Codec codec) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  switch (codec) {
    case orvane::Codec::MP3: return decodeWith(orvane::Mp3Decoder::decode, bytes);
    case orvane::Codec::OGG: return decodeWith(orvane::OggDecoder::decode, bytes);
    default: return decodeWith(orvane::WavDecoder::decode, bytes);
  }
}

/// One part of a joined file: `seconds` of a sox tone of `frequency` at
/// `rate`; with two channels the right one carries the tone at a third of the
/// left's level, so a mix of the two and the left channel alone differ.
struct JoinedPart {
  unsigned rate;
  unsigned channels;
  double seconds;
  double frequency;
};

/// A row of a table of joined files.
struct JoinedCase {
  std::string name;
  orvane::Codec codec;
  std::vector<JoinedPart> parts;
};

/// The parts, each made by sox and encoded on its own by oggenc or lame (their
/// defaults), joined byte-wise into `name` in `scratch`: a chained Ogg Vorbis
/// stream, or MP3 files end to end. Part i's own file is `name`.i. The path
/// of the joined file.
///
/// Each Ogg part gets its own serial number (1 + i). Left to itself oggenc
/// seeds its choice with time ^ pid, so two runs a second apart whose process
/// ids differ in the bits the second flipped draw the same number; links that
/// share one are not a chain (libvorbisfile reads them as one link with pages
/// after its end), so whether the file was the chain a test asks for would
/// depend on the clock.
inline std::string makeJoined(const ScratchDirectory& scratch, const std::string& name, orvane::Codec codec,
                              const std::vector<JoinedPart>& parts) {
  std::vector<std::uint8_t> joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const JoinedPart& part = parts[i];
    const std::string tone = "synth " + std::to_string(part.seconds) + " sine " + std::to_string(part.frequency) +
                             " vol 0.6" + (part.channels == 2 ? " remix 1 1v0.3333" : "");
    const std::string tool = codec == orvane::Codec::OGG ? "oggenc -Q -s " + std::to_string(1 + i) + " -o {out} {in}"
                                                         : "lame --quiet {in} {out}";
    const std::string format = "-r " + std::to_string(part.rate) + " -b 16 -c " + std::to_string(part.channels);
    const std::string file = makeWithTools(scratch, name + "." + std::to_string(i), format + " {wav} " + tone, tool);
    const std::vector<std::uint8_t> bytes = readBytes(file);
    EXPECT_FALSE(bytes.empty()) << file;
    joined.insert(joined.end(), bytes.begin(), bytes.end());
  }
  writeBytes(scratch.path(name), joined);
  return scratch.path(name);
}

/// Makes the link of a chained Ogg Vorbis file that begins at byte
/// `linkStart` claim `rate` in its identification header ("\x01vorbis",
/// version, channels, rate), its page resealed.
inline void setOggLinkRate(const std::string& path, std::size_t linkStart, std::uint32_t rate) {
  std::vector<std::uint8_t> bytes = readBytes(path);
  const std::size_t header = std::string(bytes.begin(), bytes.end()).find("\x01vorbis", linkStart);
  ASSERT_NE(header, std::string::npos) << "no identification header after byte " << linkStart;
  put32(bytes, header + 12, rate);
  resealPage(bytes, linkStart);
  writeBytes(path, bytes);
}

}  // namespace codectest

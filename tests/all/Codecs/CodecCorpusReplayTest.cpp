// Replays the decoder fuzzers' seed corpora, the regression inputs kept in
// fuzz/corpus/, hand-made malformed inputs and seeded mutations of every seed
// through the fuzzers' own checks, in the ordinary (GCC, sanitizer) builds.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../../../fuzz/DecoderFuzzTargets.h"
#include "CodecTestSupport.h"

using namespace codectest;
namespace fs = std::filesystem;

namespace {

using Check = const char* (*)(const std::uint8_t*, std::size_t);
using Bytes = std::vector<std::uint8_t>;

// The inputs start with the empty one, so each check also meets a size of 0, where data() may be
// null. The short ones after it break off within or just after their opening bytes.
std::vector<Bytes> malformedInputs() {
  std::vector<Bytes> inputs = {{},
                               {0x00},
                               {'R', 'I', 'F', 'F'},
                               {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'},
                               {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'd', 's', '6', '4'},
                               {'O', 'g', 'g', 'S'},
                               {'O', 'g', 'g', 'S', 0x00, 0x02},
                               {0xFF, 0xFB},
                               {0xFF, 0xFB, 0x90, 0x64},
                               {'I', 'D', '3', 0x04, 0x00, 0x00, 0x7F, 0x7F, 0x7F, 0x7F}};
  inputs.push_back(Bytes(65536, 0x00));
  inputs.push_back(Bytes(65536, 0xFF));
  return inputs;
}

// Truncations, overwritten bytes and stamped 32-bit fields (sizes, counts,
// rates) with values that break naive arithmetic. The generator is seeded, so
// a failure names a variant that replays.
std::vector<Bytes> mutationsOf(const Bytes& seed, std::mt19937& random) {
  // The seed must hold at least one byte, because position(limit) draws from 0 to limit - 1 and a
  // limit of 0 would wrap around.
  std::vector<Bytes> variants;
  auto position = [&](std::size_t limit) { return std::uniform_int_distribution<std::size_t>(0, limit - 1)(random); };
  // A cut that isn't shorter than the seed is skipped: a 30-byte seed gives the lengths 1, 4, 11,
  // 12, 20, 27, 15 and 29, but not 44.
  for (std::size_t cut : {std::size_t{1}, std::size_t{4}, std::size_t{11}, std::size_t{12}, std::size_t{20},
                          std::size_t{27}, std::size_t{44}, seed.size() / 2, seed.size() - 1})
    if (cut < seed.size()) variants.emplace_back(seed.begin(), seed.begin() + cut);
  for (int i = 0; i < 8; ++i) variants.emplace_back(seed.begin(), seed.begin() + position(seed.size()));
  for (int i = 0; i < 96; ++i) {
    Bytes variant = seed;
    // One to eight bytes are overwritten; the same position can be drawn twice, so fewer may
    // really change.
    const int changes = 1 + static_cast<int>(position(8));
    for (int c = 0; c < changes; ++c) variant[position(variant.size())] = static_cast<std::uint8_t>(random());
    variants.push_back(std::move(variant));
  }
  // Stamps stay within the first 128 bytes. The last offset drawn is headerBytes - 4, so with 128
  // a four-byte value ends at byte 127 at the latest; seeds under 4 bytes get no stamps, which
  // also keeps headerBytes - 3 from wrapping.
  const std::size_t headerBytes = std::min<std::size_t>(seed.size(), 128);
  for (std::uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u}) {
    for (int i = 0; i < 8 && headerBytes >= 4; ++i) {
      Bytes variant = seed;
      put32(variant, position(headerBytes - 3), value);
      variants.push_back(std::move(variant));
    }
  }
  Bytes doubled = seed;
  doubled.insert(doubled.end(), seed.begin(), seed.end());
  variants.push_back(std::move(doubled));
  // The middle third is dropped and the ends joined: of 10 bytes, 0 to 2 and 6 to 9 remain.
  Bytes hollowed(seed.begin(), seed.begin() + seed.size() / 3);
  hollowed.insert(hollowed.end(), seed.begin() + 2 * seed.size() / 3, seed.end());
  variants.push_back(std::move(hollowed));
  return variants;
}

void replay(const std::string& fuzzer, Check check) {
  REQUIRE_TOOLS("sox", "lame", "oggenc");
  ScratchDirectory scratch;
  ASSERT_TRUE(runTool(std::string(ORVANE_TEST_SOURCE_DIR) + "/fuzz/make-seeds " + scratch.path("seeds")));
  std::vector<fs::path> files;
  // A fuzzer without a directory in either place just adds no files from there; the count below
  // catches too few in total.
  for (const fs::path& dir : {fs::path(scratch.path("seeds")) / fuzzer, fs::path(ORVANE_TEST_SOURCE_DIR) / "fuzz" / "corpus" / fuzzer})
    if (fs::is_directory(dir))
      for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  ASSERT_GE(files.size(), 2u) << "no seeds for " << fuzzer;

  // One generator serves all files in turn, so adding or removing a file can change the variants
  // of those replayed after it.
  std::mt19937 random(0x5EED);
  std::vector<std::pair<std::string, Bytes>> inputs;
  int n = 0;
  for (Bytes& bytes : malformedInputs()) inputs.emplace_back("malformed #" + std::to_string(n++), std::move(bytes));
  for (const fs::path& file : files) {
    const Bytes seed = readBytes(file);
    // The unchanged seed goes in ahead of its variants, so a failure on the seed itself is
    // reported first.
    inputs.emplace_back(file.filename().string(), seed);
    n = 0;
    for (Bytes& variant : mutationsOf(seed, random))
      inputs.emplace_back(file.filename().string() + " variant #" + std::to_string(n++), std::move(variant));
  }

  ::testing::internal::CaptureStdout();  // the Ogg decoder reports failures there
  for (const auto& [name, bytes] : inputs) {
    const char* problem = check(bytes.data(), bytes.size());
    // A null result means the check passed. The first problem ends the replay, and the capture
    // must end before FAIL: GoogleTest allows only one stdout capture at a time, so a later test
    // could not start its own.
    if (problem) {
      ::testing::internal::GetCapturedStdout();
      FAIL() << fuzzer << ", " << name << ": " << problem;
    }
  }
  ::testing::internal::GetCapturedStdout();
}

}  // namespace

// The name selects the subdirectory of both seed trees as well as labelling failures, so it must
// match the directory names there.
TEST(CodecCorpusReplay, WavDecoders) { replay("WavDecoderFuzzer", orvane::fuzzing::checkWavDecoder); }
TEST(CodecCorpusReplay, Mp3Decoder) { replay("Mp3DecoderFuzzer", orvane::fuzzing::checkMp3Decoder); }
TEST(CodecCorpusReplay, OggDecoder) { replay("OggDecoderFuzzer", orvane::fuzzing::checkOggDecoder); }

// Replays the JSON fuzzers' seed corpora (fuzz/make-json-seeds), the
// regression inputs kept in fuzz/corpus/, and seeded variants of every seed
// through the fuzzers' own checks, in the ordinary (GCC, sanitizer) builds:
// the fuzzers themselves run only in the clang build.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../../../fuzz/JsonFuzzTargets.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

/// A fresh directory below /tmp, removed with everything in it.
struct SeedDirectory {
  fs::path path;
  SeedDirectory() {
    char pattern[] = "/tmp/orvane-json-seeds-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~SeedDirectory() { fs::remove_all(path); }
};

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// Every seed of `fuzzer` and the kept regressions, each followed by
/// `variants` seeded variants: its first half, then copies with one to four
/// bytes overwritten. Named so that a failure says which input it was.
std::vector<std::pair<std::string, Bytes>> inputsFor(const std::string& fuzzer, const fs::path& seeds, int variants) {
  std::vector<fs::path> files;
  for (const fs::path& dir : {seeds / fuzzer, fs::path(ORVANE_TEST_SOURCE_DIR) / "fuzz" / "corpus" / fuzzer})
    if (fs::is_directory(dir))
      for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::mt19937 random(0x5EED);
  std::vector<std::pair<std::string, Bytes>> inputs;
  for (const fs::path& file : files) {
    const Bytes seed = readBytes(file);
    const std::string name = file.filename().string();
    inputs.emplace_back(name, seed);
    if (variants > 0) inputs.emplace_back(name + " first half", Bytes(seed.begin(), seed.begin() + seed.size() / 2));
    for (int v = 1; v < variants && !seed.empty(); ++v) {
      Bytes variant = seed;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int c = 0; c < changes; ++c) variant[random() % variant.size()] = static_cast<std::uint8_t>(random());
      inputs.emplace_back(name + " variant #" + std::to_string(v), std::move(variant));
    }
  }
  return inputs;
}

class JsonSeedReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system((std::string(ORVANE_TEST_SOURCE_DIR) + "/fuzz/make-json-seeds " + seeds.path.string()).c_str()),
              0);
  }
  SeedDirectory seeds;
};

}  // namespace

TEST_F(JsonSeedReplay, JsonBridge) {
  const auto inputs = inputsFor("JsonBridgeFuzzer", seeds.path, 4);
  ASSERT_GT(inputs.size(), 100u) << "no seeds for the JSON bridge fuzzer";
  for (const auto& [name, bytes] : inputs) {
    const std::string problem = orvane::fuzzing::checkJsonBridge(bytes.data(), bytes.size());
    ASSERT_TRUE(problem.empty()) << name << ": " << problem;
  }
}

TEST_F(JsonSeedReplay, JsonRpc) {
  const auto inputs = inputsFor("JsonRpcFuzzer", seeds.path, 2);
  ASSERT_GT(inputs.size(), 100u) << "no seeds for the JSON-RPC fuzzer";
  // Once per process, as in the fuzzer: the SDK keeps pointing into it.
  static orvane::fuzzing::JsonRpcHarness* harness = new orvane::fuzzing::JsonRpcHarness();
  std::size_t ran = 0;
  for (const auto& [name, bytes] : inputs) {
    const orvane::fuzzing::JsonRpcHarness::Outcome outcome = harness->check(bytes.data(), bytes.size());
    ASSERT_TRUE(outcome.problem.empty()) << name << ": " << outcome.problem;
    ran += outcome.rejected ? 0 : 1;
  }
  harness->removeSandbox();
  EXPECT_GT(ran, inputs.size() / 2) << "most inputs should reach the processor";
}

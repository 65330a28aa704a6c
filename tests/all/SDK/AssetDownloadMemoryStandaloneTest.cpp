// How much memory a download holds at its peak: at most the file and its
// Base64 text, through the asset manager and through the SDK action a host
// calls, not a copy of the text per layer it passes.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounting.h"
#include "SDK/Orvane.h"
#include "SDKSandbox.h"
#include "Values/OZAnyMap.h"

using namespace orvane;
using orvane::test::AllocationCount;

TEST(AssetDownloadMemory, HoldsNoMoreThanTheFileAndItsText) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  constexpr std::size_t kFileBytes = 6 * 1024 * 1024;
  constexpr long long kTextBytes = (kFileBytes + 2) / 3 * 4;
  {
    std::vector<char> bytes(kFileBytes);
    std::mt19937 random(7);
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(sandbox.at("user/take.wav"), std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
  }

  AllocationCount::resetPeak();
  const long long before = AllocationCount::liveBytes.load();
  Result<OZAny> result = Orvane::callAction("orvane", "downloadFile", OZAnyMap{{"path", "@user/take.wav"}});
  const long long peak = AllocationCount::peakBytes.load() - before;

  ASSERT_TRUE(result.isSuccess()) << result.error();
  EXPECT_EQ(OZAny::convert<OZAnyMap>(result.value()).get<unsigned int>("size"), kFileBytes);
  EXPECT_LE(peak, static_cast<long long>(kFileBytes) + kTextBytes)
      << "a download held " << static_cast<double>(peak) / kFileBytes << " times the file";
}

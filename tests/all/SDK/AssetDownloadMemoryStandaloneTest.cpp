// How much memory a download holds at its peak: at most the file and its
// Base64 text, through the asset manager and through the SDK action a host
// calls, not a copy of the text per layer it passes; through JSON-RPC, the
// text and the response that carries it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounting.h"
#include "SDK/Orvane.h"
#include "SDK/OrvaneJSONRPC.h"
#include "SDKSandbox.h"
#include "Utilities/Base64.h"
#include "Values/OZAnyMap.h"

using namespace orvane;
using orvane::test::AllocationCount;

namespace {

std::vector<char> randomBytes(std::size_t count) {
  std::vector<char> bytes(count);
  std::mt19937 random(7);
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

void writeFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

}  // namespace

TEST(AssetDownloadMemory, HoldsNoMoreThanTheFileAndItsText) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  constexpr std::size_t kFileBytes = 6 * 1024 * 1024;
  constexpr long long kTextBytes = (kFileBytes + 2) / 3 * 4;
  writeFile(sandbox.at("user/take.wav"), randomBytes(kFileBytes));

  AllocationCount::resetPeak();
  const long long before = AllocationCount::liveBytes.load();
  Result<OZAny> result = Orvane::callAction("orvane", "downloadFile", OZAnyMap{{"path", "@user/take.wav"}});
  const long long peak = AllocationCount::peakBytes.load() - before;

  ASSERT_TRUE(result.isSuccess()) << result.error();
  EXPECT_EQ(OZAny::convert<OZAnyMap>(result.value()).get<unsigned int>("size"), kFileBytes);
  EXPECT_LE(peak, static_cast<long long>(kFileBytes) + kTextBytes)
      << "a download held " << static_cast<double>(peak) / kFileBytes << " times the file";
}

// The answer's text and the response written from it must both exist once
// (the response is the text with a few dozen bytes around it), so the floor
// is twice the text, 8/3 of the file; copying the text into the JSON tree and
// growing the response by doubling held about 4.5 times the file.
TEST(AssetDownloadMemory, ThroughJSONRPCHoldsTheTextAndTheResponseOnly) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  constexpr std::size_t kFileBytes = 16 * 1024 * 1024;
  const std::vector<char> bytes = randomBytes(kFileBytes);
  writeFile(sandbox.at("user/take.wav"), bytes);
  OrvaneJSONRPC rpc;
  const std::string command =
      R"({"id":9,"method":"callAction","params":{"objectURI":"orvane","actionName":"downloadFile",)"
      R"("params":{"path":"@user/take.wav"}}})";

  AllocationCount::resetPeak();
  const long long before = AllocationCount::liveBytes.load();
  std::string response = rpc.processCommand(command);
  const long long peak = AllocationCount::peakBytes.load() - before;

  EXPECT_LE(peak, 3 * static_cast<long long>(kFileBytes))
      << "a download through JSON-RPC held " << static_cast<double>(peak) / kFileBytes << " times the file";
  const OZAnyMap answer(response);
  response.clear();
  ASSERT_FALSE(answer.hasKey("error")) << answer.getMapView("error").get<std::string>("message");
  EXPECT_EQ(answer.get<int>("id"), 9);
  const OZAnyMap& result = answer.getMapView("result");
  EXPECT_EQ(result.get<unsigned int>("size"), kFileBytes);
  EXPECT_EQ(result.get<std::string>("name"), "take.wav");
  const std::vector<uint8_t> decoded = base64::Base64::decode(result.get<std::string>("data"));
  EXPECT_TRUE(decoded.size() == bytes.size() && std::equal(decoded.begin(), decoded.end(), bytes.begin(),
                                                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
      << "the answer does not decode to the file";
}

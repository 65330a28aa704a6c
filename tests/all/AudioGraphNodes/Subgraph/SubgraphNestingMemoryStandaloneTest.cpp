// What a deeply nested description costs in memory: an engine whose graph
// nests subgraph nodes a hundred deep, made through JSON-RPC "createEngine",
// with and without a 1 MB text in the innermost description. Building must
// read each level of the description where it lies, not copy it into every
// level it passes through, and nothing built may keep it afterwards, so the
// text costs about what the command itself holds, whatever the depth.

#include <gtest/gtest.h>

#include <string>

#include "AllocationCounting.h"
#include "Logging/Logger.h"
#include "SDK/OrvaneJSONRPC.h"
#include "SDKSandbox.h"

using namespace orvane;
using orvane::test::AllocationCount;

namespace {

constexpr int kDepth = 100;
constexpr std::size_t kTextBytes = 1 << 20;

// Level `level` of the nested graph: input -> "sub" -> output, where "sub"
// is a subgraph processor holding the next level; the innermost level holds
// a gain and, when `text` is not empty, the text under a key of its own.
// Every other level gives its inner graph an identifier beside a "config"
// map, the form whose keys the graph factory merges.
std::string levelDescription(int level, const std::string& text) {
  const std::string connections = R"("connections": [{"sourceNode": "inputNode", "destinationNode": "sub"},
                                     {"sourceNode": "sub", "destinationNode": "outputNode"}])";
  std::string body;
  if (level == kDepth - 1) {
    body = R"("nodes": [{"id": "sub", "type": "Orvane.Gain", "config": {"gain": 0.5}}], )" + connections;
    if (!text.empty()) body += R"(, "notes": ")" + text + "\"";
  } else {
    body = R"("nodes": [{"id": "sub", "type": "Orvane.SubgraphProcessor", "config": {"graph": )" +
           levelDescription(level + 1, text) + "}}], " + connections;
  }
  if (level % 2 == 1) return R"({"id": "level)" + std::to_string(level) + R"(", "config": {)" + body + "}}";
  return "{" + body + "}";
}

std::string createEngineCommand(const std::string& engineID, const std::string& text) {
  return R"({"id": 1, "method": "createEngine", "params": {"config": {"id": ")" + engineID +
         R"(", "type": "Orvane.Manual", "config": {"graph": )" + levelDescription(0, text) + "}}}}";
}

struct Cost {
  long long peak;  // above what was live before the command
  long long held;  // still live after it
};

Cost costOf(OrvaneJSONRPC& rpc, const std::string& command, const std::string& engineID) {
  AllocationCount::resetPeak();
  const long long before = AllocationCount::liveBytes.load();
  const std::string response = rpc.processCommand(command);
  const Cost cost{AllocationCount::peakBytes.load() - before, AllocationCount::liveBytes.load() - before};
  EXPECT_EQ(response, R"({"id":1,"jsonrpc":"2.0","result":")" + engineID + "\"}");
  return cost;
}

}  // namespace

TEST(SubgraphNestingMemory, ADeepDescriptionIsHeldAboutOnceWhateverItsDepth) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  Logger::setLogLevel(LogLevel::none);  // the innermost level's unknown key is logged
  OrvaneJSONRPC rpc;

  const std::string text(kTextBytes, 'x');
  const std::string plainCommand = createEngineCommand("plain", "");
  const std::string heavyCommand = createEngineCommand("heavy", text);
  // The first build of the process also fills the type tables and caches.
  (void)costOf(rpc, createEngineCommand("warm", ""), "warm");
  const Cost plain = costOf(rpc, plainCommand, "plain");
  const Cost heavy = costOf(rpc, heavyCommand, "heavy");

  // Reading the command holds it as parsed JSON and as a map for a moment
  // (2 MB of text besides the command's own 1 MB); a few more MB for what
  // the layers above the graph read. A copy per level would be 100 MB.
  constexpr long long kMiB = 1 << 20;
  EXPECT_LE(heavy.peak - plain.peak, 8 * kMiB)
      << "the 1 MB text added " << (heavy.peak - plain.peak) / kMiB << " MB at the peak";
  // The engine and its hundred graphs keep no description.
  EXPECT_LE(heavy.held - plain.held, kMiB / 4)
      << "the 1 MB text added " << (heavy.held - plain.held) / kMiB << " MB held by the engine";
}

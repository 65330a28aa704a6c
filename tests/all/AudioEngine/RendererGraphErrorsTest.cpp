// A graph description that the graph refuses reaches the host with the
// graph's own reason through every road a host sets one: the engine's
// configuration at "createEngine" (which then makes no engine and leaves
// nothing behind), setValue("graph"), and the offline "process" with a graph
// of its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InitializedSDKTest.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/OrvaneJSONRPC.h"

using namespace orvane;

namespace {

using RendererGraphErrorsTest = orvane::test::InitializedSDKTest;

// The first node is acceptable and the second is not, so the refusal comes after "keep" has been
// dealt with. Looking up "keep" afterwards shows whether a half-built graph survived.
const std::string kUnknownType =
    R"({"nodes":[{"id":"keep","type":"Orvane.Gain"},{"id":"bad","type":"Orvane.NoSuchNode"}]})";
// The backslashes are part of the expected text: this string is compared with raw JSON, where
// quotes inside a message are escaped.
const std::string kUnknownTypeReason =
    R"(Could not add node to the audio graph: Could not create node: Could not create node with type \"Orvane.NoSuchNode\".)";

// Builds the complete reply for an exact string comparison, so key order and spacing matter. The
// id is fixed at 1, which each request here must send, and `message` has to be JSON-escaped
// already.
std::string error(const std::string& method, const std::string& message) {
  return R"({"error":{"message":"Error calling method ')" + method + "': " + message + R"("},"id":1,"jsonrpc":"2.0"})";
}

// Counts objects of every type, so a leftover node or graph shows up as well as a leftover engine.
std::size_t storedObjects() { return OrvaneObjectStore::getInstance()->getAllObjects().size(); }

}  // namespace

TEST_F(RendererGraphErrorsTest, CreateEngineWithARefusedGraphFailsWithTheReasonAndLeavesNoObject) {
  OrvaneJSONRPC rpc;
  // Taken once the fixture and `rpc` exist, so that only what the refused calls add can change the
  // count.
  const std::size_t before = storedObjects();
  for (const char* type : {"Orvane.Offline", "Orvane.Realtime", "Orvane.Manual"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(rpc.processCommand(R"({"id":1,"method":"createEngine","params":{"config":{"type":")" +
                                 std::string(type) + R"(","config":{"graph":)" + kUnknownType + "}}}}"),
              error("createEngine", kUnknownTypeReason));
    // Here the shape of the description is wrong, not a node in it, so the reason comes from
    // reading the field.
    EXPECT_EQ(rpc.processCommand(R"({"id":1,"method":"createEngine","params":{"config":{"type":")" +
                                 std::string(type) + R"(","config":{"graph":{"nodes":5}}}}})"),
              error("createEngine", "Could not cast nodes field to array."));
    EXPECT_EQ(storedObjects(), before) << "an engine, graph or node was left behind";
    EXPECT_FALSE(OrvaneObjectStore::getInstance()->findObjectByID("keep"));
  }
  EXPECT_TRUE(OrvaneObjectStore::getInstance()->getObjectIDsForType("engine").empty());
}

TEST_F(RendererGraphErrorsTest, SetValueAndOfflineProcessAnswerTheReasonAndKeepTheHeldGraph) {
  OrvaneJSONRPC rpc;
  for (const char* type : {"Orvane.Offline", "Orvane.Realtime", "Orvane.Manual"}) {
    SCOPED_TRACE(type);
    const std::string created =
        rpc.processCommand(R"({"id":1,"method":"createEngine","params":{"config":{"type":")" + std::string(type) +
                           R"(","config":{"graph":{}}}}})");
    // Has to stop the test on failure: without "engine" in the reply, the `substr` below would
    // start at npos and throw.
    ASSERT_NE(created.find("\"result\":\"engine"), std::string::npos) << created;
    // Cuts seven characters from the first "engine", for example "engine1". This holds for
    // single-digit ids only, which is enough for the three engines made here.
    const std::string engine = created.substr(created.find("engine"), std::string("engine1").size());
    // The whole reply is kept as text. The later getValue uses the same request, so any change to
    // the held graph makes the two replies differ.
    const std::string graphBefore = rpc.processCommand(R"({"id":1,"method":"getValue","params":{"objectID":")" +
                                                       engine + R"(","key":"graph"}})");

    EXPECT_EQ(rpc.processCommand(R"({"id":1,"method":"setValue","params":{"objectID":")" + engine +
                                 R"(","key":"graph","value":)" + kUnknownType + "}}"),
              error("setValue", kUnknownTypeReason));
    EXPECT_EQ(rpc.processCommand(R"({"id":1,"method":"setValue","params":{"objectID":")" + engine +
                                 R"(","key":"graph","value":{"connections":[{"sourceNode":"inputNode"}]}}})"),
              error("setValue", "Connection does not contain a destinationNode field."));
    // Nothing built at all keeps the engine's own text.
    EXPECT_EQ(rpc.processCommand(R"({"id":1,"method":"setValue","params":{"objectID":")" + engine +
                                 R"(","key":"graph","value":{"config":5}}})"),
              R"({"error":{"message":"Could not create audio graph."},"id":1,"jsonrpc":"2.0"})");
    EXPECT_EQ(rpc.processCommand(R"({"id":1,"method":"getValue","params":{"objectID":")" + engine +
                                 R"(","key":"graph"}})"),
              graphBefore);
  }
  // "engine1" is the engine from the first pass of the loop, the Orvane.Offline one, and it is
  // still in the store. Putting another type first in that list would send "process" to a
  // different kind of engine.
  EXPECT_EQ(rpc.processCommand(R"({"id":1,"method":"callAction","params":{"objectID":"engine1",)"
                               R"("actionName":"process","params":{"graph":)" +
                               kUnknownType + "}}}"),
            error("callAction", kUnknownTypeReason));
  EXPECT_FALSE(OrvaneObjectStore::getInstance()->findObjectByID("keep"));
}

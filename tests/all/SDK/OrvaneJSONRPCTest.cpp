/*
 * Sends JSON-RPC command texts to a processor and compares the answers, the log lines and the
 * event notifications with exact texts. Commands travel from processCommand() through the SDK
 * facade to objects registered under an ID, mostly EmittingObject instances; events travel back
 * from emitEvent() through the processor's callback into a list kept by the fixture. Subscriptions
 * are recorded by the processor that made them, and the last tests follow those records through
 * removal, destruction and a second processor. Expected texts have their JSON keys in alphabetical
 * order, whatever order the command used.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExceptionText.h"
#include "Object/OrvaneObjectFactory.h"
#include "RecordingLogDestination.h"
#include "SDK/Orvane.h"
#include "SDK/OrvaneJSONRPC.h"
#include "SDKSandbox.h"
#include "TestObjects.h"

using namespace orvane;

// Each case runs in its own process: the facade's counters start at 1 and
// the SDK object does not exist yet.

namespace {

using Texts = std::vector<std::string>;

// The processor is held by pointer so that a test can destroy it midway and look at what remains.
// It is declared after the notifications list and therefore destroyed before it, so the callback
// cannot outlive the list it writes to.
struct OrvaneJSONRPCTest : LogRecordingTest {
  Texts notifications;
  std::unique_ptr<OrvaneJSONRPC> rpc = std::make_unique<OrvaneJSONRPC>();

  void SetUp() override {
    // This override replaces the base class's SetUp(), which therefore has to be called by hand.
    LogRecordingTest::SetUp();
    rpc->setEventCallback([this](const std::string& text) { notifications.push_back(text); });
  }
  std::string process(const std::string& command) { return rpc->processCommand(command); }

  /// The lines at `level` logged by the processor and the facade (the object
  /// store and objects log at debug and trace level too).
  Texts logged(LogLevel level) const {
    // The prefix is left without a closing bracket so that it drops a whole family of tags, such
    // as "[OrvaneObjectFactory]", while "[Orvane]" and "[OrvaneJSONRPC]" stay in.
    Texts lines;
    for (const std::string& line : log.at(level))
      if (!line.starts_with("[OrvaneObject")) lines.push_back(line);
    return lines;
  }
};

/// The notification with its timestamp replaced by T, after checking that
/// it is a plausible time in milliseconds.
std::string withoutTimestamp(const std::string& notification) {
  const std::regex timestamp(R"("timestamp":(\d+))");
  std::smatch match;
  // Milliseconds since 1970 have 13 digits from 2001 until 2286; a time in seconds has 10 today. A
  // text that fails the check is returned as it came, so the caller's comparison fails and prints
  // the real notification.
  if (!std::regex_search(notification, match, timestamp) || match[1].length() != 13) return notification;
  return std::regex_replace(notification, timestamp, R"("timestamp":T)");
}

// In an expected text, where the JSON library's own message goes: its
// wording is not ours to pin, so it may be any text that is not empty.
constexpr const char* libraryText = "{library text}";

/// `actual` equals `expected`, where a libraryText in `expected` stands for
/// any text that is not empty.
::testing::AssertionResult matches(const std::string& actual, const std::string& expected) {
  // Only the first marker in an expected text is treated as a wildcard.
  const std::size_t at = expected.find(libraryText);
  if (at == std::string::npos) {
    if (actual == expected) return ::testing::AssertionSuccess();
  } else {
    const std::string head = expected.substr(0, at), tail = expected.substr(at + std::string(libraryText).size());
    // The strict size comparison demands at least one character between head and tail and keeps
    // the two from overlapping. With head "ab" and tail "bc", the text "abc" starts and ends
    // correctly, but 3 is not greater than 4, so it is refused.
    if (actual.size() > head.size() + tail.size() && actual.starts_with(head) && actual.ends_with(tail))
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "\n  actual:   " << actual << "\n  expected: " << expected;
}

}  // namespace

// Malformed commands, every parameter check and the echo of "id", against
// the exact responses and the error lines logged (parameter errors log none);
// only the JSON library's own messages are left open.
TEST_F(OrvaneJSONRPCTest, AnswersEveryCommandWithItsExactText) {
  // Has to exist before the first row runs, since the rows address it as "thing".
  EmittingObject thing("thing");
  // An errorLog of "*" asks for exactly one error line without looking at its text. Other texts
  // are compared through matches(), so they may hold the library marker.
  struct Case {
    std::string command;
    std::string response;
    std::string errorLog;  // "" for none
  };
  // The rows run in order against the same object. The "level" read by the rows near the end is
  // still 0 because each setValue row before them lacks a parameter and is refused before anything
  // is set. A row's response and error log are separate expectations: a missing parameter is
  // answered but not logged, while an exception is both.
  const std::vector<Case> cases{
      {R"({"id":1,"method":"getValue","params":{"objectURI":"orvane","key":"versionName"}})",
       R"({"id":1,"jsonrpc":"2.0","result":"1.0.0"})", ""},
      // Not JSON: the text is quoted back, without "id" even when it held one.
      {R"({"id":1,"method":)", R"({"error":{"message":"Error processing command: {\"id\":1,\"method\":"},"jsonrpc":"2.0"})",
       std::string("Error processing command: ") + libraryText},
      {"", R"({"error":{"message":"Error processing command: "},"jsonrpc":"2.0"})", "*"},
      {"[1,2]", R"({"error":{"message":"Error processing command: [1,2]"},"jsonrpc":"2.0"})", "*"},
      // Batches are not accepted: an empty one reads as an empty command.
      {"[]", R"({"error":{"message":"Missing or invalid 'method' in command."},"jsonrpc":"2.0"})",
       "Missing or invalid 'method' in command."},
      {R"({"id":1,"params":{}})", R"({"error":{"message":"Missing or invalid 'method' in command."},"id":1,"jsonrpc":"2.0"})",
       "Missing or invalid 'method' in command."},
      {R"({"id":1,"method":{},"params":{}})",
       R"({"error":{"message":"Missing or invalid 'method' in command."},"id":1,"jsonrpc":"2.0"})",
       "Missing or invalid 'method' in command."},
      {R"({"id":1,"method":"getValue"})", R"({"error":{"message":"Missing or invalid 'params' in command."},"id":1,"jsonrpc":"2.0"})",
       "Missing or invalid 'params' in command."},
      {R"({"id":1,"method":"getValue","params":5})",
       R"({"error":{"message":"Missing or invalid 'params' in command."},"id":1,"jsonrpc":"2.0"})",
       "Missing or invalid 'params' in command."},
      {R"({"id":1,"method":"getValue","params":null})",
       R"({"error":{"message":"Missing or invalid 'params' in command."},"id":1,"jsonrpc":"2.0"})",
       "Missing or invalid 'params' in command."},
      {R"({"id":1,"method":"getValue","params":[]})",
       R"({"error":{"message":"Missing or invalid 'params' in command."},"id":1,"jsonrpc":"2.0"})",
       "Missing or invalid 'params' in command."},
      // Method names are exact; a number reads as its text.
      {R"({"id":7,"method":"GetValue","params":{}})", R"({"error":{"message":"Unknown method: GetValue"},"id":7,"jsonrpc":"2.0"})",
       ""},
      {R"({"id":7,"method":5,"params":{}})", R"({"error":{"message":"Unknown method: 5"},"id":7,"jsonrpc":"2.0"})", ""},
      // Every missing parameter, checked in order: target first.
      {R"({"id":1,"method":"createEngine","params":{}})",
       R"({"error":{"message":"Missing 'config' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"callAction","params":{"actionName":"echo"}})",
       R"({"error":{"message":"Missing 'objectURI' or 'objectID' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"callAction","params":{"objectURI":"thing"}})",
       R"({"error":{"message":"Missing 'actionName' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"getValue","params":{"key":"level"}})",
       R"({"error":{"message":"Missing 'objectURI' or 'objectID' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"getValue","params":{"objectID":"thing"}})",
       R"({"error":{"message":"Missing 'key' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"setValue","params":{"value":1}})",
       R"({"error":{"message":"Missing 'objectURI' or 'objectID' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"setValue","params":{"objectURI":"thing","value":1}})",
       R"({"error":{"message":"Missing 'key' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"setValue","params":{"objectURI":"thing","key":"level"}})",
       R"({"error":{"message":"Missing 'value' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"addEventListener","params":{"eventName":"tick"}})",
       R"({"error":{"message":"Missing 'objectURI' or 'objectID' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"addEventListener","params":{"objectURI":"thing"}})",
       R"({"error":{"message":"Missing 'eventName' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"removeEventListener","params":{"listenerID":1}})",
       R"({"error":{"message":"Missing 'objectURI' or 'objectID' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"removeEventListener","params":{"objectURI":"thing"}})",
       R"({"error":{"message":"Missing 'listenerID' in parameters"},"id":1,"jsonrpc":"2.0"})", ""},
      // Parameter kinds.
      {R"({"id":1,"method":"callAction","params":{"objectURI":"thing","actionName":"echo","params":5}})",
       R"({"error":{"message":"Invalid 'params' type, expected map<string, any>"},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"callAction","params":{"objectURI":"thing","actionName":"echo","params":null}})",
       R"({"id":1,"jsonrpc":"2.0","result":{}})", ""},
      {R"({"id":1,"method":"callAction","params":{"objectID":"thing","actionName":"echo","params":{"b":[1,"x"],"a":0.5}}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"a":0.5,"b":[1,"x"]}})", ""},
      {R"({"id":1,"method":"createEngine","params":{"config":5}})",
       R"({"error":{"message":"Error calling method 'createEngine': )" + typeMismatchText("config") + R"("},"id":1,"jsonrpc":"2.0"})",
       "Error calling method 'createEngine': " + typeMismatchText("config")},
      {R"({"id":1,"method":"removeEventListener","params":{"objectURI":"thing","listenerID":"one"}})",
       R"({"error":{"message":"Error calling method 'removeEventListener': )" + typeMismatchText("listenerID") + R"("},"id":1,"jsonrpc":"2.0"})",
       "Error calling method 'removeEventListener': " + typeMismatchText("listenerID")},
      {R"({"id":1,"method":"getValue","params":{"objectURI":{},"key":"level"}})",
       R"({"error":{"message":"Error calling method 'getValue': )" + typeMismatchText("objectURI") + R"("},"id":1,"jsonrpc":"2.0"})",
       "Error calling method 'getValue': " + typeMismatchText("objectURI")},
      // Facade and object errors pass unchanged; an object's exception is answered.
      {R"({"id":1,"method":"getValue","params":{"objectURI":"nowhere","key":"k"}})",
       R"({"error":{"message":"Could not find object with URI: nowhere"},"id":1,"jsonrpc":"2.0"})",
       "[Orvane] Could not get value from unknown object with URI: nowhere"},
      {R"({"id":1,"method":"getValue","params":{"objectURI":"thing","key":"nope"}})",
       R"({"error":{"message":"Key `nope` is not a valid key."},"id":1,"jsonrpc":"2.0"})", ""},
      {R"({"id":1,"method":"callAction","params":{"objectURI":"thing","actionName":"throw"}})",
       R"({"error":{"message":"Error calling method 'callAction': boom"},"id":1,"jsonrpc":"2.0"})",
       "Error calling method 'callAction': boom"},
      // A result JSON cannot hold: an error that still says which command.
      {R"({"id":1,"method":"callAction","params":{"objectURI":"thing","actionName":"invalidText"}})",
       std::string(R"({"error":{"message":"Error converting response to JSON: )") + libraryText + R"("},"id":1,"jsonrpc":"2.0"})",
       ""},
      {R"({"id":{"n":["x"]},"method":"callAction","params":{"objectURI":"thing","actionName":"invalidText"}})",
       std::string(R"({"error":{"message":"Error converting response to JSON: )") + libraryText +
           R"("},"id":{"n":["x"]},"jsonrpc":"2.0"})",
       ""},
      // "id" of every kind is echoed as read; no "id", no "id" in the answer;
      // "jsonrpc" is ignored.
      {R"({"id":"abc","method":"getValue","params":{"objectURI":"thing","key":"level"}})",
       R"({"id":"abc","jsonrpc":"2.0","result":0})", ""},
      {R"({"id":null,"method":"getValue","params":{"objectURI":"thing","key":"level"}})",
       R"({"id":null,"jsonrpc":"2.0","result":0})", ""},
      {R"({"id":{"n":[1]},"method":"getValue","params":{"objectURI":"thing","key":"level"}})",
       R"({"id":{"n":[1]},"jsonrpc":"2.0","result":0})", ""},
      {R"({"id":2.5,"method":"nope","params":{}})", R"({"error":{"message":"Unknown method: nope"},"id":2.5,"jsonrpc":"2.0"})",
       ""},
      {R"({"jsonrpc":"1.0","method":"getValue","params":{"objectURI":"thing","key":"level"}})",
       R"({"jsonrpc":"2.0","result":0})", ""},
  };
  for (const Case& c : cases) {
    // Without this, an error logged by an earlier row would be counted for the current one.
    log.lines.clear();
    EXPECT_TRUE(matches(process(c.command), c.response)) << c.command;
    const Texts errors = logged(LogLevel::error);
    if (c.errorLog.empty()) {
      EXPECT_TRUE(errors.empty()) << c.command << ": " << (errors.empty() ? "" : errors[0]);
    } else if (c.errorLog != "*") {
      // An assertion and not an expectation, because the next line reads errors[0]. A failure here
      // ends the whole test, so the rows after it are not run.
      ASSERT_EQ(errors.size(), 1u) << c.command;
      EXPECT_TRUE(matches(errors[0], c.errorLog)) << c.command;
    } else {
      EXPECT_EQ(errors.size(), 1u) << c.command;
    }
  }
}

TEST_F(OrvaneJSONRPCTest, LogsEachCommandAndResponseAtDebugLevel) {
  // The command has no "id", and so neither the answer nor the logged response has one.
  const std::string command = R"({"method":"getValue","params":{"objectURI":"orvane","key":"buildNumber"}})";
  EXPECT_EQ(process(command), R"({"jsonrpc":"2.0","result":1})");
  Texts lines;
  for (const std::string& line : log.at(LogLevel::debug))
    if (line.starts_with("[OrvaneJSONRPC]")) lines.push_back(line);
  // The command is logged as the raw text received and the response as the text returned, in this
  // order, with no other debug line from the processor for the call.
  EXPECT_EQ(lines, (Texts{"[OrvaneJSONRPC] Processing command: " + command,
                          R"([OrvaneJSONRPC] Response: {"jsonrpc":"2.0","result":1})"}));
}

TEST_F(OrvaneJSONRPCTest, CallsActionsAndSetsValues) {
  EmittingObject thing("thing");
  process(R"({"method":"callAction","params":{"objectURI":"thing","actionName":"echo"}})");
  process(R"({"method":"callAction","params":{"objectURI":"thing","actionName":"echo","params":null}})");
  process(R"({"method":"callAction","params":{"objectURI":"thing","actionName":"echo","params":{"x":1}}})");
  // All three calls reach the object. Absent and null "params" both arrive as an empty map, so an
  // action need not tell them apart.
  ASSERT_EQ(thing.echoed.size(), 3u);
  EXPECT_TRUE(thing.echoed[0].empty());
  EXPECT_TRUE(thing.echoed[1].empty());
  EXPECT_EQ(thing.echoed[2].get<int>("x"), 1);

  // A missing value changes nothing; a present one (null included) is set.
  process(R"({"method":"setValue","params":{"objectURI":"thing","key":"level"}})");
  // The answer to the refused command is covered by the table above; here the point is that the
  // object still holds its initial 0.
  EXPECT_EQ(OZAny::convert<int>(thing.level), 0);
  // Set through the bare ID and read back below through the full URI "orvane.thing": both name the
  // same object. The nested array and map must survive the way in and out unchanged.
  EXPECT_EQ(process(R"({"id":7,"method":"setValue","params":{"objectID":"thing","key":"level","value":[1,{"a":true}]}})"),
            R"({"id":7,"jsonrpc":"2.0","result":null})");
  EXPECT_EQ(process(R"({"id":7,"method":"getValue","params":{"objectURI":"orvane.thing","key":"level"}})"),
            R"({"id":7,"jsonrpc":"2.0","result":[1,{"a":true}]})");
  // "objectURI" wins over "objectID".
  EXPECT_EQ(process(R"({"method":"getValue","params":{"objectURI":"nowhere","objectID":"thing","key":"level"}})"),
            R"({"error":{"message":"Could not find object with URI: nowhere"},"jsonrpc":"2.0"})");
  // A callable result cannot be written.
  const std::string callable = process(R"({"id":1,"method":"callAction","params":{"objectURI":"thing","actionName":"callable"}})");
  // Only the text before and after the type's name is compared, so the name itself is left open.
  EXPECT_TRUE(callable.starts_with(R"({"error":{"message":"Error converting response to JSON: Unsupported value type ')"))
      << callable;
  EXPECT_TRUE(callable.ends_with(R"(' for key: result"},"id":1,"jsonrpc":"2.0"})")) << callable;
}

// The JSON-RPC method takes the engine configuration under "config"; the SDK
// object's own action takes its whole parameter map.
TEST_F(OrvaneJSONRPCTest, CreateEngineUnwrapsConfig) {
  // No sandbox exists yet, so this reaches an SDK that has not been initialised. The SDK's error
  // is passed on without a prefix from the processor.
  EXPECT_EQ(process(R"({"id":1,"method":"createEngine","params":{"config":{"type":"Test.Manual"}}})"),
            R"({"error":{"message":"OrvaneSDK has not been initialized yet."},"id":1,"jsonrpc":"2.0"})");
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  // No engine type of that name yet: the factory's error comes back.
  EXPECT_EQ(process(R"({"id":1,"method":"createEngine","params":{"config":{"type":"Test.Manual"}}})"),
            R"({"error":{"message":"Could not create engine: Could not create engine with type \"Test.Manual\"."},"id":1,"jsonrpc":"2.0"})");

  // From here on the "Test." types can be created, and the request that failed above succeeds with
  // an ID of its own.
  OrvaneObjectFactory::addAudioEngineFactory(std::make_shared<TestEngineFactory>());
  EXPECT_EQ(process(R"({"id":1,"method":"createEngine","params":{"config":{"type":"Test.Manual","id":"main"}}})"),
            R"({"id":1,"jsonrpc":"2.0","result":"main"})");
  // The same configuration without the "config" wrapper is refused by the method, although the
  // next request shows the SDK object's action accepting exactly that form.
  EXPECT_EQ(process(R"({"id":2,"method":"createEngine","params":{"type":"Test.Manual"}})"),
            R"({"error":{"message":"Missing 'config' in parameters"},"id":2,"jsonrpc":"2.0"})");
  EXPECT_EQ(process(R"({"id":3,"method":"callAction","params":{"objectURI":"orvane","actionName":"createEngine","params":{"type":"Test.Offline"}}})"),
            R"({"id":3,"jsonrpc":"2.0","result":"engine2"})");  // the failed request used up "engine1"
  // "getValue" is a method of the protocol and not an action of the SDK object, so it cannot be
  // reached through callAction.
  EXPECT_EQ(process(R"({"id":4,"method":"callAction","params":{"objectURI":"orvane","actionName":"getValue"}})"),
            R"({"error":{"message":"Action `getValue` is not a valid action."},"id":4,"jsonrpc":"2.0"})");
  // The list holds the two engines that were created, in order of creation; the failed requests
  // left no entry.
  EXPECT_EQ(process(R"({"id":5,"method":"getValue","params":{"objectURI":"orvane","key":"engines"}})"),
            R"({"id":5,"jsonrpc":"2.0","result":["main","engine2"]})");
}

// Asset files travel as Base64 text; a decoder failure comes back as the
// answer to the method, and a NUL in a path is refused, not cut short.
TEST_F(OrvaneJSONRPCTest, ServesAssetFiles) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  // The params text is pasted in as it stands, so each caller must pass valid JSON with its own
  // escaping.
  auto action = [this](const std::string& name, const std::string& params) {
    return process(R"({"id":1,"method":"callAction","params":{"objectURI":"orvane","actionName":")" + name +
                   R"(","params":)" + params + "}}");
  };
  // "YWJj" is Base64 for "abc", the three bytes announced by "size".
  EXPECT_EQ(action("uploadFile", R"({"path":"@output/take.txt","size":3,"data":"YWJj"})"),
            R"({"id":1,"jsonrpc":"2.0","result":null})");
  // Only the data is looked for, which leaves the other fields of the answer open.
  const std::string downloaded = action("downloadFile", R"({"path":"@output/take.txt"})");
  EXPECT_NE(downloaded.find(R"("data":"YWJj")"), std::string::npos) << downloaded;
  // The directory behind the alias is listed alike with and without the slash at the end.
  for (const char* path : {R"("@output")", R"("@output/")"}) {
    const std::string listed = action("listAssetFiles", std::string(R"({"path":)") + path + "}");
    EXPECT_NE(listed.find(R"("name":"take.txt")"), std::string::npos) << listed;
  }
  // The prefix "Error calling method" marks a thrown exception. The refused path below is answered
  // without it, because that error comes back as a result.
  EXPECT_EQ(action("uploadFile", R"({"path":"@output/bad.txt","size":3,"data":"not base64!"})"),
            R"({"error":{"message":"Error calling method 'callAction': Failed to decode Base64 string."},"id":1,"jsonrpc":"2.0"})");
  const std::string nul = "\\u0000";  // the JSON escape, six characters
  // Parsing turns the escape into a real NUL. Cut off there, the path would name take.txt, a file
  // that does exist. The answer shows the NUL as a backslash and a zero, and JSON doubles the
  // backslash.
  EXPECT_EQ(action("deleteFile", "{\"path\":\"@output/take.txt" + nul + ".wav\"}"),
            R"({"error":{"message":"Refused path \"@output/take.txt\\0.wav\": a path cannot hold a NUL character."},"id":1,"jsonrpc":"2.0"})");
  // This also empties the directory, so the listing below can be compared as a whole with a single
  // entry.
  EXPECT_EQ(action("deleteFile", R"({"path":"@output/take.txt"})"), R"({"id":1,"jsonrpc":"2.0","result":null})");

  // A file name that is not UTF-8 does not stop the listing from answering.
  std::ofstream(sandbox.at("output/odd\xff.wav")) << "x";
  // The byte FF cannot occur in UTF-8, so name and path both show the replacement character
  // U+FFFD, bytes EF BF BD, in its place. The listed path is therefore a readable form and no
  // longer the name on disk. The character is written outside the raw strings, where escapes would
  // not be read.
  EXPECT_EQ(action("listAssetFiles", R"({"path":"@output"})"),
            R"({"id":1,"jsonrpc":"2.0","result":[{"mimeType":"audio/wav","name":")" + std::string("odd\xef\xbf\xbd.wav") +
                R"(","path":")" + sandbox.at("output/odd\xef\xbf\xbd.wav") + R"(","size":1}]})");
}

TEST_F(OrvaneJSONRPCTest, ForwardsEventsAsNotifications) {
  EmittingObject thing("thing");
  EXPECT_EQ(process(R"({"id":1,"method":"addEventListener","params":{"objectID":"thing","eventName":"tick"}})"),
            R"({"id":1,"jsonrpc":"2.0","result":1})");
  thing.emitEvent("tick", OZAny(OZAnyMap{{"level", -3.5f}, {"name", "é"}}));
  // Nobody subscribed to "tock", so it must add neither a notification nor a trace line; both are
  // counted below.
  thing.emitEvent("tock", OZAny());
  ASSERT_EQ(notifications.size(), 1u);
  // The number -3.5 is exact in binary, so the float is written without stray digits. The "id"
  // here is a text that numbers the notification; it is not the listener's number returned above.
  EXPECT_EQ(withoutTimestamp(notifications[0]),
            R"({"jsonrpc":"2.0","method":"processEvent","params":{"data":{"level":-3.5,"name":"é"},"eventName":"tick","id":"1","objectURI":"thing","timestamp":T}})");
  EXPECT_EQ(logged(LogLevel::trace), Texts{"[OrvaneJSONRPC] Event 'tick' fired on object 'thing'"});

  // An event the writer refuses, and a callback that throws, are logged and
  // go no further than the processor.
  thing.emitEvent("tick", OZAny(OZAny::Getter([] { return OZAny(); })));
  // Replaces the fixture's callback, so the event after it reaches a host that throws. If the
  // exception left the processor, it would pass through emitEvent() and end the test.
  rpc->setEventCallback([](const std::string&) { throw std::runtime_error("host failed"); });
  thing.emitEvent("tick", OZAny(1));
  const Texts errors = logged(LogLevel::error);
  // One line for each of the two failures, in the order of the events. The throwing host is logged
  // under the same heading as the failed conversion.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("[OrvaneJSONRPC] Error converting event to JSON: Unsupported value type '"))
      << errors[0];
  EXPECT_EQ(errors[1], "[OrvaneJSONRPC] Error converting event to JSON: host failed");

  // Without a callback each event is dropped with a warning.
  rpc->clearEventCallback();
  thing.emitEvent("tick", OZAny(1));
  // The second event shows that the warning is repeated for each dropped event and not given just
  // once.
  thing.emitEvent("tick", OZAny(2));
  EXPECT_EQ(logged(LogLevel::warning), (Texts{"[OrvaneJSONRPC] No event callback set, event not forwarded.",
                                              "[OrvaneJSONRPC] No event callback set, event not forwarded."}));
}

TEST_F(OrvaneJSONRPCTest, GlobalSubscriptionCarriesFullURIs) {
  // The refused request uses up no listener number: the accepted one after it still gets 1.
  EXPECT_EQ(process(R"({"id":1,"method":"addEventListener","params":{"objectURI":"*","eventName":"tick"}})"),
            R"({"error":{"message":"When using wildcard objectURI '*', eventName must also be '*'"},"id":1,"jsonrpc":"2.0"})");
  EXPECT_EQ(process(R"({"id":1,"method":"addEventListener","params":{"objectURI":"*","eventName":"*"}})"),
            R"({"id":1,"jsonrpc":"2.0","result":1})");
  // Both objects are created after the subscription, which has to cover later objects too.
  EmittingObject parent("parent");
  EmittingObject child("child", &parent, true);
  child.emitEvent("clipped", OZAny(true));
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(withoutTimestamp(notifications[0]),
            R"({"jsonrpc":"2.0","method":"processEvent","params":{"data":true,"eventName":"clipped","id":"1","objectURI":"orvane.parent.child","timestamp":T}})");
  // The subscription's own texts in the trace line.
  const Texts traces = logged(LogLevel::trace);
  // The trace line repeats the two wildcards of the subscription, while the notification above
  // names the real event and object. Other trace lines may be present, so this one is searched
  // for.
  EXPECT_NE(std::find(traces.begin(), traces.end(), "[OrvaneJSONRPC] Event '*' fired on object '*'"), traces.end());

  EXPECT_EQ(process(R"({"id":2,"method":"removeEventListener","params":{"objectURI":"*","listenerID":1}})"),
            R"({"id":2,"jsonrpc":"2.0","result":null})");
  child.emitEvent("clipped", OZAny(true));
  // The count is unchanged after another event, so the removal took effect and did not merely
  // answer with success.
  EXPECT_EQ(notifications.size(), 1u);
  // Removing the same listener twice is an error, not a silent success.
  EXPECT_EQ(process(R"({"id":3,"method":"removeEventListener","params":{"objectURI":"*","listenerID":1}})"),
            R"({"error":{"message":"Could not find global event listener with ID: 1"},"id":3,"jsonrpc":"2.0"})");
}

TEST_F(OrvaneJSONRPCTest, AddRemoveThenDestroyLogsNoError) {
  EmittingObject thing("thing");
  EXPECT_EQ(process(R"({"method":"addEventListener","params":{"objectURI":"thing","eventName":"tick"}})"),
            R"({"jsonrpc":"2.0","result":1})");
  // Object listeners and global listeners are numbered separately, so both get 1 here. The
  // processor's records must tell them apart by the URI as well, or removing one would drop the
  // other.
  EXPECT_EQ(process(R"({"method":"addEventListener","params":{"objectURI":"*","eventName":"*"}})"),
            R"({"jsonrpc":"2.0","result":1})");
  EXPECT_EQ(process(R"({"method":"removeEventListener","params":{"objectURI":"thing","listenerID":1}})"),
            R"({"jsonrpc":"2.0","result":null})");
  // The number may also come as text: "1" is read as 1, whereas the table above shows "one" being
  // refused.
  EXPECT_EQ(process(R"({"method":"removeEventListener","params":{"objectURI":"*","listenerID":"1"}})"),
            R"({"jsonrpc":"2.0","result":null})");
  rpc.reset();
  // Both subscriptions were removed by command, so the destructor must not try them again; a
  // second attempt would fail and be logged.
  EXPECT_TRUE(logged(LogLevel::error).empty());
  EXPECT_TRUE(logged(LogLevel::warning).empty());
}

TEST_F(OrvaneJSONRPCTest, DestructionRemovesTheSubscriptionsStillRecorded) {
  EmittingObject thing("thing");
  EmittingObject renamed("renamed");
  process(R"({"method":"addEventListener","params":{"objectURI":"thing","eventName":"tick"}})");
  process(R"({"method":"addEventListener","params":{"objectURI":"*","eventName":"*"}})");
  process(R"({"method":"addEventListener","params":{"objectURI":"renamed","eventName":"tick"}})");
  // A failed removal keeps the record; the destructor tries it again.
  EXPECT_EQ(process(R"({"method":"removeEventListener","params":{"objectURI":"thing","listenerID":9}})"),
            R"({"error":{"message":"Could not remove listener with ID: 9"},"jsonrpc":"2.0"})");
  // The object lives on with its listener, but the URI "renamed" under which the processor
  // recorded it no longer leads anywhere.
  ASSERT_TRUE(renamed.setValue("objectID", OZAny("elsewhere")).isSuccess());
  thing.emitEvent("tick", OZAny());
  EXPECT_EQ(notifications.size(), 2u);  // per-object and global

  // Drops the lines of the failed removal above, so that what follows belongs to the destructor
  // and the events after it.
  log.lines.clear();
  rpc.reset();
  // Both lines concern "renamed": one from the facade and one from the processor. The failure does
  // not stop the destructor from removing the other two subscriptions, which it does without an
  // error.
  EXPECT_EQ(logged(LogLevel::error),
            (Texts{"[Orvane] Could not remove event listener from unknown object with URI: renamed",
                   "Error removing event listener for object 'renamed': Could not find object with URI: renamed"}));
  // The subscriptions it removed are gone; the one left behind does nothing.
  thing.emitEvent("tick", OZAny());
  renamed.emitEvent("tick", OZAny());
  EXPECT_EQ(notifications.size(), 2u);
  // The listener left on the renamed object is still called, yet it must return before its trace
  // line and before the warning about a missing callback. It may not touch the processor, which is
  // already gone.
  EXPECT_TRUE(logged(LogLevel::warning).empty());
  EXPECT_TRUE(logged(LogLevel::trace).empty());
}

TEST_F(OrvaneJSONRPCTest, ProcessorsKeepTheirOwnCallbacksAndRecords) {
  EmittingObject thing("thing");
  // Declared before the processor whose callback refers to it, so it is destroyed after that
  // processor.
  Texts second;
  OrvaneJSONRPC other;
  other.setEventCallback([&second](const std::string& text) { second.push_back(text); });
  process(R"({"method":"addEventListener","params":{"objectURI":"thing","eventName":"tick"}})");
  other.processCommand(R"({"method":"addEventListener","params":{"objectURI":"thing","eventName":"tick"}})");
  thing.emitEvent("tick", OZAny());
  rpc.reset();  // removes only its own subscription
  thing.emitEvent("tick", OZAny());
  // The second event came after this processor was destroyed, so its list stays at one while the
  // other grows to two.
  EXPECT_EQ(notifications.size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  // The first event is numbered 1 for the first processor and 2 for this one; the second event
  // reaches only this one and takes 3. The number therefore belongs to the notification and not to
  // the listener, whose own number would not change between events.
  EXPECT_NE(second[0].find(R"("id":"2")"), std::string::npos);  // one counter for both processors
  EXPECT_NE(second[1].find(R"("id":"3")"), std::string::npos);
}

TEST_F(OrvaneJSONRPCTest, ProcessorMayBeDestroyedFromItsOwnCallback) {
  EmittingObject thing("thing");
  process(R"({"method":"addEventListener","params":{"objectURI":"thing","eventName":"tick"}})");
  int calls = 0;
  // Destroying the processor here removes its listener while the object is still emitting, and may
  // destroy the running callback too. The count is raised first because nothing captured should be
  // used after the reset.
  rpc->setEventCallback([&](const std::string&) {
    ++calls;
    rpc.reset();
  });
  thing.emitEvent("tick", OZAny());
  // Finds no subscription any more, so the count stays at 1.
  thing.emitEvent("tick", OZAny());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(logged(LogLevel::error).empty());
}

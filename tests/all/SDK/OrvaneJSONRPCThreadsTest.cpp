// Commands sent from several threads at once, and commands sent from inside
// an event callback: every one is answered, none corrupts the shared object
// store, and none waits for ever.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Object/OrvaneObjectFactory.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/OrvaneJSONRPC.h"
#include "SDKSandbox.h"
#include "TestObjects.h"

using namespace orvane;

namespace {

bool succeeded(const std::string& response) { return response.find("\"result\"") != std::string::npos; }

}  // namespace

TEST(OrvaneJSONRPCThreads, CommandsFromSeveralThreadsAtOnceAllSucceed) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  OrvaneObjectFactory::addAudioEngineFactory(std::make_shared<TestEngineFactory>());
  OrvaneJSONRPC shared;
  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  std::atomic<int> failures{0};
  std::latch ready(kThreads);  // every thread starts sending at once
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.arrive_and_wait();
      // Half the threads share one processor, half have their own: the
      // store is one either way.
      OrvaneJSONRPC own;
      OrvaneJSONRPC& rpc = t % 2 == 0 ? shared : own;
      for (int round = 0; round < kRounds; ++round) {
        const std::string id = "e" + std::to_string(t) + "_" + std::to_string(round);
        const std::string commands[] = {
            R"({"id":1,"method":"createEngine","params":{"config":{"type":"Test.Manual","id":")" + id + R"("}}})",
            R"({"id":2,"method":"addEventListener","params":{"objectURI":")" + id + R"(","eventName":"tick"}})",
            R"({"id":3,"method":"getValue","params":{"objectURI":"orvane","key":"engines"}})",
            R"({"id":4,"method":"removeEventListener","params":{"objectURI":")" + id + R"(","listenerID":1}})",
            R"({"id":5,"method":"callAction","params":{"objectURI":"orvane","actionName":"destroyEngine","params":{"engineID":")" +
                id + R"("}}})",
        };
        for (const std::string& command : commands) {
          if (!succeeded(rpc.processCommand(command))) failures.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(OrvaneObjectStore::getInstance()->getObjectIDsForType("engine").empty());
}

TEST(OrvaneJSONRPCThreads, AnEventCallbackSendsACommandOnTheThreadOfTheCommandThatEmitted) {
  EmittingObject thing("thing");
  OrvaneJSONRPC rpc;
  std::vector<std::string> answers;
  rpc.setEventCallback([&](const std::string&) {
    answers.push_back(rpc.processCommand(R"({"id":9,"method":"getValue","params":{"objectURI":"thing","key":"level"}})"));
  });
  ASSERT_TRUE(succeeded(rpc.processCommand(R"({"id":1,"method":"addEventListener","params":{"objectURI":"thing","eventName":"tick"}})")));
  EXPECT_EQ(rpc.processCommand(R"({"id":2,"method":"callAction","params":{"objectURI":"thing","actionName":"emit"}})"),
            R"({"id":2,"jsonrpc":"2.0","result":true})");
  EXPECT_EQ(answers, std::vector<std::string>{R"({"id":9,"jsonrpc":"2.0","result":0})"});
}

// The command in progress may be waiting for the emitting thread (as
// stopping an engine waits for its stream thread): the callback's command is
// refused at once instead of waiting for it.
TEST(OrvaneJSONRPCThreads, AnEventCallbackOnAnotherThreadDoesNotWaitForTheCommandInProgress) {
  EmittingObject thing("thing");
  OrvaneJSONRPC rpc;
  std::atomic<bool> commandRunning{false};
  std::atomic<bool> callbackAnswered{false};
  std::string callbackAnswer;
  rpc.setEventCallback([&](const std::string&) {
    callbackAnswer = rpc.processCommand(R"({"id":9,"method":"getValue","params":{"objectURI":"thing","key":"level"}})");
    callbackAnswered.store(true);
  });
  ASSERT_TRUE(succeeded(rpc.processCommand(R"({"id":1,"method":"addEventListener","params":{"objectURI":"thing","eventName":"tick"}})")));
  thing.onRun = [&] {
    commandRunning.store(true);
    while (!callbackAnswered.load()) std::this_thread::yield();
  };
  std::thread emitting([&] {
    while (!commandRunning.load()) std::this_thread::yield();
    thing.emitEvent("tick", OZAny(1));
  });
  EXPECT_EQ(rpc.processCommand(R"({"id":2,"method":"callAction","params":{"objectURI":"thing","actionName":"run"}})"),
            R"({"id":2,"jsonrpc":"2.0","result":true})");
  emitting.join();
  EXPECT_EQ(callbackAnswer,
            R"({"error":{"message":"Could not process command: a command of another thread is in progress, and an event callback does not wait for it."},"id":9,"jsonrpc":"2.0"})");
}

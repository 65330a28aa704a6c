#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "SDK/Orvane.h"
#include "SDK/OrvaneJSONRPC.h"
#include "TestObjects.h"

using namespace orvane;

// Events reach facade subscribers and JSON-RPC hosts on the thread that
// emits, here a second thread standing in for the audio thread, while the
// control thread subscribes and unsubscribes. Once a removal (or the
// processor's destructor) has returned, the subscriber is never called
// again, and what it captured may be destroyed.

namespace {

/// Emits "tick" on `object` from its own thread until stopped.
class EmittingThread {
 public:
  explicit EmittingThread(OrvaneObject& object)
      : thread([this, &object] {
          for (int n = 0; !stop.load(); ++n) {
            object.emitEvent("tick", OZAny(n));
            emitted.fetch_add(1);
          }
        }) {}
  ~EmittingThread() {
    stop.store(true);
    thread.join();
  }
  /// Returns once `count` more events were emitted.
  void waitForMore(long count) const {
    const long target = emitted.load() + count;
    while (emitted.load() < target) std::this_thread::yield();
  }

 private:
  std::atomic<bool> stop{false};
  std::atomic<long> emitted{0};
  std::thread thread;
};

/// What a host's subscriber captures; it lives on the heap so that the
/// address sanitizer catches a call made after it is freed.
struct HostState {
  std::atomic<long> calls{0};
  std::atomic<bool> removed{false};
  std::atomic<long> callsAfterRemoval{0};
  void called() {
    calls.fetch_add(1);
    if (removed.load()) callsAfterRemoval.fetch_add(1);
  }
  void waitForCalls(long count) const {
    while (calls.load() < count) std::this_thread::yield();
  }
};

}  // namespace

TEST(OrvaneThreads, FacadeSubscriptionsEndWhileAnotherThreadEmits) {
  EmittingObject thing("thing");
  EmittingThread emitter(thing);
  for (int round = 0; round < 50; ++round) {
    auto perObject = std::make_unique<HostState>();
    auto global = std::make_unique<HostState>();
    const unsigned int perObjectID =
        Orvane::addEventListener("thing", "tick", [state = perObject.get()](const Event&) { state->called(); }).value();
    const unsigned int globalID =
        Orvane::addEventListener("*", "*", [state = global.get()](const Event& event) {
          if (event.objectURI == "orvane.thing") state->called();
        }).value();
    perObject->waitForCalls(3);
    global->waitForCalls(3);

    ASSERT_TRUE(Orvane::removeEventListener("*", globalID).isSuccess());
    global->removed.store(true);
    ASSERT_TRUE(Orvane::removeEventListener("thing", perObjectID).isSuccess());
    perObject->removed.store(true);
    emitter.waitForMore(3);
    EXPECT_EQ(global->callsAfterRemoval.load(), 0);
    EXPECT_EQ(perObject->callsAfterRemoval.load(), 0);
  }
}

TEST(OrvaneThreads, JSONRPCProcessorDestroyedWhileAnotherThreadEmits) {
  EmittingObject thing("thing");
  EmittingObject renamed("renamed");
  EmittingThread first(thing);
  EmittingThread second(renamed);
  for (int round = 0; round < 50; ++round) {
    auto host = std::make_unique<HostState>();
    auto rpc = std::make_unique<OrvaneJSONRPC>();
    rpc->setEventCallback([state = host.get()](const std::string&) { state->called(); });
    rpc->processCommand(R"({"method":"addEventListener","params":{"objectURI":"thing","eventName":"tick"}})");
    // This one the destructor cannot remove: its target no longer resolves.
    // (Renamed before the global subscription exists: that one reads URIs
    // on the emitting thread.)
    rpc->processCommand(R"({"method":"addEventListener","params":{"objectURI":"renamed","eventName":"tick"}})");
    renamed.setObjectID("elsewhere");
    rpc->processCommand(R"({"method":"addEventListener","params":{"objectURI":"*","eventName":"*"}})");
    host->waitForCalls(10);

    rpc.reset();
    host->removed.store(true);
    first.waitForMore(3);
    second.waitForMore(3);
    EXPECT_EQ(host->callsAfterRemoval.load(), 0);
    host.reset();
    renamed.setObjectID("renamed");
  }
}

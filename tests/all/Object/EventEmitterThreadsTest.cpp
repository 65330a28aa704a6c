#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Object/Counter.h"
#include "Object/EventEmitter.h"

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Runs `work` on its own thread and, meanwhile, `alongside` on this one, and
// reports whether `work` finished within `limit`; a thread that hangs is left
// behind so that the test fails instead of blocking the run.
bool finishesWithin(std::chrono::milliseconds limit, std::function<void()> work,
                    const std::function<void()>& alongside = [] {}) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread runner([done, work = std::move(work)] {
    work();
    done->store(true);
  });
  alongside();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  if (!done->load()) {
    runner.detach();
    return false;
  }
  runner.join();
  return true;
}

// Emits `eventName` until an emission no longer reaches the listener that
// counts its calls in `calls` (bounded): a removal taking it out of the table
// has begun.
bool untilUnsubscribed(EventEmitter& emitter, const std::string& eventName, const std::atomic<int>& calls) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const int before = calls.load();
    emitter.emitEvent(eventName, OZAny());
    if (calls.load() == before) return true;
    std::this_thread::yield();
  }
  return false;
}

void waitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::yield();
}

}  // namespace

TEST(CounterThreads, TwoThreadsNeverDrawTheSameValue) {
  Counter counter;
  constexpr int kDraws = 100000;
  std::vector<uint32_t> first(kDraws), second(kDraws);
  std::thread a([&] {
    for (auto& v : first) v = counter.getNext();
  });
  std::thread b([&] {
    for (auto& v : second) v = counter.getNext();
  });
  a.join();
  b.join();
  std::vector<uint32_t> all(first);
  all.insert(all.end(), second.begin(), second.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.front(), 1u);
  EXPECT_EQ(all.back(), 2u * kDraws);
}

// Two threads emit without pause while a control thread subscribes and
// unsubscribes, and listeners on the emitting threads add one-shot listeners
// that remove themselves. No listener may run after its removal returned.
TEST(EventEmitterThreads, ConcurrentAddAndRemoveAgainstEmission) {
  EventEmitter emitter;
  std::atomic<bool> stop{false};
  std::atomic<int> lateCalls{0};
  std::atomic<long> wildcardCalls{0};
  emitter.addEventListener("*", [&](const std::string&, const OZAny&) { wildcardCalls.fetch_add(1); });
  // Adds a one-shot listener now and then, from the emitting threads.
  emitter.addEventListener("a", [&](const std::string&, const OZAny& data) {
    if (OZAny::convert<int>(data) % 64 != 0) return;
    auto self = std::make_shared<std::atomic<uint32_t>>(0);
    self->store(emitter.addEventListener(
        "b", [&emitter, self](const std::string&, const OZAny&) { emitter.removeEventListener(self->load()); }));
  });

  auto emitLoop = [&](const char* eventName) {
    for (int i = 0; !stop.load(); ++i) emitter.emitEvent(eventName, OZAny(i));
  };
  std::thread emitterA(emitLoop, "a");
  std::thread emitterB(emitLoop, "b");

  constexpr int kSlots = 8;
  std::array<std::atomic<bool>, kSlots> removed{};
  for (int round = 0; round < 3000; ++round) {
    const int slot = round % kSlots;
    removed[slot].store(false);
    const uint32_t id = emitter.addEventListener(round % 2 ? "a" : "b", [&, slot](const std::string&, const OZAny&) {
      if (removed[slot].load()) lateCalls.fetch_add(1);
    });
    if (round % 3 == 0) std::this_thread::yield();
    EXPECT_TRUE(emitter.removeEventListener(id));
    removed[slot].store(true);
  }
  stop.store(true);
  emitterA.join();
  emitterB.join();
  EXPECT_EQ(lateCalls.load(), 0);
  EXPECT_GT(wildcardCalls.load(), 0);
}

// The removal runs on one thread while its listener runs on another. The
// check that it has not returned is made once the removal is known to have
// begun (new deliveries no longer reach the listener), and the remover
// itself records whether the listener still ran when it returned.
TEST(EventEmitterThreads, RemovalFromAnotherThreadWaitsForTheRunningListener) {
  EventEmitter emitter;
  std::atomic<int> calls{0};
  std::atomic<bool> running{false}, release{false}, removed{false}, returnedWhileRunning{false};
  const uint32_t id = emitter.addEventListener("e", [&](const std::string&, const OZAny&) {
    if (calls.fetch_add(1) != 0) return;  // later deliveries only show it is still subscribed
    running.store(true);
    waitFor(release);
    running.store(false);
  });
  std::thread delivering([&] { emitter.emitEvent("e", OZAny()); });
  waitFor(running);
  std::thread remover([&] {
    EXPECT_TRUE(emitter.removeEventListener(id));
    returnedWhileRunning.store(running.load());
    removed.store(true);
  });
  EXPECT_TRUE(untilUnsubscribed(emitter, "e", calls)) << "the removal never took the listener out";
  EXPECT_FALSE(removed.load()) << "the removal returned while its listener was running";
  release.store(true);
  remover.join();
  delivering.join();
  EXPECT_TRUE(removed.load());
  EXPECT_FALSE(returnedWhileRunning.load()) << "the removal returned while its listener was running";
}

// While a removal waits for a running listener, that listener may still change
// the table (the removal does not hold the writer lock while it waits).
TEST(EventEmitterThreads, WaitedForListenerMayAddListeners) {
  EventEmitter emitter;
  std::atomic<int> calls{0};
  std::atomic<bool> entered{false}, removalWaits{false}, added{false};
  const uint32_t id = emitter.addEventListener("e", [&](const std::string&, const OZAny&) {
    if (calls.fetch_add(1) != 0) return;
    entered.store(true);
    waitFor(removalWaits);
    emitter.addEventListener("other", [](const std::string&, const OZAny&) {});
    added.store(true);
  });
  std::thread delivering([&] { emitter.emitEvent("e", OZAny()); });
  waitFor(entered);
  const bool finished = finishesWithin(10s, [&] { emitter.removeEventListener(id); }, [&] {
    // The removal has begun once new deliveries no longer reach the
    // listener; only then may the listener go on.
    EXPECT_TRUE(untilUnsubscribed(emitter, "e", calls)) << "the removal never took the listener out";
    removalWaits.store(true);
  });
  delivering.join();
  EXPECT_TRUE(finished) << "removal and listener wait for each other";
  EXPECT_TRUE(added.load());
}

TEST(EventEmitterThreads, ListenerRemovingItselfOnAnEmittingThreadDoesNotWaitForItself) {
  EventEmitter emitter;
  int calls = 0;
  uint32_t self = 0;
  self = emitter.addEventListener("e", [&](const std::string&, const OZAny&) {
    ++calls;
    emitter.removeEventListener(self);
  });
  EXPECT_TRUE(finishesWithin(10s, [&] {
    emitter.emitEvent("e", OZAny());
    emitter.emitEvent("e", OZAny());
  }));
  EXPECT_EQ(calls, 1);
}

// A listener's exception unwinds through the delivery; its running mark must
// go with it, or a later removal from another thread would wait forever.
TEST(EventEmitterThreads, ThrowingListenerCanBeRemovedFromAnotherThreadAfterwards) {
  EventEmitter emitter;
  const uint32_t id = emitter.addEventListener(
      "e", [](const std::string&, const OZAny&) { throw std::runtime_error("listener failed"); });
  std::thread delivering([&] { EXPECT_THROW(emitter.emitEvent("e", OZAny()), std::runtime_error); });
  delivering.join();
  EXPECT_TRUE(finishesWithin(10s, [&] { EXPECT_TRUE(emitter.removeEventListener(id)); }));
}

/*
 * Checks event delivery on a single thread, mostly by comparing a log of calls with the exact
 * order expected. An emission runs in two phases, first the listeners of the emitted name and then
 * those of "*", in subscription order within a phase. Several tests change the table, emit again
 * or throw from inside a running listener, since the emitter must stay consistent under such
 * re-entry. Identifiers come from one sequence for the whole emitter and are what removal takes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Object/Counter.h"
#include "Object/EventEmitter.h"
#include "Values/OZAnyMap.h"

using namespace orvane;

namespace {

// An emitter whose listeners append "<tag>:<event name>" to one log.
struct RecordingEmitter : ::testing::Test {
  // Members are destroyed in reverse order, so the emitter outlives the log its listeners write
  // to. This works because destroying an emitter calls no listener.
  EventEmitter emitter;
  std::vector<std::string> calls;

  // Returns the identifier for later removal. The logged name is the one passed at delivery, not
  // the one subscribed to, so a "*" listener hearing "tick" logs "star:tick".
  uint32_t listen(const std::string& eventName, const std::string& tag) {
    return emitter.addEventListener(
        eventName, [this, tag](const std::string& name, const OZAny&) { calls.push_back(tag + ":" + name); });
  }
};

}  // namespace

TEST(Counter, CountsFromOne) {
  Counter counter;
  EXPECT_EQ(counter.getNext(), 1u);
  EXPECT_EQ(counter.getNext(), 2u);
  EXPECT_EQ(counter.getNext(), 3u);
}

TEST_F(RecordingEmitter, IdentifiersAreSharedAcrossEventNames) {
  EXPECT_EQ(listen("a", "x"), 1u);
  EXPECT_EQ(listen("b", "y"), 2u);
  EXPECT_EQ(listen("*", "z"), 3u);
  EXPECT_EQ(listen("a", "w"), 4u);
  // Identifiers of another emitter start again from 1.
  EventEmitter other;
  EXPECT_EQ(other.addEventListener("a", [](const std::string&, const OZAny&) {}), 1u);
}

// star1 subscribes first of all and still runs third, because the phase counts before the order of
// subscription.
TEST_F(RecordingEmitter, NamedListenersRunBeforeWildcardsEachInSubscriptionOrder) {
  listen("*", "star1");
  listen("tick", "tick1");
  listen("other", "other1");
  listen("*", "star2");
  listen("tick", "tick2");
  emitter.emitEvent("tick", OZAny());
  EXPECT_EQ(calls, (std::vector<std::string>{"tick1:tick", "tick2:tick", "star1:tick", "star2:tick"}));
}

TEST_F(RecordingEmitter, UnheardEventsDoNothingAndWildcardsGetTheRealName) {
  emitter.emitEvent("nobody", OZAny(1));
  EXPECT_TRUE(calls.empty());
  listen("*", "star");
  emitter.emitEvent("triggered", OZAny(1));
  EXPECT_EQ(calls, (std::vector<std::string>{"star:triggered"}));
}

// The name "*" selects the same listeners in both phases, so without special treatment they would
// run twice.
TEST_F(RecordingEmitter, EmittingTheWildcardNameRunsWildcardListenersOnce) {
  listen("*", "star");
  emitter.emitEvent("*", OZAny());
  EXPECT_EQ(calls, (std::vector<std::string>{"star:*"}));
}

// Addresses are compared rather than values: both phases must pass on the caller's object by
// reference, without a copy.
TEST_F(RecordingEmitter, EveryListenerSeesTheSameDataObject) {
  std::vector<const OZAny*> seen;
  auto remember = [&seen](const std::string&, const OZAny& data) { seen.push_back(&data); };
  emitter.addEventListener("e", remember);
  emitter.addEventListener("*", remember);
  const OZAny data(OZAnyMap{{"value", 3}});
  emitter.emitEvent("e", data);
  EXPECT_EQ(seen, (std::vector<const OZAny*>{&data, &data}));
}

TEST_F(RecordingEmitter, RemovalReportsWhetherTheListenerExisted) {
  const uint32_t a = listen("e", "a");
  listen("e", "b");
  listen("*", "c");
  // 99 was never handed out. The second removal of a below is refused in the same way, without an
  // exception.
  EXPECT_FALSE(emitter.removeEventListener(99));
  EXPECT_TRUE(emitter.removeEventListener(a));
  EXPECT_FALSE(emitter.removeEventListener(a));
  emitter.emitEvent("e", OZAny());
  EXPECT_EQ(calls, (std::vector<std::string>{"b:e", "c:e"}));
}

TEST_F(RecordingEmitter, ListenerRemovingItselfRunsOnceAndLeavesTheOthers) {
  listen("e", "before");
  // Captured by reference, because the identifier is known only once addEventListener has
  // returned. Numbering starts at 1, so 0 matches no listener.
  uint32_t self = 0;
  self = emitter.addEventListener("e", [&](const std::string&, const OZAny&) {
    calls.push_back("self");
    EXPECT_TRUE(emitter.removeEventListener(self));
  });
  listen("e", "after");
  listen("*", "star");
  emitter.emitEvent("e", OZAny());
  emitter.emitEvent("e", OZAny());
  // Four calls from the first emission and three from the second: the removal affects neither the
  // listener after it nor the wildcard phase.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"before:e", "self", "after:e", "star:e", "before:e", "after:e", "star:e"}));
}

TEST_F(RecordingEmitter, ListenerRemovedBeforeItIsReachedIsNotCalled) {
  uint32_t later = 0;
  uint32_t laterStar = 0;
  // Subscribed first so that it runs before both of its targets. One is later in the running
  // phase, the other in the phase still to come, and both must be skipped.
  emitter.addEventListener("e", [&](const std::string&, const OZAny&) {
    calls.push_back("remover");
    emitter.removeEventListener(later);
    emitter.removeEventListener(laterStar);
  });
  later = listen("e", "later");
  laterStar = listen("*", "laterStar");
  listen("*", "kept");
  emitter.emitEvent("e", OZAny());
  EXPECT_EQ(calls, (std::vector<std::string>{"remover", "kept:e"}));
}

// A listener added during a delivery is reached in it only when it belongs to
// the phase still running: the delivered name during the first phase, "*"
// during either.
TEST_F(RecordingEmitter, ListenersAddedDuringDeliveryJoinTheRunningPhaseOnly) {
  // These flags limit the additions to the first emission; otherwise each emission would add more
  // listeners and the second list could not be fixed.
  bool added = false;
  bool addedLate = false;
  emitter.addEventListener("e", [&](const std::string&, const OZAny&) {
    calls.push_back("named");
    if (added) return;
    added = true;
    listen("e", "newNamed");
    listen("*", "newStar");
  });
  emitter.addEventListener("*", [&](const std::string&, const OZAny&) {
    calls.push_back("star");
    if (addedLate) return;
    addedLate = true;
    listen("e", "lateNamed");  // phase "e" is over: next emission only
  });
  emitter.emitEvent("e", OZAny());
  EXPECT_EQ(calls, (std::vector<std::string>{"named", "newNamed:e", "star", "newStar:e"}));
  calls.clear();
  emitter.emitEvent("e", OZAny());
  // Nothing is added this time. lateNamed now takes its place after newNamed, since it was
  // subscribed later.
  EXPECT_EQ(calls, (std::vector<std::string>{"named", "newNamed:e", "lateNamed:e", "star", "newStar:e"}));
}

// The nested emission completes both its phases before the outer one goes on, so "star:inner"
// comes before "star:outer".
TEST_F(RecordingEmitter, ListenerMayEmitOnItsOwnEmitter) {
  emitter.addEventListener("outer", [&](const std::string&, const OZAny&) {
    calls.push_back("outer");
    emitter.emitEvent("inner", OZAny());
  });
  listen("inner", "inner");
  listen("*", "star");
  emitter.emitEvent("outer", OZAny());
  EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner:inner", "star:inner", "star:outer"}));
}

// The exception reaches the caller of emitEvent, and the rest of the first phase and the whole
// wildcard phase are skipped. The next emission starts afresh.
TEST_F(RecordingEmitter, ThrowingListenerEndsTheDeliveryAndLeavesTheEmitterUsable) {
  uint32_t thrower = 0;
  thrower = emitter.addEventListener("e", [&](const std::string&, const OZAny&) {
    calls.push_back("thrower");
    throw std::runtime_error("listener failed");
  });
  listen("e", "after");
  listen("*", "star");
  EXPECT_THROW(emitter.emitEvent("e", OZAny()), std::runtime_error);
  EXPECT_EQ(calls, (std::vector<std::string>{"thrower"}));
  // The thrower's running mark was released: removing it does not wait.
  EXPECT_TRUE(emitter.removeEventListener(thrower));
  calls.clear();
  emitter.emitEvent("e", OZAny());
  EXPECT_EQ(calls, (std::vector<std::string>{"after:e", "star:e"}));
}

TEST(EventEmitter, DestructionDropsListenersWithoutCallingThem) {
  int calls = 0;
  auto alive = std::make_shared<int>(0);
  {
    EventEmitter emitter;
    emitter.addEventListener("e", [&calls, alive](const std::string&, const OZAny&) { ++calls; });
    // One reference is held by the test and one by the stored listener, so the count shows whether
    // the emitter still keeps the listener alive.
    EXPECT_EQ(alive.use_count(), 2);
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(alive.use_count(), 1);
}

// A listener's captures cannot be destroyed while its body runs, so removal from within takes it
// out of the table but postpones freeing it. A maintainer must not expect captured resources to be
// released when the emission ends.
TEST(EventEmitter, ListenerThatRemovedItselfIsFreedLater) {
  EventEmitter emitter;
  auto alive = std::make_shared<int>(0);
  uint32_t self = 0;
  self = emitter.addEventListener(
      "e", [&emitter, &self, alive](const std::string&, const OZAny&) { emitter.removeEventListener(self); });
  emitter.emitEvent("e", OZAny());
  EXPECT_EQ(alive.use_count(), 2);  // it was still running when it removed itself
  emitter.addEventListener("other", [](const std::string&, const OZAny&) {});
  EXPECT_EQ(alive.use_count(), 1);  // freed by the next change of the table
}

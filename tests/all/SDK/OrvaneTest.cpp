/*
 * Checks the static Orvane facade: how it forwards calls to the SDK object and to stored objects,
 * and how it delivers events to subscriptions on one object or, with "*" as the target, on the
 * whole store. Cases let an EmittingObject emit, collect what arrives in a Received, and compare
 * identifiers, URIs and names with exact values. Listener and event numbers follow the order of
 * calls, so an extra subscription or emission early in a case changes the numbers expected later
 * in it. The recorded log tells apart failures that are just returned from those that are logged
 * as well.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Object/OrvaneObjectFactory.h"
#include "RecordingLogDestination.h"
#include "SDK/Orvane.h"
#include "SDKSandbox.h"
#include "TestObjects.h"
#include "Utilities/Timestamp.h"

using namespace orvane;

// Each case runs in its own process: the facade's counters start at 1 and
// the SDK object does not exist yet.

namespace {

/// Every Event a subscription received.
struct Received {
  std::vector<Event> events;
  // The callback keeps a pointer to this object, so the Received must stay in place and alive for
  // as long as events can still arrive.
  EventSubscriber subscriber() {
    return [this](const Event& event) { events.push_back(event); };
  }
  // Takes a pointer to a string member and returns that member from each event in order of
  // arrival. After two deliveries, field(&Event::id) might give "1" and "2".
  std::vector<std::string> field(std::string Event::*member) const {
    std::vector<std::string> values;
    for (const Event& event : events) values.push_back(event.*member);
    return values;
  }
};

using Texts = std::vector<std::string>;

struct OrvaneTest : LogRecordingTest {
  /// Error and warning lines.
  Texts problems() const {
    // Puts the error lines first and the warnings after them, so the result is not in order of
    // time. It suits checks that nothing went wrong.
    Texts lines = log.at(LogLevel::error);
    for (const std::string& line : log.at(LogLevel::warning)) lines.push_back(line);
    return lines;
  }
};

}  // namespace

TEST_F(OrvaneTest, ReachesTheSDKObjectBeforeInitialization) {
  // Nothing has created the SDK object before this line, so the facade has to bring it into being
  // before it looks up "orvane".
  EXPECT_EQ(OZAny::convert<std::string>(Orvane::getValue("orvane", "versionName").value()), "1.0.0");
  EXPECT_FALSE(OZAny::convert<bool>(Orvane::getValue("orvane", "isInitialized").value()));
  EXPECT_EQ(Orvane::createEngine(OZAnyMap{{"type", "Test.Manual"}}).error(), "OrvaneSDK has not been initialized yet.");
  EXPECT_EQ(Orvane::deinitialize().error(), "OrvaneSDK has not been initialized yet.");

  SDKSandbox sandbox;
  // Success carries the identifier of the root object, which can be used directly as a target for
  // later calls.
  EXPECT_EQ(Orvane::initialize(OZAnyMap{{"tempDirPath", sandbox.directory}}).value(), "orvane");
  EXPECT_EQ(Orvane::initialize(OZAnyMap{}).error(), "OrvaneSDK has already been initialized.");
  EXPECT_TRUE(Orvane::deinitialize().isSuccess());
}

TEST_F(OrvaneTest, CreatesAndDestroysEnginesThroughTheSDKObject) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  EXPECT_EQ(Orvane::createEngine(OZAnyMap{{"type", "Test.Manual"}}).error(),
            "Could not create engine: Could not create engine with type \"Test.Manual\".");
  OrvaneObjectFactory::addAudioEngineFactory(std::make_shared<TestEngineFactory>());
  // The failed request used up "engine1".
  EXPECT_EQ(Orvane::createEngine(OZAnyMap{{"type", "Test.Manual"}}).value(), "engine2");
  // The URI works because the new engine is placed below the SDK object, whose own URI is
  // "orvane".
  EXPECT_EQ(OZAny::convert<std::string>(Orvane::getValue("orvane.engine2", "objectType").value()), "engine");
  EXPECT_TRUE(Orvane::destroyEngine("engine2").isSuccess());
  EXPECT_EQ(Orvane::destroyEngine("engine2").error(), "Could not find engine with ID: engine2");
}

TEST_F(OrvaneTest, ReachesObjectsByURIOrIdentifierAndReturnsTheirResultsUnchanged) {
  EmittingObject thing("thing");
  // Both spellings must lead to the same object. Each round writes its own target text, so the
  // second read cannot pass on the value left by the first.
  for (const std::string target : {"orvane.thing", "thing"}) {
    EXPECT_TRUE(Orvane::setValue(target, "level", OZAny(target)).isSuccess()) << target;
    EXPECT_EQ(OZAny::convert<std::string>(Orvane::getValue(target, "level").value()), target);
    const OZAnyMap state = OZAny::convert<OZAnyMap>(Orvane::callAction(target, "getState", OZAnyMap()).value());
    EXPECT_EQ(state.get<std::string>("objectURI"), "orvane.thing");
  }
  // These errors come from the object itself and pass through as they are. The facade does not log
  // them, which the final check on problems() confirms.
  EXPECT_EQ(Orvane::getValue("thing", "nope").error(), "Key `nope` is not a valid key.");
  EXPECT_EQ(Orvane::setValue("thing", "nope", OZAny(1)).error(), "Key `nope` is not a valid key.");
  EXPECT_EQ(Orvane::callAction("thing", "nope", OZAnyMap()).error(), "Action `nope` is not a valid action.");
  const OZAnyMap params{{"a", 1}};
  Orvane::callAction("thing", "echo", params);
  EXPECT_EQ(thing.echoed.at(0).get<int>("a"), 1);
  // An exception thrown inside an action is not turned into an error result; it travels through
  // the facade to the caller.
  EXPECT_THROW(Orvane::callAction("thing", "throw", OZAnyMap()), std::runtime_error);
  EXPECT_TRUE(problems().empty());
}

TEST_F(OrvaneTest, UnknownObjectsAreLoggedAndAnswered) {
  struct Case {
    std::string operation;
    std::string error;
    std::string log;
  };
  const std::string missing = "Could not find object with URI: nowhere";
  // The calls run while this list is being built. A braced list is evaluated from left to right,
  // so the log lines come in the same order as the cases and can be matched by index.
  const std::vector<Case> cases{
      {"setValue", Orvane::setValue("nowhere", "k", OZAny(1)).error(),
       "[Orvane] Could not set value on unknown object with URI: nowhere"},
      {"getValue", Orvane::getValue("nowhere", "k").error(),
       "[Orvane] Could not get value from unknown object with URI: nowhere"},
      {"callAction", Orvane::callAction("nowhere", "a", OZAnyMap()).error(),
       "[Orvane] Could not call action on unknown object with URI: nowhere"},
      {"addEventListener", Orvane::addEventListener("nowhere", "tick", [](const Event&) {}).error(),
       "[Orvane] Could not add event listener to unknown object with URI: nowhere"},
      {"removeEventListener", Orvane::removeEventListener("nowhere", 1).error(),
       "[Orvane] Could not remove event listener from unknown object with URI: nowhere"},
  };
  const Texts errors = log.at(LogLevel::error);
  // Fatal, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(errors.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].error, missing) << cases[i].operation;
    EXPECT_EQ(errors[i], cases[i].log) << cases[i].operation;
  }
}

TEST_F(OrvaneTest, PerObjectEventsCarryTheTargetTextAsGiven) {
  EmittingObject thing("thing");
  Received byIdentifier, byURI, everything;
  // Together with the reading taken after the emissions, this brackets the event's timestamp
  // without assuming how long delivery takes.
  const int64_t before = time::Timestamp::now();
  // Both spellings and the "*" name subscribe to one object, so their listener numbers come from
  // the same sequence: 1, 2, 3.
  EXPECT_EQ(Orvane::addEventListener("thing", "tick", byIdentifier.subscriber()).value(), 1u);
  EXPECT_EQ(Orvane::addEventListener("orvane.thing", "tick", byURI.subscriber()).value(), 2u);
  EXPECT_EQ(Orvane::addEventListener("thing", "*", everything.subscriber()).value(), 3u);  // "*" on one object
  thing.emitEvent("tick", OZAny(OZAnyMap{{"n", 7}}));
  thing.emitEvent("tock", OZAny(2));
  const int64_t after = time::Timestamp::now();

  ASSERT_EQ(byIdentifier.events.size(), 1u);
  const Event& event = byIdentifier.events[0];
  // The event identifier is text, and it is "1" because this subscription is served first.
  EXPECT_EQ(event.id, "1");
  EXPECT_EQ(event.objectURI, "thing");
  EXPECT_EQ(event.eventName, "tick");
  EXPECT_GE(event.timestamp, before);
  EXPECT_LE(event.timestamp, after);
  EXPECT_EQ(OZAny::convert<OZAnyMap>(event.data).get<int>("n"), 7);
  // One emission reaches both subscriptions, but each sees the object named as it was named when
  // subscribing, not in a common form.
  EXPECT_EQ(byURI.field(&Event::objectURI), Texts{"orvane.thing"});
  EXPECT_EQ(everything.field(&Event::eventName), (Texts{"tick", "tock"}));
}

TEST_F(OrvaneTest, OneEventCounterServesEverySubscription) {
  EmittingObject first("first");
  EmittingObject second("second");
  Texts order;
  // The facade gets this callable three times, and each one writes to the same vector, so the
  // lines show the order of delivery across subscriptions.
  auto record = [&order](const Event& event) { order.push_back(event.objectURI + "#" + event.id); };
  Orvane::addEventListener("first", "tick", record);
  Orvane::addEventListener("second", "tick", record);
  Orvane::addEventListener("*", "*", record);
  first.emitEvent("tick", OZAny());
  second.emitEvent("tick", OZAny());
  // Numbers are given per delivery, not per emission. The first tick goes to its own subscription
  // as 1 and to the global one as 2, the second tick as 3 and 4. Only the global subscription
  // reports the full URI.
  EXPECT_EQ(order, (Texts{"first#1", "orvane.first#2", "second#3", "orvane.second#4"}));
}

TEST_F(OrvaneTest, WildcardTargetNeedsWildcardEventName) {
  EXPECT_EQ(Orvane::addEventListener("*", "tick", [](const Event&) {}).error(),
            "When using wildcard objectURI '*', eventName must also be '*'");
  // With "*" as the target the number is looked up among the global subscriptions. Both refusals
  // here are returned without being logged.
  EXPECT_EQ(Orvane::removeEventListener("*", 99).error(), "Could not find global event listener with ID: 99");
  EXPECT_TRUE(problems().empty());
}

// A global subscription made before an object exists receives its events
// with the URI the object has when it emits, also for an object that entered
// the store before its parent was set.
TEST_F(OrvaneTest, GlobalSubscriptionReachesLaterObjectsWithFullURIs) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  OrvaneObjectFactory::addAudioEngineFactory(std::make_shared<TestEngineFactory>());
  Received global;
  ASSERT_EQ(Orvane::addEventListener("*", "*", global.subscriber()).value(), 1u);

  ASSERT_EQ(Orvane::createEngine(OZAnyMap{{"type", "Test.Manual"}}).value(), "engine1");
  OrvaneObject* engine = *OrvaneObjectStore::getInstance()->findObjectByID("engine1");
  // The URI is put together when the event is emitted. At that moment gain lies below graph1,
  // graph1 below engine1 and engine1 below orvane, which gives "orvane.engine1.graph1.gain".
  EmittingObject graph("graph1", engine, true);
  EmittingObject node("gain", &graph, true);
  node.emitEvent("clipped", OZAny(true));
  engine->emitEvent("started", OZAny());
  EXPECT_EQ(global.field(&Event::objectURI), (Texts{"orvane.engine1.graph1.gain", "orvane.engine1"}));
  EXPECT_EQ(global.field(&Event::eventName), (Texts{"clipped", "started"}));
  EXPECT_EQ(global.field(&Event::id), (Texts{"1", "2"}));

  // Objects that leave the store are let go quietly; the subscription goes on.
  ASSERT_TRUE(Orvane::destroyEngine("engine1").isSuccess());
  // Destroying the engine also ended the subscription's hold on the objects below it, so this
  // emission is not delivered.
  node.emitEvent("clipped", OZAny(true));
  EmittingObject later("later");
  later.emitEvent("tick", OZAny());
  EXPECT_EQ(global.field(&Event::objectURI).back(), "orvane.later");
  // Two events from before the engine was destroyed and one from the later object; the node's last
  // emission is missing from the count.
  EXPECT_EQ(global.events.size(), 3u);
  EXPECT_TRUE(problems().empty());

  ASSERT_TRUE(Orvane::removeEventListener("*", 1).isSuccess());
  later.emitEvent("tick", OZAny());
  EXPECT_EQ(global.events.size(), 3u);
  EXPECT_EQ(Orvane::removeEventListener("*", 1).error(), "Could not find global event listener with ID: 1");
}

// Per-object and global identifiers overlap; only the target "*" tells them
// apart on removal.
TEST_F(OrvaneTest, OverlappingIdentifiersAreToldApartByTheTarget) {
  EmittingObject thing("thing");
  Received perObject, global;
  EXPECT_EQ(Orvane::addEventListener("thing", "tick", perObject.subscriber()).value(), 1u);
  EXPECT_EQ(Orvane::addEventListener("*", "*", global.subscriber()).value(), 1u);
  // The global subscription's own listener on this object got identifier 2.
  EXPECT_EQ(thing.addEventListener("probe", [](const std::string&, const OZAny&) {}), 3u);

  // Takes away the global subscription and leaves the object's own listener 1 alone, as the next
  // emission shows.
  EXPECT_TRUE(Orvane::removeEventListener("*", 1).isSuccess());
  thing.emitEvent("tick", OZAny());
  EXPECT_EQ(perObject.events.size(), 1u);
  EXPECT_TRUE(global.events.empty());

  EXPECT_TRUE(Orvane::removeEventListener("thing", 1).isSuccess());
  EXPECT_EQ(Orvane::removeEventListener("thing", 1).error(), "Could not remove listener with ID: 1");
  // On a known object a missing listener is both returned and logged, unlike a missing global
  // subscription, which is just returned.
  EXPECT_EQ(log.at(LogLevel::error), Texts{"[Orvane] Could not remove listener with ID: 1"});
  thing.emitEvent("tick", OZAny());
  EXPECT_EQ(perObject.events.size(), 1u);
}

TEST_F(OrvaneTest, GlobalListenerWarnsWhenItsListenerWasTakenAway) {
  Received global;
  // Held by pointer so that it can be destroyed in the middle of the case, while the subscription
  // is still there.
  auto thing = std::make_unique<EmittingObject>("thing");
  Orvane::addEventListener("*", "*", global.subscriber());
  // The number is 1 because nothing else has subscribed to this object.
  ASSERT_TRUE(thing->removeEventListener(1));  // the global subscription's "*" listener
  // Destruction takes the object out of the store, and the subscription then tries to remove its
  // listener. Since that is already gone, the outcome is a warning and not an exception.
  thing.reset();
  EXPECT_EQ(log.at(LogLevel::warning),
            Texts{"[GlobalEventListener] Could not remove event listener with ID: 1 from object with URI: orvane.thing"});
}

TEST_F(OrvaneTest, GlobalListenerLogsEachEventAtTraceLevel) {
  EmittingObject thing("thing");
  Orvane::addEventListener("*", "*", [](const Event&) {});
  thing.emitEvent("tick", OZAny());
  Texts facadeLines;
  // Other parts may log at trace level too, so the lines are narrowed to the facade's own prefix
  // before the exact comparison.
  for (const std::string& line : log.at(LogLevel::trace))
    if (line.starts_with("[Orvane] ")) facadeLines.push_back(line);
  EXPECT_EQ(facadeLines, Texts{"[Orvane] Global event listener received event 'tick' from object 'orvane.thing'"});
}

TEST_F(OrvaneTest, SubscriberExceptionsReachTheEmitter) {
  EmittingObject thing("thing");
  Orvane::addEventListener("thing", "tick", [](const Event&) { throw std::runtime_error("subscriber failed"); });
  // Nothing between the subscriber and emitEvent() catches the exception, so code that emits has
  // to be ready for whatever a subscriber throws.
  EXPECT_THROW(thing.emitEvent("tick", OZAny()), std::runtime_error);
}

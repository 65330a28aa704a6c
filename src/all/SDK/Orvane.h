#pragma once
// The static facade: every object reached by its URI, without a pointer.
//
// Hosts, the JSON-RPC processor and the media nodes that resolve file paths
// go through Orvane to read and write values, call actions and subscribe to
// events of any stored object, and to initialise the SDK and create and
// destroy engines through the SDK object:
//
//   Orvane::initialize(OZAnyMap{{"tempDirPath", "/var/tmp/app"}});
//   Orvane::getValue("orvane", "versionName");                  // "1.0.0"
//   Orvane::callAction("orvane.engine1", "getState", OZAnyMap());
//   Result<unsigned int> id = Orvane::addEventListener("engine1.graph1.timer", "tick",
//                                                      [](const Event& event) { ... });
//   Orvane::removeEventListener("engine1.graph1.timer", id.value());
//
// Addressing: the object store resolves the text as a URI and falls back to
// an identifier. The SDK object is created on demand; initialisation is not
// needed to reach objects.
//
// Events: a subscriber receives an Event record. A per-object subscription
// (any event name, "*" for all) returns the object emitter's own listener
// identifier. The global subscription "*"/"*" receives every event of every
// object, objects created later included, and returns an identifier of the
// facade's own (from 1). The two identifier spaces overlap; removal tells
// them apart by the object URI "*". All subscriptions draw their Event
// identifiers from one counter.
//
// Threads: facade calls run on the control thread, one at a time; nothing is
// locked. Subscribers run synchronously on the thread that emits, which is
// the audio thread for the timer and voice-activity detector nodes; the event
// counter is atomic, and the rest of the facade's state is touched only by
// addEventListener and removeEventListener. Removing a global subscription
// detaches it from every emitter before its subscriber is dropped, so the
// subscriber is not running and never runs again once the removal returned
// (unless the removal is made from inside that subscriber).
//
// Ownership: the facade's state is made while the library loads and lives
// until the process ends, with the global subscriptions never removed.
// Per-object subscriptions live on the object's emitter until removed or
// until the object is destroyed.
//
// Failures come back as Result errors; exceptions of an object's own
// operations, and of subscribers, pass through unchanged.

#include <cstdint>
#include <functional>
#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

/// An event as a facade subscriber receives it.
struct Event {
  /// Decimal text of the facade's event counter ("1" for the first event
  /// delivered through the facade in the process).
  std::string id;
  /// Per-object subscription: the target text given to addEventListener, as
  /// given (also when it resolved as an identifier). Global subscription: the
  /// emitting object's URI at the time of the event.
  std::string objectURI;
  /// The emitted name (never "*").
  std::string eventName;
  /// Milliseconds since the Unix epoch when the facade received the event.
  int64_t timestamp = 0;
  /// A copy of the event data.
  OZAny data;
};

/// A facade subscriber.
using EventSubscriber = std::function<void(const Event& event)>;

class Orvane {
 public:
  Orvane() = delete;

  // The SDK object's operations (the SDK object is created when needed).

  /// OrvaneSDK::initialize; "orvane", the SDK object's identifier, on success.
  static Result<std::string> initialize(const OZAnyMap& config);
  static Result<void> deinitialize();
  /// OrvaneSDK::createEngine with the whole map as configuration; the engine
  /// identifier on success.
  static Result<std::string> createEngine(const OZAnyMap& config);
  static Result<void> destroyEngine(const std::string& engineURI);

  // Object access. An unknown object logs "[Orvane] Could not <...> unknown
  // object with URI: <objectURI>" (see Orvane.cpp) and answers
  // "Could not find object with URI: <objectURI>".

  static Result<void> setValue(const std::string& objectURI, const std::string& key, const OZAny& value);
  static Result<OZAny> getValue(const std::string& objectURI, const std::string& key);
  static Result<OZAny> callAction(const std::string& objectURI, const std::string& actionName,
                                  const OZAnyMap& params);

  /// objectURI not "*": subscribes `subscriber` to `eventName` of that object
  /// and returns the emitter's listener identifier. Both "*": the global
  /// subscription, with an identifier from the facade's counter. "*" with
  /// another name: "When using wildcard objectURI '*', eventName must also be
  /// '*'".
  static Result<unsigned int> addEventListener(const std::string& objectURI, const std::string& eventName,
                                               const EventSubscriber& subscriber);
  /// objectURI not "*": removes the listener from the object's emitter
  /// ("Could not remove listener with ID: <listenerID>", also logged, when it
  /// has none). "*": ends the global subscription ("Could not find global
  /// event listener with ID: <listenerID>" when there is none).
  static Result<void> removeEventListener(const std::string& objectURI, unsigned int listenerID);

 private:
  struct Impl;
};

}  // namespace orvane

/*
 * Forwards static calls to the SDK object, or to an object the store finds by its URI, and turns a
 * failed lookup into an error result. Object calls go through find, which logs a miss, and the
 * caller then builds the error it returns. Subscribing wraps the subscriber in a lambda that makes
 * an Event from each emission. Per-object subscriptions are handed to the object, while global
 * ones are held in a map here until they are removed.
 */
#include "SDK/Orvane.h"

#include <map>
#include <memory>
#include <optional>

#include "Logging/Logger.h"
#include "Object/Counter.h"
#include "Object/OrvaneObject.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/GlobalEventListener.h"
#include "SDK/OrvaneSDK.h"
#include "Utilities/Timestamp.h"

namespace orvane {

struct Orvane::Impl {
  // Never destroyed: global subscriptions may be left to the end of the
  // process, and objects destroyed during exit still reach the store.
  static Impl& get() {
    static Impl* const state = new Impl();
    return *state;
  }
  // Makes the state while the library loads (and the object store with it).
  static Impl& atLoad;

  static void ensureSDKInstanceExists() { OrvaneSDK::getInstance(); }

  /// The stored object, or nothing after logging "[Orvane] Could not
  /// <doing> unknown object with URI: <objectURI>".
  std::optional<OrvaneObject*> find(const std::string& objectURI, const char* doing) const {
    // Comes before the lookup so that the SDK object can be addressed even if nothing has used it
    // yet.
    ensureSDKInstanceExists();
    std::optional<OrvaneObject*> object = store->findObjectByURI(objectURI);
    if (!object) Logger::error(std::string("[Orvane] Could not ") + doing + " unknown object with URI: " + objectURI);
    return object;
  }

  // Every call draws a new number, so one emission heard by two subscriptions gives two Events
  // with different identifiers.
  Event makeEvent(const std::string& objectURI, const std::string& eventName, const OZAny& data) {
    return Event{std::to_string(eventIDs.getNext()), objectURI, eventName, time::Timestamp::now(), data};
  }

  OrvaneObjectStore* const store = OrvaneObjectStore::getInstance();
  Counter globalListenerIDs;
  // Owns the global listeners; destroying one ends its subscription.
  std::map<uint32_t, std::unique_ptr<GlobalEventListener>> globalListeners;
  // Drawn on the emitting threads, the audio thread included.
  Counter eventIDs;
};

// Initialising this reference is what calls get() at load time. If another static initialiser
// calls get() earlier, both receive the same state, since the local static is built once.
Orvane::Impl& Orvane::Impl::atLoad = Orvane::Impl::get();

namespace {

// A template so that each call can return the same message in its own result type. It does not
// log, as find has already done so.
template <typename T>
Result<T> unknownObject(const std::string& objectURI) {
  return makeError<T>("Could not find object with URI: " + objectURI);
}

}  // namespace

Result<std::string> Orvane::initialize(const OZAnyMap& config) {
  const Result<void> result = OrvaneSDK::getInstance()->initialize(config);
  // The error text is wrapped again because the result type changes from void to string.
  if (result.isError()) return makeError<std::string>(result.error());
  return makeSuccess<std::string>(OrvaneSDK::getInstance()->getObjectID());
}

Result<void> Orvane::deinitialize() { return OrvaneSDK::getInstance()->deinitialize(); }

Result<std::string> Orvane::createEngine(const OZAnyMap& config) {
  return OrvaneSDK::getInstance()->createEngine(config);
}

Result<void> Orvane::destroyEngine(const std::string& engineURI) {
  return OrvaneSDK::getInstance()->destroyEngine(engineURI);
}

Result<void> Orvane::setValue(const std::string& objectURI, const std::string& key, const OZAny& value) {
  // The second argument is spliced into the log line, which here reads "[Orvane] Could not set
  // value on unknown object with URI: " and then the URI.
  const std::optional<OrvaneObject*> object = Impl::get().find(objectURI, "set value on");
  if (!object) return unknownObject<void>(objectURI);
  return (*object)->setValue(key, value);
}

Result<OZAny> Orvane::getValue(const std::string& objectURI, const std::string& key) {
  const std::optional<OrvaneObject*> object = Impl::get().find(objectURI, "get value from");
  if (!object) return unknownObject<OZAny>(objectURI);
  return (*object)->getValue(key);
}

Result<OZAny> Orvane::callAction(const std::string& objectURI, const std::string& actionName,
                                 const OZAnyMap& params) {
  const std::optional<OrvaneObject*> object = Impl::get().find(objectURI, "call action on");
  if (!object) return unknownObject<OZAny>(objectURI);
  return (*object)->callAction(actionName, params);
}

Result<unsigned int> Orvane::addEventListener(const std::string& objectURI, const std::string& eventName,
                                              const EventSubscriber& subscriber) {
  // The lambdas below keep this reference after the call returns, which works because the state is
  // never destroyed. The subscriber is captured by value, as the caller's may be gone by then.
  Impl& impl = Impl::get();
  if (objectURI != "*") {
    const std::optional<OrvaneObject*> object = impl.find(objectURI, "add event listener to");
    if (!object) return unknownObject<unsigned int>(objectURI);
    // The target text is kept as given: the subscriber named the object so.
    return makeSuccess<unsigned int>((*object)->addEventListener(
        eventName, [&impl, subscriber, objectURI](const std::string& emittedName, const OZAny& data) {
          subscriber(impl.makeEvent(objectURI, emittedName, data));
        }));
  }
  // Checked before a listener is made, so a refused request attaches to nothing.
  if (eventName != "*") return makeError<unsigned int>("When using wildcard objectURI '*', eventName must also be '*'");

  // Construction already attaches to every stored object, so an event emitted on another thread
  // before setCallback is dropped.
  auto listener = std::make_unique<GlobalEventListener>();
  listener->setCallback([&impl, subscriber](const std::string& uri, const std::string& emittedName, const OZAny& data) {
    Logger::LogStream(Logger::traceStream) << "[Orvane] Global event listener received event '" << emittedName
                                           << "' from object '" << uri << "'";
    subscriber(impl.makeEvent(uri, emittedName, data));
  });
  const uint32_t listenerID = impl.globalListenerIDs.getNext();
  impl.globalListeners[listenerID] = std::move(listener);
  return makeSuccess<unsigned int>(listenerID);
}

Result<void> Orvane::removeEventListener(const std::string& objectURI, unsigned int listenerID) {
  Impl& impl = Impl::get();
  // The same number can exist in both identifier spaces: 1 with "*" is looked up in
  // globalListeners, while 1 with another URI goes to that object. Pass the kind of target used
  // when subscribing.
  if (objectURI != "*") {
    const std::optional<OrvaneObject*> object = impl.find(objectURI, "remove event listener from");
    if (!object) return unknownObject<void>(objectURI);
    if ((*object)->removeEventListener(listenerID)) return Result<void>();
    const std::string message = "Could not remove listener with ID: " + std::to_string(listenerID);
    Logger::error("[Orvane] " + message);
    return makeError<void>(message);
  }
  const auto found = impl.globalListeners.find(listenerID);
  // A second removal of the same identifier ends here, because the first one erased the entry.
  if (found == impl.globalListeners.end()) {
    return makeError<void>("Could not find global event listener with ID: " + std::to_string(listenerID));
  }
  // Destroying the listener detaches it from every emitter first and drops its
  // callback last, so a delivery on the audio thread never meets a callback
  // being destroyed.
  std::unique_ptr<GlobalEventListener> listener = std::move(found->second);
  // Erased before the listener is destroyed, so the map has no entry for it while its destructor
  // runs.
  impl.globalListeners.erase(found);
  listener.reset();
  return Result<void>();
}

}  // namespace orvane

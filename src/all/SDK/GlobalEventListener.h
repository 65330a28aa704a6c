#pragma once
// One subscription to every event of every object, present and future.
//
// The facade's "*"/"*" subscription is one of these. It adds a "*" listener
// to the emitter of every object in the object store when it is made, and,
// as an observer of the store, to every object entered later; it removes that
// listener again when the store announces an object's removal, and from every
// object still tracked when it is destroyed. Each event reaches the callback
// with the emitting object's URI computed at that moment (an object's parent
// may be set after it enters the store), the emitted name and the data.
//
//   GlobalEventListener listener;   // attached to every stored object
//   listener.setCallback([](const std::string& uri, const std::string& name, const OZAny& data) { ... });
//
// Events that arrive while no callback is set are dropped.
//
// Threads: construction, destruction, the store notifications, setCallback
// and clearCallback run on the control thread. The callback runs on the
// thread that emits, the audio thread for the timer and voice-activity
// detector nodes. Setting and clearing the callback is one atomic pointer
// swap that a delivery on another thread may overlap: a callback once set is
// kept until the listener is destroyed, so a delivery that read it just
// before the swap still runs it whole.
//
// Destruction stops observing the store, removes the "*" listener from every
// tracked object (each removal waits while a delivery of that listener runs
// on another thread), and only then drops the callbacks. So once the
// destructor has returned, the callback is not running and never runs again;
// a listener destroyed from inside its own callback leaves that callback to
// be dropped after the delivery, together with the emitter's copy of the
// listener.
//
// Ownership: objects are borrowed; a global listener never touches an object
// after the store has announced its removal.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Object/OrvaneObjectStoreDelegate.h"
#include "Values/OZAny.h"

namespace orvane {

class GlobalEventListener : public OrvaneObjectStoreDelegate {
 public:
  using Callback = std::function<void(const std::string& objectURI, const std::string& eventName, const OZAny& data)>;

  /// Attaches to every stored object, then observes the store. No callback.
  GlobalEventListener();
  /// Stops observing, detaches from every tracked object, drops the callback.
  /// A "*" listener that is no longer on its object's emitter logs the
  /// warning "[GlobalEventListener] Could not remove event listener with ID:
  /// <listenerID> from object with URI: <objectURI>".
  ~GlobalEventListener() override;

  GlobalEventListener(const GlobalEventListener&) = delete;
  GlobalEventListener& operator=(const GlobalEventListener&) = delete;

  /// Attaches to the new object (its events reach the callback from now on).
  void objectStoreDidAddObject(OrvaneObject* object) override;
  /// Detaches from a tracked object and forgets it (same warning as the
  /// destructor on failure); an untracked object is ignored.
  void objectStoreWillRemoveObject(OrvaneObject* object) override;

  /// Sets or replaces the callback.
  void setCallback(Callback callback);
  /// Later events are dropped.
  void clearCallback();

 private:
  struct CallbackSlot;

  void attach(OrvaneObject* object);
  void detach(OrvaneObject* object, uint32_t listenerID);

  // Shared with the "*" listeners on the emitters, so that a callback
  // outlives every delivery that may still be running it.
  std::shared_ptr<CallbackSlot> slot;
  // Object -> identifier of the "*" listener this listener added there.
  std::map<OrvaneObject*, uint32_t> trackedObjects;
};

}  // namespace orvane

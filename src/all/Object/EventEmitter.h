#pragma once
// Named events with numbered listeners; the base of every OrvaneObject.
//
// A listener subscribes to one event name and gets an identifier that is
// unique across all names of this emitter (one Counter serves them all, the
// first listener gets 1). emitEvent calls, synchronously on the emitting
// thread, the listeners of the emitted name in subscription order, then the
// listeners of the wildcard name "*" in subscription order; a wildcard
// listener receives the emitted name, never "*". Every listener sees the same
// data object (no copy per listener). Emitting "*" itself runs the "*"
// listeners once.
//
// Changing the table during a delivery: a listener may add or remove any
// listener of this emitter, itself included. A listener removed before the
// delivery reached it is not called; a listener added during a delivery is
// reached by it when it belongs to the phase still running (the emitted name
// during the first phase, "*" during either), otherwise from the next
// emission on.
//
// Exceptions: a listener's exception ends the delivery and propagates to the
// caller of emitEvent; the emitter's state stays consistent.
//
// Threads: add, remove and emit may be called from any thread at any time
// (subscriptions come from the control thread while the timer and
// voice-activity detector nodes emit on the audio thread).
//   - emitEvent takes no lock and allocates and frees nothing: it reads the
//     table, pinned only while it looks up the next listener, never while a
//     listener runs.
//   - addEventListener and removeEventListener change the table under a
//     writer mutex: each event name's listeners sit in an array appended in
//     place, a removed listener leaves a hole, and only a full array, one
//     with more holes than listeners, or a name that comes or goes makes a
//     new copy, which is published and the old one freed once no emission
//     reads it (a wait at most for the length of a lookup). So many
//     subscriptions cost constant time each to add and remove, not a copy
//     of all the others.
//   - A listener is never called after removeEventListener has returned for
//     it: a removal waits while that listener runs on another thread. It does
//     not wait for calls running on its own thread (a listener removing itself,
//     or one further up its own call stack). Two listeners on two delivering
//     threads that remove each other wait for each other forever; do not do
//     that.
// The destructor must not run while another thread emits, adds or removes on
// the same emitter (owners stop their audio before destroying nodes), nor from
// inside one of the emitter's own listeners.
//
// Ownership: the emitter owns copies of its listeners and destroys them on the
// thread that removes them (or in the destructor); a listener that removed
// itself is destroyed by the next add or remove, or by the destructor.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Values/OZAny.h"

namespace orvane {

/// Called with the emitted event name and the event data.
using EventListener = std::function<void(const std::string& eventName, const OZAny& data)>;

class EventEmitter {
 public:
  /// Empty table, listener counter at 0.
  EventEmitter();
  /// Drops every listener without calling it.
  virtual ~EventEmitter();

  EventEmitter(const EventEmitter&) = delete;
  EventEmitter& operator=(const EventEmitter&) = delete;

  /// Subscribes `listener` to `eventName` (any text, "*" for every event; the
  /// name need not be declared) and returns its identifier, the next value of
  /// this emitter's counter.
  uint32_t addEventListener(const std::string& eventName, EventListener listener);

  /// Removes the listener with this identifier from the first event name (in
  /// ascending text order) that has it and returns true; false when no name
  /// has it. Waits while that listener runs on another thread (see above).
  bool removeEventListener(uint32_t listenerID);

  /// Delivers the event to the listeners of `eventName`, then to those of "*".
  void emitEvent(const std::string& eventName, const OZAny& data);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace orvane

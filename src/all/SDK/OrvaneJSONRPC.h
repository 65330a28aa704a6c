#pragma once
// Drives the whole system with JSON-RPC text: one command text in, one
// response text out, events out as notification texts.
//
//   OrvaneJSONRPC rpc;
//   rpc.setEventCallback([](const std::string& notification) { send(notification); });
//   rpc.processCommand(R"({"id":1,"method":"getValue","params":{"objectURI":"orvane","key":"versionName"}})");
//     // {"id":1,"jsonrpc":"2.0","result":"1.0.0"}
//
// Command: a JSON object with "method" (text) and "params" (object), both
// required, and an optional "id" of any JSON kind, echoed as read. Other
// members ("jsonrpc" included) are ignored. Methods, each passed to the
// facade Orvane: "createEngine" {config}, "callAction" {target, actionName,
// params?}, "getValue" {target, key}, "setValue" {target, key, value},
// "addEventListener" {target, eventName}, "removeEventListener" {target,
// listenerID}; a target is "objectURI", or "objectID" when that is absent.
//
// Response: compact JSON, members in ascending key order: "jsonrpc" "2.0",
// then "result" on success or "error": {"message": <text>} on failure, and
// "id" when the command had one, except for text that is not a JSON value
// and for a response that cannot be written.
//
// This protocol departs from JSON-RPC 2.0 on purpose, and clients rely on it:
// errors carry no numeric code, "params" is required, batches are not
// accepted, and a command without "id" is answered too.
//
// Notification: {"jsonrpc":"2.0","method":"processEvent","params":{"data":...,
// "eventName":...,"id":...,"objectURI":...,"timestamp":...}}, from the
// facade's Event record. "objectURI" is the target text the subscription
// named, or the emitting object's URI for the global subscription "*"/"*".
//
// The processor records the subscriptions it made and removes those still
// recorded when it is destroyed.
//
// Threads: processCommand may be called from any thread, by any processor:
// commands run one at a time in the whole process (the object store, the
// facade and the objects they reach take no locks of their own), each on its
// caller's thread, the others waiting. Notifications are built and the event
// callback runs synchronously on the emitting thread (the audio thread for
// the timer and voice-activity detector nodes). An event callback may send
// commands: on the thread whose command emitted the event it runs at once
// (a command inside a command); on any other thread it runs when no other
// command is in progress, and is otherwise answered with the error "Could
// not process command: a command of another thread is in progress, and an
// event callback does not wait for it." rather than wait, since that command
// may itself be waiting for the emitting thread. Change the event callback
// only while no delivery can run on another thread. Several processors may
// exist at once. Direct C++ calls of the facade and the objects are not
// serialised with commands: a host that mixes both keeps them on one thread.
//
// Lifetime: once the destructor has returned, the event callback is not
// running and is never called again: the destructor removes the recorded
// subscriptions first (each removal waits while its delivery runs on another
// thread), then closes the processor's delivery channel, waiting for
// deliveries still under way through subscriptions it could not remove, and
// only then drops the callback. Forwarders left behind on objects hold the
// channel, never the processor, and do nothing. Destroying the processor from
// inside its own event callback is allowed; the callback is then dropped when
// the last forwarder goes.

#include <functional>
#include <memory>
#include <string>

namespace orvane {

class OrvaneJSONRPC {
 public:
  /// Receives one notification text.
  using EventCallback = std::function<void(const std::string& notification)>;

  /// No event callback, no subscriptions.
  OrvaneJSONRPC();
  /// Removes every recorded subscription through the facade (a failure logs
  /// "Error removing event listener for object '<objectURI>': <message>" and
  /// the next one is tried), then drops the event callback.
  ~OrvaneJSONRPC();

  OrvaneJSONRPC(const OrvaneJSONRPC&) = delete;
  OrvaneJSONRPC& operator=(const OrvaneJSONRPC&) = delete;

  /// Answers one command text (see above). Never throws for a bad command.
  std::string processCommand(const std::string& command);

  /// Sets or replaces the event callback.
  void setEventCallback(const EventCallback& callback);
  /// Removes it; later events are dropped with the warning "[OrvaneJSONRPC]
  /// No event callback set, event not forwarded.".
  void clearEventCallback();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace orvane

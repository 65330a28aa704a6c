#include "SDK/OrvaneJSONRPC.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "Logging/Logger.h"
#include "SDK/Orvane.h"
#include "Values/JsonBridge.h"
#include "Values/OZAnyMap.h"

namespace orvane {

namespace {

// What a processor shares with the forwarders it hands to the facade. A
// forwarder can outlive its processor (a subscription the destructor could
// not remove stays on its object), so it holds this channel, never the
// processor, and does nothing once the channel is closed.
struct DeliveryChannel {
  std::atomic<bool> open{true};
  // Forwarder calls under way, on every thread.
  std::atomic<uint32_t> deliveries{0};
  // Written on the control side only while no delivery can run (see the header).
  std::optional<OrvaneJSONRPC::EventCallback> callback;
};

// The deliveries under way on this thread, innermost first, so that a
// processor destroyed from inside its own event callback does not wait for
// itself.
struct DeliveryFrame {
  const DeliveryChannel* channel;
  const DeliveryFrame* outer;
};
thread_local const DeliveryFrame* innermostDelivery = nullptr;

// Counts one delivery for as long as it runs. The counter and the open flag
// are sequentially consistent: a closing processor either sees this delivery
// counted or the delivery sees the channel closed.
class DeliveryScope {
 public:
  explicit DeliveryScope(DeliveryChannel& deliveryChannel)
      : channel(deliveryChannel), frame{&deliveryChannel, innermostDelivery} {
    channel.deliveries.fetch_add(1);
    innermostDelivery = &frame;
  }
  ~DeliveryScope() {
    innermostDelivery = frame.outer;
    channel.deliveries.fetch_sub(1);
  }
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;

 private:
  DeliveryChannel& channel;
  DeliveryFrame frame;
};

uint32_t deliveriesOnThisThread(const DeliveryChannel& channel) {
  uint32_t count = 0;
  for (const DeliveryFrame* frame = innermostDelivery; frame != nullptr; frame = frame->outer) {
    if (frame->channel == &channel) ++count;
  }
  return count;
}

OZAnyMap notificationFor(const Event& event) {
  const OZAnyMap params{{"id", event.id},
                        {"objectURI", event.objectURI},
                        {"eventName", event.eventName},
                        {"timestamp", OZAny(static_cast<long>(event.timestamp))},
                        {"data", event.data}};
  return OZAnyMap{{"jsonrpc", "2.0"}, {"method", "processEvent"}, {"params", OZAny(params)}};
}

/// One event of one subscription, on the emitting thread. `target` and
/// `eventName` are the subscription's own texts ("*" for the global one).
void forwardEvent(DeliveryChannel& channel, const std::string& target, const std::string& eventName,
                  const Event& event) {
  const DeliveryScope scope(channel);
  if (!channel.open.load()) return;
  Logger::LogStream(Logger::traceStream) << "[OrvaneJSONRPC] Event '" << eventName << "' fired on object '"
                                         << target << "'";
  if (!channel.callback) {
    Logger::warning("[OrvaneJSONRPC] No event callback set, event not forwarded.");
    return;
  }
  // Nothing may escape into the emitting thread, which may be the audio thread.
  try {
    const std::string notification = OZAnyMap::mapToJson(notificationFor(event));
    (*channel.callback)(notification);
  } catch (const std::exception& e) {
    Logger::error(std::string("[OrvaneJSONRPC] Error converting event to JSON: ") + e.what());
  } catch (...) {
    Logger::error("[OrvaneJSONRPC] Error converting event to JSON: unknown exception");
  }
}

// The object store, the facade and the objects take no locks, and every
// processor reaches the same ones: commands run one at a time in the whole
// process. Recursive, so that an event callback may send a command on the
// thread whose command emitted the event. Never destroyed: processors may be
// destroyed during exit.
std::recursive_mutex& commandMutex() {
  static auto* const mutex = new std::recursive_mutex();
  return *mutex;
}

const char* const kBusyInsideDelivery =
    "Could not process command: a command of another thread is in progress, and an event callback does not wait "
    "for it.";

std::string missingParameter(const std::string& name) { return "Missing '" + name + "' in parameters"; }

const std::string kMissingTarget = "Missing 'objectURI' or 'objectID' in parameters";

/// "objectURI", else "objectID", as text; nothing when both are absent.
/// A value that is not text-like throws the map's conversion error.
std::optional<std::string> targetOf(const OZAnyMap& params) {
  if (params.hasKey("objectURI")) return params.get<std::string>("objectURI");
  if (params.hasKey("objectID")) return params.get<std::string>("objectID");
  return std::nullopt;
}

/// An error response that always writes: used when the regular response
/// could not be written, so invalid UTF-8 in the message is replaced. The
/// command's "id" is kept (it was read from JSON, so it writes back), for the
/// client must be able to tell which command failed.
std::string fallbackErrorResponse(const std::string& message, const std::optional<OZAny>& id) {
  nlohmann::json response = {{"error", {{"message", message}}}, {"jsonrpc", "2.0"}};
  if (id) {
    try {
      response["id"] = mapToJsonInternal(OZAnyMap{{"id", *id}})["id"];
    } catch (const std::exception&) {
      // Not from JSON after all: answer without it rather than not at all.
    }
  }
  return response.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Takes the outcome by value and moves its result in, and on into the text:
// a result can be as large as a downloaded file's Base64, which is then held
// once as a value and once as the response, never copied besides.
std::string writeResponse(Result<OZAny> outcome, const std::optional<OZAny>& id) {
  OZAnyMap response{{"jsonrpc", "2.0"}};
  if (outcome.isSuccess()) {
    response.set("result", std::move(std::get<0>(outcome)));
  } else {
    response.set("error", OZAny(OZAnyMap{{"message", std::get<1>(outcome).message}}));
  }
  if (id) response.set("id", *id);
  try {
    return OZAnyMap::mapToJson(std::move(response));
  } catch (const std::exception& e) {
    return fallbackErrorResponse(std::string("Error converting response to JSON: ") + e.what(), id);
  }
}

}  // namespace

struct OrvaneJSONRPC::Impl {
  /// A subscription made through this processor.
  struct EventListener {
    std::string objectURI;  // the target text as the command gave it
    std::string eventName;
    uint32_t listenerID;
  };

  using Method = Result<OZAny> (Impl::*)(const OZAnyMap& params);

  std::string process(const std::string& command);
  Result<OZAny> dispatch(const std::string& method, const OZAnyMap& params);

  Result<OZAny> createEngine(const OZAnyMap& params);
  Result<OZAny> callAction(const OZAnyMap& params);
  Result<OZAny> getValue(const OZAnyMap& params);
  Result<OZAny> setValue(const OZAnyMap& params);
  Result<OZAny> addEventListener(const OZAnyMap& params);
  Result<OZAny> removeEventListener(const OZAnyMap& params);

  void removeSubscriptions();
  void closeChannel();

  std::shared_ptr<DeliveryChannel> channel = std::make_shared<DeliveryChannel>();
  // In order of subscription; indexed by (target text, listener identifier)
  // so that removing one of many subscriptions does not walk them all. Equal
  // keys keep their insertion order, so the index finds the first record.
  std::list<EventListener> subscriptions;
  std::multimap<std::pair<std::string, uint32_t>, std::list<EventListener>::iterator> subscriptionIndex;
};

std::string OrvaneJSONRPC::Impl::process(const std::string& command) {
  OZAnyMap request;
  try {
    request = OZAnyMap::jsonToMap(command);
  } catch (const std::exception& e) {
    Logger::error(std::string("Error processing command: ") + e.what());
    return writeResponse(makeError<OZAny>("Error processing command: " + command), std::nullopt);
  }

  std::optional<OZAny> id;
  if (request.hasKey("id")) id = request["id"];

  std::string method;
  try {
    method = request.get<std::string>("method");
  } catch (const std::exception&) {
    const char* message = "Missing or invalid 'method' in command.";
    Logger::error(message);
    return writeResponse(makeError<OZAny>(message), id);
  }

  // Read in place: the parameters may be large (a graph description, an
  // upload's data).
  const OZAnyMap* params = nullptr;
  try {
    params = &request.getMapView("params");
  } catch (const std::exception&) {
    const char* message = "Missing or invalid 'params' in command.";
    Logger::error(message);
    return writeResponse(makeError<OZAny>(message), id);
  }

  // An event callback runs on the thread that emitted, which may be the
  // audio thread, while the command in progress on another thread may be
  // waiting for that very thread (stopping an engine, removing a listener
  // that is running): waiting for it there could wait forever.
  std::unique_lock<std::recursive_mutex> serialised(commandMutex(), std::defer_lock);
  if (innermostDelivery == nullptr) {
    serialised.lock();
  } else if (!serialised.try_lock()) {
    return writeResponse(makeError<OZAny>(kBusyInsideDelivery), id);
  }

  std::string failure;
  try {
    return writeResponse(dispatch(method, *params), id);
  } catch (const std::exception& e) {
    failure = "Error calling method '" + method + "': " + e.what();
  } catch (...) {
    failure = "Error calling method '" + method + "': unknown exception";
  }
  Logger::error(failure);
  return writeResponse(makeError<OZAny>(failure), id);
}

Result<OZAny> OrvaneJSONRPC::Impl::dispatch(const std::string& method, const OZAnyMap& params) {
  static const std::map<std::string, Method, std::less<>> methods{
      {"createEngine", &Impl::createEngine},
      {"callAction", &Impl::callAction},
      {"getValue", &Impl::getValue},
      {"setValue", &Impl::setValue},
      {"addEventListener", &Impl::addEventListener},
      {"removeEventListener", &Impl::removeEventListener},
  };
  const auto found = methods.find(method);
  if (found == methods.end()) return makeError<OZAny>("Unknown method: " + method);
  return (this->*(found->second))(params);
}

// The JSON-RPC method takes the engine configuration under "config", where
// the SDK object's own "createEngine" action takes its whole parameter map.
Result<OZAny> OrvaneJSONRPC::Impl::createEngine(const OZAnyMap& params) {
  if (!params.hasKey("config")) return makeError<OZAny>(missingParameter("config"));
  return Orvane::createEngine(params.getMapView("config")).toAny();
}

Result<OZAny> OrvaneJSONRPC::Impl::callAction(const OZAnyMap& params) {
  const std::optional<std::string> target = targetOf(params);
  if (!target) return makeError<OZAny>(kMissingTarget);
  if (!params.hasKey("actionName")) return makeError<OZAny>(missingParameter("actionName"));
  const std::string actionName = params.get<std::string>("actionName");
  static const OZAnyMap noParams;
  const OZAnyMap* actionParams = &noParams;
  if (params.hasKey("params")) {
    const OZAny& given = params["params"];
    if (given.type() == OZAny::kindMap) {
      actionParams = &OZAny::mapView(given);
    } else if (given.type() != OZAny::kindEmpty) {
      return makeError<OZAny>("Invalid 'params' type, expected map<string, any>");
    }
  }
  return Orvane::callAction(*target, actionName, *actionParams);
}

Result<OZAny> OrvaneJSONRPC::Impl::getValue(const OZAnyMap& params) {
  const std::optional<std::string> target = targetOf(params);
  if (!target) return makeError<OZAny>(kMissingTarget);
  if (!params.hasKey("key")) return makeError<OZAny>(missingParameter("key"));
  return Orvane::getValue(*target, params.get<std::string>("key"));
}

Result<OZAny> OrvaneJSONRPC::Impl::setValue(const OZAnyMap& params) {
  const std::optional<std::string> target = targetOf(params);
  if (!target) return makeError<OZAny>(kMissingTarget);
  if (!params.hasKey("key")) return makeError<OZAny>(missingParameter("key"));
  const std::string key = params.get<std::string>("key");
  if (!params.hasKey("value")) return makeError<OZAny>(missingParameter("value"));
  return Orvane::setValue(*target, key, params["value"]).toAny();
}

Result<OZAny> OrvaneJSONRPC::Impl::addEventListener(const OZAnyMap& params) {
  const std::optional<std::string> target = targetOf(params);
  if (!target) return makeError<OZAny>(kMissingTarget);
  if (!params.hasKey("eventName")) return makeError<OZAny>(missingParameter("eventName"));
  const std::string eventName = params.get<std::string>("eventName");
  const Result<unsigned int> added = Orvane::addEventListener(
      *target, eventName, [channel = channel, target = *target, eventName](const Event& event) {
        forwardEvent(*channel, target, eventName, event);
      });
  if (added.isError()) return makeError<OZAny>(added.error());
  const auto record = subscriptions.insert(subscriptions.end(), EventListener{*target, eventName, added.value()});
  subscriptionIndex.emplace(std::make_pair(*target, added.value()), record);
  return makeSuccess<OZAny>(OZAny(added.value()));
}

Result<OZAny> OrvaneJSONRPC::Impl::removeEventListener(const OZAnyMap& params) {
  const std::optional<std::string> target = targetOf(params);
  if (!target) return makeError<OZAny>(kMissingTarget);
  if (!params.hasKey("listenerID")) return makeError<OZAny>(missingParameter("listenerID"));
  const unsigned int listenerID = params.get<unsigned int>("listenerID");
  const Result<void> removed = Orvane::removeEventListener(*target, listenerID);
  if (removed.isSuccess()) {
    const auto indexed = subscriptionIndex.find(std::make_pair(*target, static_cast<uint32_t>(listenerID)));
    if (indexed != subscriptionIndex.end()) {
      subscriptions.erase(indexed->second);
      subscriptionIndex.erase(indexed);
    }
  }
  return removed.toAny();
}

void OrvaneJSONRPC::Impl::removeSubscriptions() {
  for (const EventListener& listener : subscriptions) {
    std::string failure;
    try {
      const Result<void> removed = Orvane::removeEventListener(listener.objectURI, listener.listenerID);
      if (removed.isSuccess()) continue;
      failure = removed.error();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    Logger::error("Error removing event listener for object '" + listener.objectURI + "': " + failure);
  }
  subscriptions.clear();
  subscriptionIndex.clear();
}

void OrvaneJSONRPC::Impl::closeChannel() {
  channel->open.store(false);
  // Only forwarders that could not be removed can still be delivering, on
  // other threads; wait for them, but not for a delivery this thread is
  // inside of (the processor destroyed from its own callback).
  const uint32_t ownDeliveries = deliveriesOnThisThread(*channel);
  while (channel->deliveries.load() > ownDeliveries) std::this_thread::yield();
  if (ownDeliveries == 0) channel->callback.reset();
}

OrvaneJSONRPC::OrvaneJSONRPC() : impl(std::make_unique<Impl>()) {}

OrvaneJSONRPC::~OrvaneJSONRPC() {
  // Detach first and drop the callback last: the other order would race an
  // event delivered on the audio thread.
  {
    const std::lock_guard<std::recursive_mutex> serialised(commandMutex());
    impl->removeSubscriptions();
  }
  impl->closeChannel();
}

std::string OrvaneJSONRPC::processCommand(const std::string& command) {
  Logger::LogStream(Logger::debugStream) << "[OrvaneJSONRPC] Processing command: " << command;
  std::string response = impl->process(command);
  Logger::LogStream(Logger::debugStream) << "[OrvaneJSONRPC] Response: " << response;
  return response;
}

void OrvaneJSONRPC::setEventCallback(const EventCallback& callback) { impl->channel->callback = callback; }

void OrvaneJSONRPC::clearEventCallback() { impl->channel->callback.reset(); }

}  // namespace orvane

#include "Object/EventEmitter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Object/Counter.h"

namespace orvane {

namespace {

constexpr std::string_view kWildcardEvent = "*";

// One subscription. Everything but the count of running calls is fixed at
// construction, so a delivering thread reads it without synchronisation.
struct ListenerRecord {
  ListenerRecord(uint32_t recordID, EventListener recordListener) : id(recordID), listener(std::move(recordListener)) {}

  const uint32_t id;
  const EventListener listener;
  // Calls of this listener in progress, on all threads. Raised while the
  // delivering thread holds its table pin, so a remover that has drained the
  // pins sees every call that can still happen.
  std::atomic<uint32_t> runningCalls{0};
};

// An immutable snapshot: event name -> its listeners in ascending identifier
// order. Records are not owned by a snapshot; they live until removed.
struct ListenerTable {
  std::map<std::string, std::vector<ListenerRecord*>, std::less<>> byName;
};

// The listener calls in progress on this thread, innermost first, so that a
// removal made from inside a listener does not wait for calls further up its
// own stack (which could never finish while it waits).
struct RunningCall {
  const ListenerRecord* record;
  RunningCall* outer;
};
thread_local RunningCall* innermostRunningCall = nullptr;

uint32_t runningCallsOnThisThread(const ListenerRecord* record) {
  uint32_t count = 0;
  for (const RunningCall* call = innermostRunningCall; call != nullptr; call = call->outer) {
    if (call->record == record) ++count;
  }
  return count;
}

// Waiting is rare and short (a table lookup, or one listener call), so the
// waiter polls: the delivering thread never has to wake anybody.
template <typename Predicate>
void waitUntil(Predicate done) {
  for (unsigned rounds = 0; !done(); ++rounds) {
    if (rounds < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

}  // namespace

struct EventEmitter::Impl {
  Impl() : table(new ListenerTable()) {}

  ~Impl() {
    const ListenerTable* current = table.load();
    for (const auto& [name, list] : current->byName) {
      for (ListenerRecord* record : list) delete record;
    }
    delete current;
  }

  // Marks the first listener of `eventName` whose identifier is above
  // `afterID` as running and returns it; null when there is none. The only
  // place that reads the table; holds the pin for the lookup alone.
  ListenerRecord* startNextCall(std::string_view eventName, int64_t afterID) {
    readers.fetch_add(1);
    ListenerRecord* found = nullptr;
    const ListenerTable* current = table.load();
    const auto entry = current->byName.find(eventName);
    if (entry != current->byName.end()) {
      const auto& list = entry->second;
      const auto next = std::upper_bound(list.begin(), list.end(), afterID,
                                         [](int64_t id, const ListenerRecord* r) { return id < int64_t{r->id}; });
      if (next != list.end()) {
        found = *next;
        found->runningCalls.fetch_add(1);
      }
    }
    readers.fetch_sub(1);
    return found;
  }

  // Calls the listeners of `tableKey` one by one, each time taking the next
  // identifier from the table as it is now, so that removals and additions made
  // by the listeners are honoured.
  void deliver(std::string_view tableKey, const std::string& eventName, const OZAny& data) {
    int64_t lastID = -1;
    while (ListenerRecord* record = startNextCall(tableKey, lastID)) {
      RunningCallMarker marker(record);
      lastID = record->id;
      record->listener(eventName, data);
    }
  }

  // Publishes `next` and frees the previous snapshot once no delivery still
  // reads it. Caller holds writerMutex.
  void publish(std::unique_ptr<ListenerTable> next) {
    const ListenerTable* previous = table.exchange(next.release());
    waitUntil([this] { return readers.load() == 0; });
    delete previous;
  }

  // Takes the records removed while they ran on their remover's own thread
  // and no longer run anywhere. Caller holds writerMutex; the caller destroys
  // them after releasing it.
  std::vector<std::unique_ptr<ListenerRecord>> takeFinishedRecords() {
    std::vector<std::unique_ptr<ListenerRecord>> finished;
    auto stillRunning = [](const std::unique_ptr<ListenerRecord>& r) { return r->runningCalls.load() != 0; };
    const auto split = std::stable_partition(removedWhileRunning.begin(), removedWhileRunning.end(), stillRunning);
    std::move(split, removedWhileRunning.end(), std::back_inserter(finished));
    removedWhileRunning.erase(split, removedWhileRunning.end());
    return finished;
  }

  // Marks one call as running on this thread for as long as it lasts, also
  // when the listener throws.
  class RunningCallMarker {
   public:
    explicit RunningCallMarker(ListenerRecord* running) : record(running), call{running, innermostRunningCall} {
      innermostRunningCall = &call;
    }
    ~RunningCallMarker() {
      innermostRunningCall = call.outer;
      // Last touch of the record: a remover may free it as soon as it sees this.
      record->runningCalls.fetch_sub(1);
    }
    RunningCallMarker(const RunningCallMarker&) = delete;
    RunningCallMarker& operator=(const RunningCallMarker&) = delete;

   private:
    ListenerRecord* record;
    RunningCall call;
  };

  std::mutex writerMutex;  // serialises add and remove; never taken by a delivery
  std::atomic<const ListenerTable*> table;
  // Deliveries inside startNextCall.
  std::atomic<uint32_t> readers{0};
  // Guarded by writerMutex.
  std::vector<std::unique_ptr<ListenerRecord>> removedWhileRunning;
  Counter listenerIDs;
};

EventEmitter::EventEmitter() : impl(std::make_unique<Impl>()) {}

EventEmitter::~EventEmitter() = default;

uint32_t EventEmitter::addEventListener(const std::string& eventName, EventListener listener) {
  std::vector<std::unique_ptr<ListenerRecord>> finished;
  std::lock_guard<std::mutex> lock(impl->writerMutex);
  finished = impl->takeFinishedRecords();
  // Drawn under the lock, so identifiers rise in the order they are published.
  auto record = std::make_unique<ListenerRecord>(impl->listenerIDs.getNext(), std::move(listener));
  auto next = std::make_unique<ListenerTable>(*impl->table.load());
  auto& list = next->byName[eventName];
  const auto position = std::upper_bound(list.begin(), list.end(), record->id,
                                         [](uint32_t id, const ListenerRecord* r) { return id < r->id; });
  list.insert(position, record.get());
  impl->publish(std::move(next));
  return record.release()->id;
}

bool EventEmitter::removeEventListener(uint32_t listenerID) {
  std::vector<std::unique_ptr<ListenerRecord>> finished;
  std::unique_ptr<ListenerRecord> removed;
  uint32_t callsOnThisThread = 0;
  const auto hasID = [listenerID](const ListenerRecord* r) { return r->id == listenerID; };
  {
    std::lock_guard<std::mutex> lock(impl->writerMutex);
    finished = impl->takeFinishedRecords();
    // The first event name, in ascending order, that has this identifier.
    const ListenerTable* current = impl->table.load();
    const std::string* eventName = nullptr;
    for (const auto& [name, list] : current->byName) {
      if (std::any_of(list.begin(), list.end(), hasID)) {
        eventName = &name;
        break;
      }
    }
    if (eventName == nullptr) return false;
    auto next = std::make_unique<ListenerTable>(*current);
    const auto entry = next->byName.find(*eventName);
    auto& list = entry->second;
    const auto found = std::find_if(list.begin(), list.end(), hasID);
    removed.reset(*found);
    list.erase(found);
    if (list.empty()) next->byName.erase(entry);
    impl->publish(std::move(next));
    callsOnThisThread = runningCallsOnThisThread(removed.get());
  }
  // No delivery can start a call of `removed` any more; wait for the calls
  // other threads are still making. The writer mutex is released, so those
  // listeners may add or remove listeners meanwhile.
  waitUntil([&] { return removed->runningCalls.load() <= callsOnThisThread; });
  if (callsOnThisThread != 0) {
    // Still running further up this thread's stack: destroyed by a later
    // add or remove once that call has returned.
    std::lock_guard<std::mutex> lock(impl->writerMutex);
    impl->removedWhileRunning.push_back(std::move(removed));
  }
  return true;
}

void EventEmitter::emitEvent(const std::string& eventName, const OZAny& data) {
  impl->deliver(eventName, eventName, data);
  if (eventName != kWildcardEvent) impl->deliver(kWildcardEvent, eventName, data);
}

}  // namespace orvane

#include "Object/EventEmitter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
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

// The listeners of one event name: slots in ascending identifier order,
// appended in place. A slot's identifier is written before the count that
// publishes it and never changes; its record pointer is cleared (a
// tombstone) when the listener is removed. When the array is full, or holds
// more tombstones than listeners, the writer publishes a compacted copy and
// frees the old one once no delivery reads it. So adding and removing cost
// no copy of the whole list (which made many subscriptions quadratic).
struct Slot {
  uint32_t id = 0;
  std::atomic<ListenerRecord*> record{nullptr};
};

struct SlotArray {
  explicit SlotArray(std::size_t slotCapacity) : capacity(slotCapacity), slots(new Slot[slotCapacity]) {}
  const std::size_t capacity;
  std::unique_ptr<Slot[]> slots;
  std::atomic<std::size_t> count{0};
};

struct ListenerList {
  std::atomic<SlotArray*> array{new SlotArray(4)};
  // Writer side only (under writerMutex).
  std::size_t listening = 0;
  std::size_t tombstones = 0;
  ~ListenerList() { delete array.load(); }
};

// An immutable snapshot: event name -> its list. Lists are not owned by a
// snapshot; a new snapshot is published only when a name comes or goes.
struct ListenerTable {
  std::map<std::string, ListenerList*, std::less<>> byName;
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
    for (auto& [name, list] : lists) {
      const SlotArray* array = list->array.load();
      const std::size_t count = array->count.load();
      for (std::size_t i = 0; i < count; ++i) delete array->slots[i].record.load();
    }
    delete table.load();
  }

  // Marks the first listener of `eventName` whose identifier is above
  // `afterID` as running and returns it; null when there is none. The only
  // place that reads the table and the lists; holds the pin for the lookup
  // alone.
  ListenerRecord* startNextCall(std::string_view eventName, int64_t afterID) {
    readers.fetch_add(1);
    ListenerRecord* found = nullptr;
    const ListenerTable* current = table.load();
    const auto entry = current->byName.find(eventName);
    if (entry != current->byName.end()) {
      const SlotArray* array = entry->second->array.load();
      const std::size_t count = array->count.load();
      const Slot* begin = array->slots.get();
      const Slot* end = begin + count;
      for (const Slot* slot = std::upper_bound(begin, end, afterID,
                                               [](int64_t id, const Slot& s) { return id < int64_t{s.id}; });
           slot != end; ++slot) {
        ListenerRecord* record = slot->record.load();
        if (record == nullptr) continue;  // removed
        found = record;
        found->runningCalls.fetch_add(1);
        break;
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

  // Waits until no delivery is inside startNextCall: one that was has either
  // marked its record running or will not see what was changed before.
  void waitForReaders() {
    waitUntil([this] { return readers.load() == 0; });
  }

  // Publishes `next` and frees the previous snapshot once no delivery still
  // reads it. Caller holds writerMutex.
  void publish(std::unique_ptr<ListenerTable> next) {
    const ListenerTable* previous = table.exchange(next.release());
    waitForReaders();
    delete previous;
  }

  // Replaces the list's array by one holding its listeners only, with room
  // for as many again. Caller holds writerMutex.
  void compact(ListenerList& list) {
    SlotArray* old = list.array.load();
    auto fresh = std::make_unique<SlotArray>(std::max<std::size_t>(4, 2 * list.listening + 2));
    std::size_t kept = 0;
    const std::size_t count = old->count.load();
    for (std::size_t i = 0; i < count; ++i) {
      ListenerRecord* record = old->slots[i].record.load();
      if (record == nullptr) continue;
      fresh->slots[kept].id = old->slots[i].id;
      fresh->slots[kept].record.store(record);
      ++kept;
    }
    fresh->count.store(kept);
    list.tombstones = 0;
    list.array.store(fresh.release());
    waitForReaders();
    delete old;
  }

  // Adds the record at the end of its name's list. Caller holds writerMutex.
  void append(const std::string& eventName, ListenerRecord* record) {
    auto owned = lists.find(eventName);
    if (owned == lists.end()) {
      owned = lists.emplace(eventName, std::make_unique<ListenerList>()).first;
      auto next = std::make_unique<ListenerTable>(*table.load());
      next->byName.emplace(eventName, owned->second.get());
      publish(std::move(next));
    }
    ListenerList& list = *owned->second;
    if (list.array.load()->count.load() == list.array.load()->capacity) compact(list);
    SlotArray* array = list.array.load();
    const std::size_t at = array->count.load();
    array->slots[at].id = record->id;
    array->slots[at].record.store(record);
    array->count.store(at + 1);  // publishes the slot
    ++list.listening;
    nameOfListener.emplace(record->id, owned->first);
  }

  // Takes the record with this identifier out of its list; null when there
  // is none. Once it returns, no delivery can start a call of the record.
  // Caller holds writerMutex.
  ListenerRecord* take(uint32_t listenerID) {
    const auto named = nameOfListener.find(listenerID);
    if (named == nameOfListener.end()) return nullptr;
    const auto owned = lists.find(named->second);
    nameOfListener.erase(named);
    ListenerList& list = *owned->second;
    SlotArray* array = list.array.load();
    Slot* begin = array->slots.get();
    Slot* end = begin + array->count.load();
    Slot* slot = std::lower_bound(begin, end, listenerID, [](const Slot& s, uint32_t id) { return s.id < id; });
    ListenerRecord* record = slot->record.exchange(nullptr);
    --list.listening;
    ++list.tombstones;
    waitForReaders();
    if (list.listening == 0) {
      // The name goes: a new snapshot without it, then the list.
      auto next = std::make_unique<ListenerTable>(*table.load());
      next->byName.erase(owned->first);
      publish(std::move(next));
      lists.erase(owned);
    } else if (list.tombstones > list.listening && list.tombstones > 8) {
      compact(list);
    }
    return record;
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
  // Guarded by writerMutex: the lists by name (owned), and the name of each
  // listener's list.
  std::map<std::string, std::unique_ptr<ListenerList>, std::less<>> lists;
  std::unordered_map<uint32_t, std::string> nameOfListener;
  std::vector<std::unique_ptr<ListenerRecord>> removedWhileRunning;
  Counter listenerIDs;
};

EventEmitter::EventEmitter() : impl(std::make_unique<Impl>()) {}

EventEmitter::~EventEmitter() = default;

uint32_t EventEmitter::addEventListener(const std::string& eventName, EventListener listener) {
  std::vector<std::unique_ptr<ListenerRecord>> finished;
  std::lock_guard<std::mutex> lock(impl->writerMutex);
  finished = impl->takeFinishedRecords();
  // Drawn under the lock, so identifiers rise in the order they are published
  // and every list stays in ascending identifier order.
  auto record = std::make_unique<ListenerRecord>(impl->listenerIDs.getNext(), std::move(listener));
  impl->append(eventName, record.get());
  return record.release()->id;
}

bool EventEmitter::removeEventListener(uint32_t listenerID) {
  std::vector<std::unique_ptr<ListenerRecord>> finished;
  std::unique_ptr<ListenerRecord> removed;
  uint32_t callsOnThisThread = 0;
  {
    std::lock_guard<std::mutex> lock(impl->writerMutex);
    finished = impl->takeFinishedRecords();
    removed.reset(impl->take(listenerID));
    if (!removed) return false;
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

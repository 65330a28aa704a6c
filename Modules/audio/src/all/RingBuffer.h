#pragma once
// Lock-free single-producer, single-consumer ring of items.
//
// Audio crosses threads only through rings like this one: the engine feeds
// secondary outputs, recorders drain the audio thread, file sources fill from a
// reader thread. The ring has capacity + 1 slots; one always stays empty so a
// full ring and an empty ring differ.
//
// Threads: one producer thread (produce, getWritePointer,
// getAvailableItemsToProduce) and one consumer thread (read, consume, discard,
// getReadPointer, getAvailableItemsToConsume) may work at the same time. Each
// side stores only its own index; every index access is sequentially
// consistent, and items are copied before the index that publishes them is
// stored. A count read by one side is a lower bound for that side. clear(),
// construction and destruction need both sides idle. The two indices sit on
// separate cache lines so the sides do not contend.
//
// Nothing after construction allocates or locks. A refused call throws before
// anything moves: std::runtime_error "getAvailableItemsToProduce() >= numberOfItems"
// or "getAvailableItemsToConsume() >= numberOfItems".

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace orvane::audio {

template <typename T>
class RingBuffer {
 public:
  /// T = char, float or short. Owns capacity + 1 zeroed items. A capacity
  /// whose slot count does not fit 32 bits is refused with std::invalid_argument.
  explicit RingBuffer(std::uint32_t capacity)
      : capacity(capacity), slotCount(checkedSlotCount(capacity)), storage(new T[slotCount]()), ownsStorage(true) {}

  /// Runs over caller storage of at least capacity + 1 items, which must
  /// outlive the ring; the ring does not free it.
  RingBuffer(std::uint32_t capacity, T* storage)
      : capacity(capacity), slotCount(checkedSlotCount(capacity)), storage(storage), ownsStorage(false) {}

  ~RingBuffer() {
    if (ownsStorage) delete[] storage;
  }

  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  std::uint32_t getCapacity() const { return capacity; }

  /// Free items (producer side).
  std::uint32_t getAvailableItemsToProduce() const { return capacity - readable(writeIndex.load(), readIndex.load()); }
  /// Readable items (consumer side).
  std::uint32_t getAvailableItemsToConsume() const { return readable(writeIndex.load(), readIndex.load()); }

  /// Copies the items in at the write index, then publishes them. 0 items do nothing.
  void produce(const T* items, std::uint32_t numberOfItems) {
    if (numberOfItems == 0) return;
    const std::uint32_t write = writeIndex.load();
    if (capacity - readable(write, readIndex.load()) < numberOfItems)
      throw std::runtime_error("getAvailableItemsToProduce() >= numberOfItems");
    const std::uint32_t untilWrap = slotCount - write;
    if (untilWrap < numberOfItems) {
      std::memcpy(storage + write, items, untilWrap * sizeof(T));
      std::memcpy(storage, items + untilWrap, (numberOfItems - untilWrap) * sizeof(T));
    } else {
      std::memcpy(storage + write, items, numberOfItems * sizeof(T));
    }
    writeIndex.store(advance(write, numberOfItems));
  }

  /// Copies items from the read index on without removing them.
  void read(T* out, std::uint32_t numberOfItems) const {
    if (numberOfItems == 0) return;
    const std::uint32_t readAt = readIndex.load();
    if (readable(writeIndex.load(), readAt) < numberOfItems)
      throw std::runtime_error("getAvailableItemsToConsume() >= numberOfItems");
    const std::uint32_t untilWrap = slotCount - readAt;
    if (untilWrap < numberOfItems) {
      std::memcpy(out, storage + readAt, untilWrap * sizeof(T));
      std::memcpy(out + untilWrap, storage, (numberOfItems - untilWrap) * sizeof(T));
    } else {
      std::memcpy(out, storage + readAt, numberOfItems * sizeof(T));
    }
  }

  /// Removes min(numberOfItems, readable items). Never fails.
  void discard(std::uint32_t numberOfItems) {
    const std::uint32_t readAt = readIndex.load();
    const std::uint32_t available = readable(writeIndex.load(), readAt);
    readIndex.store(advance(readAt, numberOfItems < available ? numberOfItems : available));
  }

  /// read, then discard of the same count.
  void consume(T* out, std::uint32_t numberOfItems) {
    read(out, numberOfItems);
    discard(numberOfItems);
  }

  /// storage + write index / read index, for callers that fill or drain in
  /// place up to the wrap point.
  T* getWritePointer() { return storage + writeIndex.load(); }
  const T* getReadPointer() const { return storage + readIndex.load(); }

  /// Both indices to 0 (empty). Not safe while either side is active.
  void clear() {
    readIndex.store(0);
    writeIndex.store(0);
  }

 private:
  static std::uint32_t checkedSlotCount(std::uint32_t capacity) {
    if (capacity == std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("capacity < 4294967295");
    return capacity + 1;
  }

  std::uint32_t readable(std::uint32_t write, std::uint32_t readAt) const {
    return write >= readAt ? write - readAt : write + slotCount - readAt;
  }

  std::uint32_t advance(std::uint32_t index, std::uint32_t count) const {
    // index < slotCount and count <= capacity, so one subtraction wraps it.
    const std::uint32_t untilWrap = slotCount - index;
    return count >= untilWrap ? count - untilWrap : index + count;
  }

  const std::uint32_t capacity;
  const std::uint32_t slotCount;
  T* const storage;
  const bool ownsStorage;
  alignas(64) std::atomic<std::uint32_t> readIndex{0};
  // The alignment also pads the object, so whatever follows the ring stays off
  // this cache line.
  alignas(64) std::atomic<std::uint32_t> writeIndex{0};
};

}  // namespace orvane::audio

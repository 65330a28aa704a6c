// Emission runs on the audio thread for some nodes: once the listener table
// has not changed since the previous emission, emitting must not allocate.
// This executable replaces the global allocation functions to count calls.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "Object/EventEmitter.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load()) allocations.fetch_add(1);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

using namespace orvane;

TEST(EventEmitterAllocation, EmissionWithAnUnchangedTableDoesNotAllocate) {
  EventEmitter emitter;
  int heard = 0;
  emitter.addEventListener("tick", [&heard](const std::string&, const OZAny&) { ++heard; });
  emitter.addEventListener("tick", [&heard](const std::string&, const OZAny&) { ++heard; });
  emitter.addEventListener("*", [&heard](const std::string&, const OZAny&) { ++heard; });
  const std::string tick = "tick";
  const std::string other = "other";
  const OZAny data(1.5f);
  emitter.emitEvent(tick, data);  // first use of this thread's bookkeeping

  counting.store(true);
  for (int i = 0; i < 100; ++i) {
    emitter.emitEvent(tick, data);
    emitter.emitEvent(other, data);
  }
  counting.store(false);
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_EQ(heard, 3 + 100 * 4);
}

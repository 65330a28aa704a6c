#pragma once
// Counting replacements of the global allocation functions, for tests that
// prove a path allocates nothing:
//
//   orvane::test::AllocationCount::start();
//   ...code under test...
//   EXPECT_EQ(orvane::test::AllocationCount::stop(), 0);
//
// or, to count only what one thread allocates (an audio callback among a
// sound library's own threads), call countOnThisThread() on that thread and
// read `allocations` afterwards. A claim about the calling thread (blocks run
// here while a source's reader thread or a recorder's writer thread goes on
// allocating as it may) counts that thread only:
//
//   orvane::test::AllocationCount::startOnThisThread();
//   ...blocks...
//   EXPECT_EQ(orvane::test::AllocationCount::stopOnThisThread(), 0);
//
// Every route to the heap counts, once per call:
// - every replaceable operator new and new[]: plain, nothrow, aligned
//   (std::align_val_t, which `new` picks for alignas(64) types) and aligned
//   nothrow;
// - the C functions: malloc, calloc, realloc, reallocarray, aligned_alloc,
//   posix_memalign, memalign, valloc and pvalloc (the buffer allocator uses
//   calloc and aligned_alloc, the file reader malloc; C libraries such as the
//   codecs' use them all).
// The C functions are replaced by definitions in the test executable, which
// the dynamic linker prefers over the C library's for every caller (the
// library under test and the C library itself included); each forwards to the
// next definition in lookup order: the C library's, or AddressSanitizer's
// in that build. The operator new replacements take their memory from those
// same next definitions, so a `new` counts once, not twice.
//
// While counting, `largestRequest` keeps the largest size asked for, for
// tests that bound what a decoder may allocate from what a file claims; and
// setAsideCallersIn() keeps a named third-party library's own allocations
// apart (a sound server's client library allocating in its writes on the
// stream thread).
//
// The bytes held are followed too, through every route alike (always, from
// the start of the process), for tests that bound how much memory a path
// holds at its peak:
//
//   orvane::test::AllocationCount::resetPeak();
//   const long long before = orvane::test::AllocationCount::liveBytes.load();
//   ...code under test...
//   EXPECT_LE(orvane::test::AllocationCount::peakBytes.load() - before, bound);
//
// The replacements are defined here, not declared: include this header in
// exactly one file of a *StandaloneTest executable, never from tests/support
// sources (every test executable links those).

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's allocator queries (its interface header is not
// installed with every compiler).
extern "C" int __sanitizer_get_ownership(const volatile void* pointer);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

// The replacements run before AddressSanitizer has set up its shadow memory
// (its own start-up allocates through them), so nothing they call may be
// instrumented: not even std::atomic's members, which the sanitizer builds
// compile out of line. They read and change the counters through the
// compiler's atomic builtins, on the value each std::atomic holds (a
// lock-free std::atomic<T> is laid out as its T).
#define ORVANE_NOT_INSTRUMENTED __attribute__((no_sanitize_address))

namespace orvane::test {

/// The value inside a lock-free std::atomic, for the builtins.
template <typename T>
ORVANE_NOT_INSTRUMENTED inline T* valueOf(std::atomic<T>& atomic) {
  static_assert(std::atomic<T>::is_always_lock_free && sizeof(std::atomic<T>) == sizeof(T));
  return reinterpret_cast<T*>(&atomic);
}

struct AllocationCount {
  static inline std::atomic<bool> counting{false};
  static inline std::atomic<long> allocations{0};
  static inline std::atomic<std::size_t> largestRequest{0};
  static inline thread_local bool threadCounting = false;
  /// Bytes allocated and not yet freed (usable sizes), every route.
  static inline std::atomic<long long> liveBytes{0};
  /// The highest liveBytes since the last resetPeak().
  static inline std::atomic<long long> peakBytes{0};

  static void start() {
    allocations.store(0);
    largestRequest.store(0);
    counting.store(true);
  }
  /// Stops counting and returns the allocations seen since start().
  static long stop() {
    counting.store(false);
    return allocations.load();
  }
  /// From now on, allocations made by the calling thread count.
  static void countOnThisThread() { threadCounting = true; }
  /// Ends countOnThisThread() for the calling thread.
  static void stopCountingOnThisThread() { threadCounting = false; }
  /// start() for the calling thread alone: what other threads allocate
  /// meanwhile is not counted.
  static void startOnThisThread() {
    allocations.store(0);
    largestRequest.store(0);
    countOnThisThread();
  }
  /// Ends startOnThisThread() and returns what the calling thread allocated.
  static long stopOnThisThread() {
    stopCountingOnThisThread();
    return allocations.load();
  }
  /// The peak restarts from the bytes live now.
  static void resetPeak() { peakBytes.store(liveBytes.load()); }

  /// Called by every replacement with the usable size of a block it handed
  /// out (positive) or is about to give back (negative).
  ORVANE_NOT_INSTRUMENTED static void held(long long bytes) {
    long long* live = valueOf(liveBytes);
    const long long now = __atomic_add_fetch(live, bytes, __ATOMIC_SEQ_CST);
    long long* peak = valueOf(peakBytes);
    long long seen = __atomic_load_n(peak, __ATOMIC_RELAXED);
    while (now > seen && !__atomic_compare_exchange_n(peak, &seen, now, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
  }

  /// From now on, allocations whose immediate caller lies in a shared
  /// library whose path holds `libraryName` are counted in `setAside`
  /// instead of `allocations`. For a sound server's client library that
  /// allocates inside the writes it makes on the stream thread after our
  /// callback has returned: not ours to avoid, and not a fault of the code
  /// under test. At most four names; `libraryName` must outlive the test.
  static void setAsideCallersIn(const char* libraryName) {
    for (auto& slot : setAsideNames) {
      const char* empty = nullptr;
      if (slot.compare_exchange_strong(empty, libraryName)) return;
    }
    std::abort();
  }
  static inline std::atomic<long> setAside{0};
  /// Sets nothing aside any more.
  static void clearSetAside() {
    for (auto& slot : setAsideNames) slot.store(nullptr);
  }

  /// Called by every replacement with the size it was asked for and the
  /// address it was called from.
  ORVANE_NOT_INSTRUMENTED static void note(std::size_t size, const void* caller) {
    if (!__atomic_load_n(valueOf(counting), __ATOMIC_RELAXED) && !threadCounting) return;
    if (isSetAside(caller)) {
      __atomic_fetch_add(valueOf(setAside), 1, __ATOMIC_SEQ_CST);
      return;
    }
    __atomic_fetch_add(valueOf(allocations), 1, __ATOMIC_SEQ_CST);
    std::size_t* largest = valueOf(largestRequest);
    std::size_t seen = __atomic_load_n(largest, __ATOMIC_RELAXED);
    while (size > seen &&
           !__atomic_compare_exchange_n(largest, &seen, size, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
  }

 private:
  static inline std::atomic<const char*> setAsideNames[4] = {};

  ORVANE_NOT_INSTRUMENTED static bool isSetAside(const void* caller) {
    if (__atomic_load_n(valueOf(setAsideNames[0]), __ATOMIC_SEQ_CST) == nullptr) return false;
    Dl_info info{};
    if (::dladdr(caller, &info) == 0 || info.dli_fname == nullptr) return false;
    for (auto& slot : setAsideNames) {
      const char* name = __atomic_load_n(valueOf(slot), __ATOMIC_SEQ_CST);
      if (name != nullptr && std::strstr(info.dli_fname, name) != nullptr) return true;
    }
    return false;
  }
};

/// The next definitions of the C allocation functions, looked up once.
struct NextAllocator {
  using Malloc = void* (*)(std::size_t);
  using Calloc = void* (*)(std::size_t, std::size_t);
  using Realloc = void* (*)(void*, std::size_t);
  using Reallocarray = void* (*)(void*, std::size_t, std::size_t);
  using Free = void (*)(void*);
  using AlignedAlloc = void* (*)(std::size_t, std::size_t);
  using PosixMemalign = int (*)(void**, std::size_t, std::size_t);
  using Valloc = void* (*)(std::size_t);

  Malloc malloc = nullptr;
  Calloc calloc = nullptr;
  Realloc realloc = nullptr;
  Reallocarray reallocarray = nullptr;
  Free free = nullptr;
  AlignedAlloc alignedAlloc = nullptr;
  PosixMemalign posixMemalign = nullptr;
  AlignedAlloc memalign = nullptr;
  Valloc valloc = nullptr;
  Valloc pvalloc = nullptr;

  /// The lookup itself may allocate (the dynamic linker's own bookkeeping);
  /// those few requests are served from this block, never freed.
  alignas(64) static inline unsigned char bootstrap[64 * 1024];
  static inline std::size_t bootstrapUsed = 0;  // through the builtins only
  static inline bool resolving = false;
  static inline bool ready = false;

  ORVANE_NOT_INSTRUMENTED static bool isBootstrap(const void* pointer) {
    const auto* p = static_cast<const unsigned char*>(pointer);
    return p >= bootstrap && p < bootstrap + sizeof bootstrap;
  }
  ORVANE_NOT_INSTRUMENTED static void* fromBootstrap(std::size_t size, std::size_t alignment = 16) {
    std::size_t at = __atomic_load_n(&bootstrapUsed, __ATOMIC_SEQ_CST);
    for (;;) {
      const std::size_t begin = (at + alignment - 1) / alignment * alignment;
      if (begin + size > sizeof bootstrap) return nullptr;
      if (__atomic_compare_exchange_n(&bootstrapUsed, &at, begin + size, true, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return bootstrap + begin;
    }
  }

  /// Null while the lookup runs (the caller then serves from `bootstrap`).
  ORVANE_NOT_INSTRUMENTED static const NextAllocator* get() {
    static NextAllocator next;
    if (__atomic_load_n(&ready, __ATOMIC_ACQUIRE)) return &next;
    if (__atomic_exchange_n(&resolving, true, __ATOMIC_SEQ_CST)) return nullptr;
    next.malloc = reinterpret_cast<Malloc>(::dlsym(RTLD_NEXT, "malloc"));
    next.calloc = reinterpret_cast<Calloc>(::dlsym(RTLD_NEXT, "calloc"));
    next.realloc = reinterpret_cast<Realloc>(::dlsym(RTLD_NEXT, "realloc"));
    next.reallocarray = reinterpret_cast<Reallocarray>(::dlsym(RTLD_NEXT, "reallocarray"));
    next.free = reinterpret_cast<Free>(::dlsym(RTLD_NEXT, "free"));
    next.alignedAlloc = reinterpret_cast<AlignedAlloc>(::dlsym(RTLD_NEXT, "aligned_alloc"));
    next.posixMemalign = reinterpret_cast<PosixMemalign>(::dlsym(RTLD_NEXT, "posix_memalign"));
    next.memalign = reinterpret_cast<AlignedAlloc>(::dlsym(RTLD_NEXT, "memalign"));
    next.valloc = reinterpret_cast<Valloc>(::dlsym(RTLD_NEXT, "valloc"));
    next.pvalloc = reinterpret_cast<Valloc>(::dlsym(RTLD_NEXT, "pvalloc"));
    if (next.malloc == nullptr || next.free == nullptr || next.calloc == nullptr || next.realloc == nullptr ||
        next.posixMemalign == nullptr) {
      std::abort();
    }
    __atomic_store_n(&ready, true, __ATOMIC_RELEASE);
    __atomic_store_n(&resolving, false, __ATOMIC_SEQ_CST);
    return &next;
  }
};

/// The usable size of a block the next allocator handed out. A sanitizer's
/// malloc_usable_size takes a stack trace, which its start-up (when these
/// replacements already run) cannot yet give, so its allocator is asked
/// directly.
ORVANE_NOT_INSTRUMENTED inline long long usableSize(void* memory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_ownership(memory) ? static_cast<long long>(__sanitizer_get_allocated_size(memory)) : 0;
#else
  return static_cast<long long>(::malloc_usable_size(memory));
#endif
}

/// Adds a block the next allocator handed out to the bytes held.
ORVANE_NOT_INSTRUMENTED inline void* tracked(void* memory) {
  if (memory != nullptr) AllocationCount::held(usableSize(memory));
  return memory;
}

/// Memory for the operator new replacements, uncounted (they count
/// themselves): `alignment` 0 for the default alignment. Null when the
/// allocation failed.
ORVANE_NOT_INSTRUMENTED inline void* allocateUncounted(std::size_t size, std::size_t alignment) {
  const NextAllocator* next = NextAllocator::get();
  if (size == 0) size = 1;
  if (next == nullptr) return NextAllocator::fromBootstrap(size, alignment < 16 ? 16 : alignment);
  if (alignment == 0) return tracked(next->malloc(size));
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* memory = nullptr;
  return next->posixMemalign(&memory, alignment, size) == 0 ? tracked(memory) : nullptr;
}

/// operator new: retries through the new-handler, then throws.
ORVANE_NOT_INSTRUMENTED inline void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* memory = allocateUncounted(size, alignment)) return memory;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

/// aligned_alloc and memalign: the next allocator's own function, or its
/// posix_memalign where it has none.
ORVANE_NOT_INSTRUMENTED inline void* alignedThroughNext(NextAllocator::AlignedAlloc NextAllocator::*own,
                                                        std::size_t alignment, std::size_t size, const void* caller) {
  const NextAllocator* next = NextAllocator::get();
  if (next == nullptr) return NextAllocator::fromBootstrap(size, alignment);
  AllocationCount::note(size, caller);
  if (next->*own != nullptr) return tracked((next->*own)(alignment, size));
  void* memory = nullptr;
  return next->posixMemalign(&memory, alignment, size) == 0 ? tracked(memory) : nullptr;
}

ORVANE_NOT_INSTRUMENTED inline void release(void* memory) {
  if (memory == nullptr || NextAllocator::isBootstrap(memory)) return;
  if (const NextAllocator* next = NextAllocator::get()) {
    AllocationCount::held(-usableSize(memory));
    next->free(memory);
  }
}

}  // namespace orvane::test

// --- operator new and delete -------------------------------------------------

ORVANE_NOT_INSTRUMENTED void* operator new(std::size_t size) {
  orvane::test::AllocationCount::note(size, __builtin_return_address(0));
  return orvane::test::allocateOrThrow(size, 0);
}
ORVANE_NOT_INSTRUMENTED void* operator new[](std::size_t size) {
  orvane::test::AllocationCount::note(size, __builtin_return_address(0));
  return orvane::test::allocateOrThrow(size, 0);
}
ORVANE_NOT_INSTRUMENTED void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  orvane::test::AllocationCount::note(size, __builtin_return_address(0));
  try {
    return orvane::test::allocateOrThrow(size, 0);
  } catch (...) {
    return nullptr;
  }
}
ORVANE_NOT_INSTRUMENTED void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  orvane::test::AllocationCount::note(size, __builtin_return_address(0));
  try {
    return orvane::test::allocateOrThrow(size, 0);
  } catch (...) {
    return nullptr;
  }
}
ORVANE_NOT_INSTRUMENTED void* operator new(std::size_t size, std::align_val_t alignment) {
  orvane::test::AllocationCount::note(size, __builtin_return_address(0));
  return orvane::test::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
ORVANE_NOT_INSTRUMENTED void* operator new[](std::size_t size, std::align_val_t alignment) {
  orvane::test::AllocationCount::note(size, __builtin_return_address(0));
  return orvane::test::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
ORVANE_NOT_INSTRUMENTED void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  orvane::test::AllocationCount::note(size, __builtin_return_address(0));
  try {
    return orvane::test::allocateOrThrow(size, static_cast<std::size_t>(alignment));
  } catch (...) {
    return nullptr;
  }
}
ORVANE_NOT_INSTRUMENTED void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  orvane::test::AllocationCount::note(size, __builtin_return_address(0));
  try {
    return orvane::test::allocateOrThrow(size, static_cast<std::size_t>(alignment));
  } catch (...) {
    return nullptr;
  }
}

ORVANE_NOT_INSTRUMENTED void operator delete(void* memory) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete[](void* memory) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete(void* memory, std::size_t) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete[](void* memory, std::size_t) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete(void* memory, const std::nothrow_t&) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete[](void* memory, const std::nothrow_t&) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete(void* memory, std::align_val_t) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete[](void* memory, std::align_val_t) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { orvane::test::release(memory); }
ORVANE_NOT_INSTRUMENTED void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  orvane::test::release(memory);
}

// --- the C allocation functions ------------------------------------------------

extern "C" {

ORVANE_NOT_INSTRUMENTED void* malloc(std::size_t size) noexcept {
  using namespace orvane::test;
  const NextAllocator* next = NextAllocator::get();
  if (next == nullptr) return NextAllocator::fromBootstrap(size);
  AllocationCount::note(size, __builtin_return_address(0));
  return tracked(next->malloc(size));
}

ORVANE_NOT_INSTRUMENTED void* calloc(std::size_t count, std::size_t size) noexcept {
  using namespace orvane::test;
  const NextAllocator* next = NextAllocator::get();
  if (next == nullptr) {
    // The bootstrap block is static storage: already zero, never reused.
    std::size_t bytes = 0;
    return __builtin_mul_overflow(count, size, &bytes) ? nullptr : NextAllocator::fromBootstrap(bytes);
  }
  AllocationCount::note(count * size, __builtin_return_address(0));
  return tracked(next->calloc(count, size));
}

ORVANE_NOT_INSTRUMENTED void* realloc(void* memory, std::size_t size) noexcept {
  using namespace orvane::test;
  const NextAllocator* next = NextAllocator::get();
  if (next == nullptr || NextAllocator::isBootstrap(memory)) {
    // Bootstrap memory does not know its size: copy what may lie beyond it
    // within the block, which is all readable.
    void* moved = next == nullptr ? NextAllocator::fromBootstrap(size) : ::malloc(size);
    if (moved != nullptr && memory != nullptr) {
      const std::size_t available =
          static_cast<std::size_t>(NextAllocator::bootstrap + sizeof NextAllocator::bootstrap -
                                   static_cast<unsigned char*>(memory));
      std::memcpy(moved, memory, size < available ? size : available);
    }
    return moved;
  }
  if (size != 0) AllocationCount::note(size, __builtin_return_address(0));
  const long long before = memory != nullptr ? usableSize(memory) : 0;
  void* moved = next->realloc(memory, size);
  // A failed realloc keeps the block; one to size 0 gives it back.
  if (moved != nullptr || size == 0) {
    AllocationCount::held(-before);
    tracked(moved);
  }
  return moved;
}

ORVANE_NOT_INSTRUMENTED void* reallocarray(void* memory, std::size_t count, std::size_t size) noexcept {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return ::realloc(memory, bytes);
}

ORVANE_NOT_INSTRUMENTED void free(void* memory) noexcept { orvane::test::release(memory); }

ORVANE_NOT_INSTRUMENTED void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return orvane::test::alignedThroughNext(&orvane::test::NextAllocator::alignedAlloc, alignment, size,
                                          __builtin_return_address(0));
}

ORVANE_NOT_INSTRUMENTED int posix_memalign(void** memory, std::size_t alignment, std::size_t size) noexcept {
  using namespace orvane::test;
  const NextAllocator* next = NextAllocator::get();
  if (next == nullptr) {
    *memory = NextAllocator::fromBootstrap(size, alignment);
    return *memory != nullptr ? 0 : ENOMEM;
  }
  AllocationCount::note(size, __builtin_return_address(0));
  const int failure = next->posixMemalign(memory, alignment, size);
  if (failure == 0) tracked(*memory);
  return failure;
}

ORVANE_NOT_INSTRUMENTED void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return orvane::test::alignedThroughNext(&orvane::test::NextAllocator::memalign, alignment, size,
                                          __builtin_return_address(0));
}

ORVANE_NOT_INSTRUMENTED void* valloc(std::size_t size) noexcept {
  using namespace orvane::test;
  const NextAllocator* next = NextAllocator::get();
  if (next == nullptr) return NextAllocator::fromBootstrap(size, 4096);
  AllocationCount::note(size, __builtin_return_address(0));
  if (next->valloc != nullptr) return tracked(next->valloc(size));
  void* memory = nullptr;
  return next->posixMemalign(&memory, 4096, size) == 0 ? tracked(memory) : nullptr;
}

ORVANE_NOT_INSTRUMENTED void* pvalloc(std::size_t size) noexcept {
  using namespace orvane::test;
  const NextAllocator* next = NextAllocator::get();
  const std::size_t rounded = (size + 4095) / 4096 * 4096;
  if (next == nullptr) return NextAllocator::fromBootstrap(rounded, 4096);
  AllocationCount::note(rounded, __builtin_return_address(0));
  if (next->pvalloc != nullptr) return tracked(next->pvalloc(size));
  void* memory = nullptr;
  return next->posixMemalign(&memory, 4096, rounded == 0 ? 4096 : rounded) == 0 ? tracked(memory) : nullptr;
}

}  // extern "C"

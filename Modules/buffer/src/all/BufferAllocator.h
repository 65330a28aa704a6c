#pragma once
// Allocation of zeroed, 16-byte-aligned sample blocks.
//
// Every owning sample store in the library gets its block here so that vector
// conversions can run over it. Sizes are computed in 64 bits; a request whose
// byte count does not fit is refused with std::invalid_argument before anything
// is allocated, and memory exhaustion throws std::bad_alloc.
//
// Threads: allocates, so never call it on the audio thread.

#include <cstddef>
#include <cstdint>

namespace orvane::buffer {

/// numberOfItems * itemSize, or std::invalid_argument with `what` as the
/// message when the product does not fit in std::size_t.
std::size_t checkedByteCount(std::uint64_t numberOfItems, std::size_t itemSize, const char* what);

/// a * b, or std::invalid_argument with `what` when the product exceeds `maximum`.
std::uint64_t checkedProduct(std::uint64_t a, std::uint64_t b, std::uint64_t maximum, const char* what);

class BufferAllocator {
 public:
  static constexpr std::size_t alignment = 16;

  /// Allocates numberOfFrames * numberOfChannels zeroed items of T (float,
  /// short or int), 16-byte aligned, and stores the address in *out. Note the
  /// order: frames, then channels. Free the block with freeBuffer.
  template <typename T>
  static void allocateBuffer(T** out, std::uint32_t numberOfFrames, std::uint32_t numberOfChannels);

  /// Frees a block from allocateBuffer; null is ignored.
  static void freeBuffer(void* buffer);

 private:
  static void* allocateZeroedBytes(std::uint64_t numberOfItems, std::size_t itemSize);
};

template <typename T>
void BufferAllocator::allocateBuffer(T** out, std::uint32_t numberOfFrames, std::uint32_t numberOfChannels) {
  static_assert(alignof(T) <= alignment);
  const std::uint64_t items = static_cast<std::uint64_t>(numberOfFrames) * numberOfChannels;
  *out = static_cast<T*>(allocateZeroedBytes(items, sizeof(T)));
}

}  // namespace orvane::buffer

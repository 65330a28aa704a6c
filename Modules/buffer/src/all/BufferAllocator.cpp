#include "BufferAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace orvane::buffer {

std::size_t checkedByteCount(std::uint64_t numberOfItems, std::size_t itemSize, const char* what) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(numberOfItems, itemSize, &bytes)) throw std::invalid_argument(what);
  return bytes;
}

std::uint64_t checkedProduct(std::uint64_t a, std::uint64_t b, std::uint64_t maximum, const char* what) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product) || product > maximum) throw std::invalid_argument(what);
  return product;
}

void* BufferAllocator::allocateZeroedBytes(std::uint64_t numberOfItems, std::size_t itemSize) {
  std::size_t bytes = checkedByteCount(numberOfItems, itemSize, "buffer size does not fit in memory");
  // aligned_alloc wants a multiple of the alignment, and at least one block so
  // that an empty request still yields a pointer that can be freed.
  const std::size_t rounded = bytes == 0 ? alignment : (bytes + alignment - 1) / alignment * alignment;
  if (rounded < bytes) throw std::invalid_argument("buffer size does not fit in memory");
  // calloc hands out pages that are already zero without touching them; the C
  // library aligns to 16 bytes on the targets we build for, and the fallback
  // keeps the promise where it does not.
  void* block = std::calloc(1, rounded);
  if (block == nullptr) throw std::bad_alloc();
  if (reinterpret_cast<std::uintptr_t>(block) % alignment != 0) {
    std::free(block);
    block = std::aligned_alloc(alignment, rounded);
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 0, rounded);
  }
  return block;
}

void BufferAllocator::freeBuffer(void* buffer) { std::free(buffer); }

}  // namespace orvane::buffer

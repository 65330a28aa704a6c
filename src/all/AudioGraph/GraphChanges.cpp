#include "AudioGraph/GraphChanges.h"

#include <atomic>

namespace orvane {

namespace {

std::atomic<std::uint64_t> changes{0};

}  // namespace

void GraphChanges::note() noexcept { changes.fetch_add(1, std::memory_order_release); }

std::uint64_t GraphChanges::count() noexcept { return changes.load(std::memory_order_acquire); }

}  // namespace orvane

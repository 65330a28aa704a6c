#pragma once
// Where a streaming encoder hands the bytes of a file as it makes them: a
// file being written, or a vector for the whole-buffer forms. The sink
// answers false when it could not take them (a full disk, say); the encoder
// then stops and reports the failure.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvane {

using ByteSink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

}  // namespace orvane

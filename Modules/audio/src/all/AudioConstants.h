#pragma once
// Channel counts named where code picks a mono or a stereo path.

namespace orvane::constants {

inline constexpr unsigned MONO = 1;
inline constexpr unsigned STEREO = 2;

}  // namespace orvane::constants

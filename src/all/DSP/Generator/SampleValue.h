#pragma once
// A float level written into a block of either sample type the generators
// render: float as it is, 16-bit through conversion::floatToShortInt.

#include "Conversion/SampleConversion.h"

namespace orvane {

template <typename T>
T toSampleValue(float level);

template <>
inline float toSampleValue<float>(float level) {
  return level;
}

template <>
inline short toSampleValue<short>(float level) {
  return conversion::floatToShortInt(level);
}

}  // namespace orvane

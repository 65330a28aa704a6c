#pragma once
// The VU meter's scale: meter values between 0 and 1 for levels in dB, in
// steps of 0.2 dB. Entry k belongs to -k/5 dB: entry 0 (0 dB) is 1, and the
// values fall monotonically to 0 at entry 299. Near the top they follow the
// power ratio 10^(-k/50) (within 1 % down to -10 dB); further down they fall
// increasingly below it, so the meter reaches 0 at -60 dB. The meter reads
// only the whole-dB entries (k = 5 × d for d = 0 to 59).

namespace orvane {

inline constexpr unsigned meterLUTSize = 300;
extern const float meterLUT[meterLUTSize];

}  // namespace orvane

// Writes the library's own sample-conversion results to standard output, in
// host byte order, for the JVM conversion test to compare the natives with:
//   65536 floats   shortIntToFloat of every 16-bit value, -32768 first
//   int32 n, n floats, n shorts   floatToShortInt inputs and results
//   65536 bytes    linearToULaw of every 16-bit value, -32768 first
//   256 shorts     ulawToLinear of every byte, 0x00 first
//   256 floats     ulawToLinear to float of every byte
//   n bytes        linearToULaw of the n float inputs above
// The float inputs are every 16-bit value over 32767, then values beyond
// the range, NaN, infinities and values near the rounding edges.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "Conversion/SampleConversion.h"

namespace conversion = orvane::conversion;

template <typename T>
void put(const std::vector<T>& values) {
  std::fwrite(values.data(), sizeof(T), values.size(), stdout);
}

int main() {
  std::vector<short> shorts(65536);
  for (int i = 0; i < 65536; ++i) shorts[i] = static_cast<short>(i - 32768);

  std::vector<float> widened(65536);
  conversion::shortIntToFloat(shorts.data(), widened.data(), 65536);
  put(widened);

  std::vector<float> inputs;
  for (short s : shorts) inputs.push_back(static_cast<float>(s) / 32767.0f);
  for (float extra : {2.0f, -2.0f, 1.0000001f, -1.0000001f, 0.99999994f, -0.99999994f, 1e-30f, -1e-30f,
                      std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::max(), 0.5f / 32767.0f, -1.5f / 32767.0f})
    inputs.push_back(extra);
  const std::int32_t count = static_cast<std::int32_t>(inputs.size());
  std::fwrite(&count, sizeof(count), 1, stdout);
  put(inputs);
  std::vector<short> narrowed(inputs.size());
  conversion::floatToShortInt(inputs.data(), narrowed.data(), static_cast<std::uint32_t>(inputs.size()));
  put(narrowed);

  std::vector<unsigned char> encoded(65536);
  conversion::linearToULaw(shorts.data(), encoded.data(), 65536);
  put(encoded);

  std::vector<unsigned char> codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<unsigned char>(i);
  std::vector<short> decoded(256);
  conversion::ulawToLinear(codes.data(), decoded.data(), 256);
  put(decoded);
  std::vector<float> decodedFloats(256);
  conversion::ulawToLinear(codes.data(), decodedFloats.data(), 256);
  put(decodedFloats);

  std::vector<unsigned char> encodedFloats(inputs.size());
  conversion::linearToULaw(inputs.data(), encodedFloats.data(), static_cast<std::uint32_t>(inputs.size()));
  put(encodedFloats);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

#pragma once
// Compares two WAV files, or two WAV files held in memory, by their decoded
// samples (compareAudioData's tolerances: 0.001 per sample, up to 1% of the
// samples may differ, the last 48000 samples are not compared).
//
// Threads: control or test threads (decodes whole files, logs).

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

/// Decodes both with WavDecoder::decode; false when either is not a WAV file,
/// else compareAudioData of the two.
bool compareWavData(std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b);

/// Logs "[WavComparator] Comparing wav files: \n\t - " + pathA + "\n\t - " +
/// pathB at debug level, reads both files whole (an unreadable one reads as no
/// bytes, which fail to decode) and compares them with compareWavData.
bool compareWavFiles(const std::string& pathA, const std::string& pathB);

}  // namespace orvane

#pragma once
// The audio file formats the library knows, with their names and file
// extensions ("wav", "ogg", "mp3", "apple").
//
// Codec::APPLE stands for a platform's own decoders, which the Linux build
// does not have: encoding gives no bytes for it and the players refuse it.
//
// Threads: stateless.

#include <cstdint>
#include <string>

namespace orvane {

enum class Codec : std::int32_t { WAV = 0, OGG = 1, MP3 = 2, APPLE = 3 };

/// Exact, case-sensitive match of "wav", "mp3", "ogg" or "apple"; any other
/// text throws std::invalid_argument "Invalid codec string: " + text.
Codec codecFromString(const std::string& text);

/// The extension lower-cased, then codecFromString. A leading dot is kept, so
/// ".wav" throws "Invalid codec string: .wav".
Codec codecFromFileExtension(const std::string& extension);

/// "wav", "ogg", "mp3" or "apple"; any other value throws
/// std::invalid_argument "Invalid codec format: " + the value in decimal.
std::string fileExtensionFromCodec(Codec codec);

}  // namespace orvane

/*
 * Maps codecs to their lower-case names and back; text or values outside the known set throw
 * instead of falling back to a default.
 */
#include "Codecs/Codec.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orvane {

Codec codecFromString(const std::string& text) {
  if (text == "wav") return Codec::WAV;
  if (text == "mp3") return Codec::MP3;
  if (text == "ogg") return Codec::OGG;
  if (text == "apple") return Codec::APPLE;
  throw std::invalid_argument("Invalid codec string: " + text);
}

Codec codecFromFileExtension(const std::string& extension) {
  std::string lower = extension;
  // The character is taken as unsigned because std::tolower is undefined for negative values other
  // than EOF, which a signed char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return codecFromString(lower);
}

std::string fileExtensionFromCodec(Codec codec) {
  switch (codec) {
    case Codec::WAV: return "wav";
    case Codec::OGG: return "ogg";
    case Codec::MP3: return "mp3";
    case Codec::APPLE: return "apple";
  }
  // Reached only by a value outside the enum, such as 7 cast to Codec.
  throw std::invalid_argument("Invalid codec format: " + std::to_string(static_cast<std::int32_t>(codec)));
}

}  // namespace orvane

/*
 * Turns WAV bytes into interleaved floats in three ways: reads at a chosen frame of a file, a
 * forward-only stream over a file, and one pass over bytes in memory. Each parses the header with
 * WavReader::create and takes its samples from WavReader::readFrames, so accepted formats and
 * scaling are the same in all three. A reader refers to its byte source without owning it, so the
 * file source has to live as long as the reader. On a refused file the constructor throws, while
 * the static functions return null or false.
 */
#include "Codecs/WavDecoder.h"

#include <algorithm>
#include <stdexcept>

#include "Codecs/StreamingDecoder.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

constexpr const char* kReaderError = "Could not create Wav reader for audio data";
// Must be at least the largest channel count, or a chunk would hold no whole frame and the decode
// loop would not advance.
constexpr std::size_t kDecodeChunkSamples = 4096;

// Frames in file order, as many as one read holds.
class WavStreamingDecoder : public StreamingDecoder {
 public:
  // The parsed reader already points at the source object; moving the unique_ptr changes its owner
  // but not its address, so the copied reader stays valid.
  WavStreamingDecoder(std::unique_ptr<WavFileSource> source, const WavReader& parsed)
      : file(std::move(source)), reader(parsed) {
    const WavLayout& layout = reader.getLayout();
    sampleRate = layout.sampleRate;
    numberOfChannels = layout.numberOfChannels;
    announcedFrames = layout.numberOfFrames;
  }

  std::size_t read(float* out) override {
    // Rounds down to whole frames: 3 channels give 8192 / 3 = 2730 frames, or 8190 samples.
    // `position` never passes announcedFrames, so the unsigned subtraction cannot wrap.
    const std::uint64_t frames = std::min<std::uint64_t>(maxSamplesPerRead / numberOfChannels, announcedFrames - position);
    if (frames == 0) return 0;
    if (!reader.readFrames(position, frames, out)) {
      position = announcedFrames;  // a file that can no longer be read ends here
      return 0;
    }
    position += frames;
    return static_cast<std::size_t>(frames * numberOfChannels);
  }

 private:
  std::unique_ptr<WavFileSource> file;  // the reader's bytes
  WavReader reader;
  std::uint64_t position = 0;
};

}  // namespace

std::unique_ptr<StreamingDecoder> WavDecoder::openStream(const std::string& path, std::string* reason) {
  std::unique_ptr<WavFileSource> file = WavFileSource::open(path, reason);
  if (!file) {
    Logger::error("[WavDecoder] Cannot read file at path: " + path);
    return nullptr;
  }
  std::optional<WavReader> reader = WavReader::create(*file, reason);
  if (!reader) {
    Logger::error(kReaderError);
    return nullptr;
  }
  return std::make_unique<WavStreamingDecoder>(std::move(file), *reader);
}

// When the body throws, the destructor does not run, but the `file` member is already built and is
// destroyed, which closes its descriptor.
WavDecoder::WavDecoder(const std::string& path) : file(WavFileSource::open(path)) {
  if (!file) throw std::runtime_error("Path not readable");
  reader = WavReader::create(*file);
  if (!reader) {
    Logger::error(kReaderError);
    throw std::runtime_error("Path not readable");
  }
}

WavDecoder::~WavDecoder() = default;

unsigned WavDecoder::getSampleRate() const { return reader->getLayout().sampleRate; }

unsigned WavDecoder::getNumberOfChannels() const { return reader->getLayout().numberOfChannels; }

std::uint32_t WavDecoder::getNumberOfFrames() const {
  return static_cast<std::uint32_t>(reader->getLayout().numberOfFrames);
}

bool WavDecoder::read(float* destination, unsigned startFrame, unsigned numberOfFrames) {
  if (numberOfFrames > maxFramesPerRead) return false;
  // Only the start is checked against the length, since readFrames fills the part of a range
  // beyond the last frame with zeros.
  if (startFrame >= getNumberOfFrames()) return false;
  return reader->readFrames(startFrame, numberOfFrames, destination);
}

bool WavDecoder::decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples, unsigned& sampleRate,
                        unsigned& numberOfChannels) {
  return decodeWithReason(bytes, samples, sampleRate, numberOfChannels, nullptr);
}

bool WavDecoder::decodeWithReason(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples,
                                  unsigned& sampleRate, unsigned& numberOfChannels, std::string* reason) {
  WavMemorySource source(bytes.data(), bytes.size());
  std::optional<WavReader> reader = WavReader::create(source, reason);
  if (!reader) {
    Logger::error(kReaderError);
    return false;
  }
  const WavLayout& layout = reader->getLayout();
  sampleRate = layout.sampleRate;
  numberOfChannels = layout.numberOfChannels;
  // At most one sample per byte of input (8-bit samples), so this is bounded by the input.
  samples.reserve(samples.size() + static_cast<std::size_t>(layout.numberOfFrames) * layout.numberOfChannels);
  // Decoded a chunk at a time and appended, so no sample is written twice.
  float chunk[kDecodeChunkSamples];
  // Stereo gives 4096 / 2 = 2048 frames a chunk. The last chunk is cut to what remains, so
  // readFrames adds no silence to the result.
  const std::uint64_t framesPerChunk = kDecodeChunkSamples / layout.numberOfChannels;
  for (std::uint64_t done = 0; done < layout.numberOfFrames; done += framesPerChunk) {
    const std::uint64_t frames = std::min(framesPerChunk, layout.numberOfFrames - done);
    if (!reader->readFrames(done, frames, chunk)) return false;
    samples.insert(samples.end(), chunk, chunk + frames * layout.numberOfChannels);
  }
  return true;
}

}  // namespace orvane

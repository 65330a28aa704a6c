/*
 * Converts float audio to 16-bit samples and passes them to the WAV, MP3 or Ogg writer, whose
 * bytes end up in a sink. The whole-buffer form is built on the stream: it opens one with a sink
 * that appends to a vector, writes interleaved pieces and finishes it. A stream must open, receive
 * exactly the announced number of frames and then finish once; the first failure sticks and makes
 * later calls return false.
 */
#include "Codecs/AudioEncoder.h"

#include <algorithm>

#include "Codecs/WavFormat.h"
#include "Conversion/SampleConversion.h"

namespace orvane {

namespace {

constexpr std::uint32_t kChunkSamples = 4096;
// WAV bytes gathered before they go to the sink.
constexpr std::size_t kWavFlushBytes = 256 * 1024;

}  // namespace

std::vector<std::uint8_t> AudioEncoder::encode(AudioBuffer<float>& buffer, Codec codec) {
  const std::uint32_t channels = buffer.getNumberOfChannels();
  const std::uint32_t frames = buffer.getNumberOfFrames();
  std::vector<std::uint8_t> file;
  // Holds a reference to the vector above, so the stream must not outlive this call.
  const ByteSink append = [&file](const std::uint8_t* data, std::size_t size) {
    file.insert(file.end(), data, data + size);
    return true;
  };
  // Two bytes per sample. The conditions match those under which the stream accepts WAV, so a
  // refused buffer reserves nothing.
  if (codec == Codec::WAV && buffer.getSampleRate() != 0 && channels <= maxWavChannels)
    file.reserve(static_cast<std::size_t>(WavWriter::fileSize(static_cast<std::uint64_t>(frames) * channels * 2)));
  Stream stream(codec, channels, buffer.getSampleRate(), frames, append);
  if (!stream.isOpen()) return {};
  bool ok = true;
  if (channels <= 1 || buffer.getIsInterleaved()) {
    ok = stream.write(buffer.getReadPointer(0), frames);
  } else {
    // Planar channels are interleaved a chunk at a time.
    const std::uint32_t framesPerChunk = std::max<std::uint32_t>(1, kChunkSamples / channels);
    // Stereo gives 4096 / 2 = 2048 frames per chunk, so 5000 frames go out as 2048, 2048 and 904.
    // With more than 4096 channels the division gives 0, and the minimum of 1 keeps the loop
    // advancing.
    std::vector<float> chunk(static_cast<std::size_t>(framesPerChunk) * channels);
    std::vector<const float*> planes(channels);
    for (std::uint32_t done = 0; ok && done < frames; done += framesPerChunk) {
      const std::uint32_t n = std::min(framesPerChunk, frames - done);
      for (std::uint32_t c = 0; c < channels; ++c) planes[c] = buffer.getReadPointer(c) + done;
      conversion::interleave<float>(planes.data(), chunk.data(), channels, n);
      ok = stream.write(chunk.data(), n);
    }
  }
  if (!ok || !stream.finish()) return {};
  return file;
}

AudioEncoder::Stream::Stream(Codec codec, unsigned numberOfChannels, unsigned sampleRate,
                             std::uint64_t numberOfFrames, ByteSink byteSink)
    : codec(codec), numberOfChannels(numberOfChannels), numberOfFrames(numberOfFrames), sink(std::move(byteSink)) {
  // In this body `sink` is the member, which already owns the callable moved out of the `byteSink`
  // parameter.
  switch (codec) {
    case Codec::WAV: {
      if (sampleRate == 0 || numberOfChannels > maxWavChannels) return;
      bytes.resize(WavWriter::headerSize);
      // The data size is fixed here from the announced length: 1000 stereo frames state 4000
      // bytes. That is why finish() refuses any other count.
      WavWriter::writeHeader(bytes.data(), numberOfChannels, sampleRate, false,
                             numberOfFrames * numberOfChannels * sizeof(short));
      open = true;
      break;
    }
    case Codec::MP3: open = numberOfChannels >= 1 && mp3.open(sampleRate, sink); break;
    case Codec::OGG: open = numberOfChannels >= 1 && ogg.open(sampleRate, numberOfFrames, sink); break;
    case Codec::APPLE: break;
  }
}

AudioEncoder::Stream::~Stream() = default;

bool AudioEncoder::Stream::write(const float* interleaved, std::uint64_t frames) {
  if (!open || failed) return false;
  // Compared by subtraction because adding `frames` to the count could overflow. The difference
  // cannot wrap, since framesWritten never passes numberOfFrames.
  if (frames > numberOfFrames - framesWritten) {
    failed = true;
    return false;
  }
  const bool ok = codec == Codec::WAV ? writeWav(interleaved, frames) : writeFirstChannel(interleaved, frames);
  failed = !ok;
  framesWritten += frames;
  return ok;
}

bool AudioEncoder::Stream::writeWav(const float* interleaved, std::uint64_t frames) {
  short chunk[kChunkSamples];
  const std::uint64_t samples = frames * numberOfChannels;
  // Steps count samples, not frames, so a chunk may end in the middle of a frame; the samples
  // still follow one another unbroken in the file.
  for (std::uint64_t done = 0; done < samples; done += kChunkSamples) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkSamples, samples - done));
    conversion::floatToShortInt(interleaved + done, chunk, n);
    WavWriter::append(bytes, chunk, n);
    // Bytes gather across write() calls, and the first flush also carries the header made by the
    // constructor.
    if (bytes.size() >= kWavFlushBytes) {
      if (!sink(bytes.data(), bytes.size())) return false;
      bytes.clear();
    }
  }
  return true;
}

bool AudioEncoder::Stream::writeFirstChannel(const float* interleaved, std::uint64_t frames) {
  float first[kChunkSamples];
  short chunk[kChunkSamples];
  for (std::uint64_t done = 0; done < frames; done += kChunkSamples) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkSamples, frames - done));
    // `done` counts frames here, so it is scaled by the channel count; in stereo the loop below
    // picks samples 0, 2, 4 and so on.
    const float* from = interleaved + done * numberOfChannels;
    for (std::uint32_t f = 0; f < n; ++f) first[f] = from[static_cast<std::size_t>(f) * numberOfChannels];
    conversion::floatToShortInt(first, chunk, n);
    if (!(codec == Codec::MP3 ? mp3.write(chunk, n) : ogg.write(chunk, n))) return false;
  }
  return true;
}

bool AudioEncoder::Stream::finish() {
  if (!open || failed || framesWritten != numberOfFrames) {
    failed = true;
    return false;
  }
  failed = true;  // a stream finishes once
  switch (codec) {
    case Codec::WAV:
      WavWriter::finish(bytes, framesWritten * numberOfChannels * sizeof(short));
      // The last write may have flushed everything, and then an empty remainder is not handed to
      // the sink.
      return bytes.empty() || sink(bytes.data(), bytes.size());
    case Codec::MP3: return mp3.finish();
    case Codec::OGG: return ogg.finish();
    case Codec::APPLE: break;
  }
  return false;
}

}  // namespace orvane

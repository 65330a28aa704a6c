#include "Codecs/OggEncoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <random>
#include <string>

#include "Codecs/MonoInput.h"
#include "Logging/Logger.h"

namespace orvane {

namespace {

constexpr std::size_t kMinimumInputBytes = 10240;
constexpr std::size_t kSamplesPerBlock = 512;
constexpr float kQuality = 0.1f;

// Ogg serial numbers only need to differ between streams that may be chained
// or multiplexed; a generator of our own keeps the process-wide rand() state
// untouched for whoever else uses it.
int nextSerialNumber() {
  thread_local std::mt19937 generator = [] {
    std::seed_seq seed{static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
                       static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()),
                       std::random_device{}()};
    return std::mt19937(seed);
  }();
  return std::uniform_int_distribution<int>(0, INT_MAX)(generator);
}

void appendPage(std::vector<std::uint8_t>& bytes, const ogg_page& page) {
  bytes.insert(bytes.end(), page.header, page.header + page.header_len);
  bytes.insert(bytes.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<std::uint8_t> OggEncoder::encode(const std::vector<short>& samples, unsigned sampleRate) {
  if (samples.size() * sizeof(short) <= kMinimumInputBytes) {
    Logger::error("Error: Audio is too short to encode.");
    return {};
  }
  vorbis_info info;
  vorbis_info_init(&info);
  const int setup = vorbis_encode_init_vbr(&info, 1, static_cast<long>(sampleRate), kQuality);
  if (setup != 0) {
    vorbis_info_clear(&info);
    Logger::error("Error creating Ogg encoder. Error code: " + std::to_string(setup));
    return {};
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, nextSerialNumber());

  std::vector<std::uint8_t> bytes;
  ogg_page page;
  {
    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    while (ogg_stream_flush(&stream, &page) != 0) appendPage(bytes, page);
  }

  std::size_t offset = 0;
  bool endOfStream = false;
  bool endAnnounced = false;
  while (!endOfStream && !endAnnounced) {
    const std::size_t count = std::min(kSamplesPerBlock, samples.size() - offset);
    if (count > 0) {
      float** channels = vorbis_analysis_buffer(&dsp, static_cast<int>(kSamplesPerBlock));
      for (std::size_t i = 0; i < count; ++i) channels[0][i] = static_cast<float>(samples[offset + i]) / 32767.0f;
      vorbis_analysis_wrote(&dsp, static_cast<int>(count));
      offset += count;
    } else {
      vorbis_analysis_wrote(&dsp, 0);
      endAnnounced = true;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (!endOfStream && ogg_stream_pageout(&stream, &page) != 0) {
          appendPage(bytes, page);
          endOfStream = ogg_page_eos(&page) != 0;
        }
      }
    }
  }
  // After the end was announced every block has been written; whatever the
  // stream still holds goes out as a last page.
  while (!endOfStream && ogg_stream_flush(&stream, &page) != 0) {
    appendPage(bytes, page);
    endOfStream = ogg_page_eos(&page) != 0;
  }

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return bytes;
}

std::vector<std::uint8_t> OggEncoder::encode(const AudioBuffer<short>& buffer, unsigned sampleRate) {
  std::vector<short> samples;
  if (!copyMonoSamples(buffer, samples)) return {};
  return encode(samples, sampleRate);
}

}  // namespace orvane

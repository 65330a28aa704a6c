/*
 * Turns mono 16-bit samples into Ogg Vorbis pages and passes each page to a caller's sink as a
 * header part followed by a body part. Samples collect into blocks, libvorbis turns blocks into
 * packets, and libogg packs packets into pages. The calls run open, write as often as needed, then
 * finish, and a refusal by the sink makes the later calls fail too. The whole-recording form runs
 * that same sequence with a sink that appends to a vector.
 */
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
  // Each thread seeds its own generator on its first call, so no lock is needed.
  thread_local std::mt19937 generator = [] {
    std::seed_seq seed{static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
                       static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()),
                       std::random_device{}()};
    return std::mt19937(seed);
  }();
  return std::uniform_int_distribution<int>(0, INT_MAX)(generator);
}

}  // namespace

// The libvorbis and libogg state of one stream; set up by open, cleared by close.
struct OggEncoder::Stream::State {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  bool endAnnounced = false;
  bool endOfStream = false;
};

std::vector<std::uint8_t> OggEncoder::encode(const std::vector<short>& samples, unsigned sampleRate) {
  std::vector<std::uint8_t> bytes;
  Stream stream;
  const ByteSink append = [&bytes](const std::uint8_t* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  };
  // The chain stops at the first step that fails, and pages already appended are then dropped with
  // the local vector.
  if (!stream.open(sampleRate, samples.size(), append) || !stream.write(samples.data(), samples.size()) ||
      !stream.finish())
    return {};
  return bytes;
}

std::vector<std::uint8_t> OggEncoder::encode(const AudioBuffer<short>& buffer, unsigned sampleRate) {
  std::vector<short> samples;
  if (!copyMonoSamples(buffer, samples)) return {};
  return encode(samples, sampleRate);
}

OggEncoder::Stream::Stream() = default;

OggEncoder::Stream::~Stream() { close(); }

void OggEncoder::Stream::close() {
  if (!state) return;
  // Teardown runs in the reverse of the setup order, because the block refers to the analysis
  // state and that state refers to the info.
  ogg_stream_clear(&state->stream);
  vorbis_block_clear(&state->block);
  vorbis_dsp_clear(&state->dsp);
  vorbis_comment_clear(&state->comment);
  vorbis_info_clear(&state->info);
  state.reset();
}

bool OggEncoder::Stream::open(unsigned sampleRate, std::uint64_t numberOfSamples, ByteSink byteSink) {
  close();
  failed = true;
  // The announced length serves only this check; it is not compared with what is written later.
  // 5120 samples make exactly 10240 bytes and are refused, 5121 pass.
  if (numberOfSamples * sizeof(short) <= kMinimumInputBytes) {
    Logger::error("Error: Audio is too short to encode.");
    return false;
  }
  auto made = std::make_unique<State>();
  vorbis_info_init(&made->info);
  const int setup = vorbis_encode_init_vbr(&made->info, 1, static_cast<long>(sampleRate), kQuality);
  if (setup != 0) {
    // Only the info has been initialised by now, so it alone is cleared here; State has no
    // destructor that would do it.
    vorbis_info_clear(&made->info);
    Logger::error("Error creating Ogg encoder. Error code: " + std::to_string(setup));
    return false;
  }
  vorbis_comment_init(&made->comment);
  vorbis_analysis_init(&made->dsp, &made->info);
  vorbis_block_init(&made->dsp, &made->block);
  ogg_stream_init(&made->stream, nextSerialNumber());
  // Ownership moves before any page is sent, so close can release the libraries' memory even if
  // the sink refuses a header page.
  state = std::move(made);
  sink = std::move(byteSink);
  pending.clear();
  pending.reserve(kSamplesPerBlock);
  failed = false;

  ogg_packet identification, comments, codebooks;
  vorbis_analysis_headerout(&state->dsp, &state->comment, &identification, &comments, &codebooks);
  ogg_stream_packetin(&state->stream, &identification);
  ogg_stream_packetin(&state->stream, &comments);
  ogg_stream_packetin(&state->stream, &codebooks);
  ogg_page page;
  // Flushing forces the headers out on pages of their own, so the first audio packet begins a
  // fresh page, as Vorbis in Ogg requires.
  while (ogg_stream_flush(&state->stream, &page) != 0) {
    if (!sink(page.header, static_cast<std::size_t>(page.header_len)) ||
        !sink(page.body, static_cast<std::size_t>(page.body_len))) {
      failed = true;
      return false;
    }
  }
  return true;
}

bool OggEncoder::Stream::writePages(bool flushAll) {
  ogg_page page;
  const auto next = [&] {
    // Pageout gives a page only once enough data has gathered, while flush also gives a partly
    // filled one.
    return flushAll ? ogg_stream_flush(&state->stream, &page) : ogg_stream_pageout(&state->stream, &page);
  };
  while (!state->endOfStream && next() != 0) {
    if (!sink(page.header, static_cast<std::size_t>(page.header_len)) ||
        !sink(page.body, static_cast<std::size_t>(page.body_len))) {
      failed = true;
      return false;
    }
    state->endOfStream = ogg_page_eos(&page) != 0;
  }
  return true;
}

// One block of at most 512 samples into the analysis (0: the end of the
// stream), then every block and page that became ready.
bool OggEncoder::Stream::analyse(const short* samples, std::size_t count) {
  if (count > 0) {
    // Room for a full block is requested even for a shorter one; the count passed to
    // vorbis_analysis_wrote says how much of it is valid.
    float** channels = vorbis_analysis_buffer(&state->dsp, static_cast<int>(kSamplesPerBlock));
    for (std::size_t i = 0; i < count; ++i) channels[0][i] = static_cast<float>(samples[i]) / 32767.0f;
    vorbis_analysis_wrote(&state->dsp, static_cast<int>(count));
  } else {
    vorbis_analysis_wrote(&state->dsp, 0);
    state->endAnnounced = true;
  }
  while (vorbis_analysis_blockout(&state->dsp, &state->block) == 1) {
    vorbis_analysis(&state->block, nullptr);
    vorbis_bitrate_addblock(&state->block);
    ogg_packet packet;
    while (vorbis_bitrate_flushpacket(&state->dsp, &packet) != 0) {
      ogg_stream_packetin(&state->stream, &packet);
      if (!writePages(false)) return false;
    }
  }
  return true;
}

bool OggEncoder::Stream::write(const short* samples, std::size_t count) {
  if (!state || failed) return false;
  return feedWholeBlocks(samples, count, pending, kSamplesPerBlock,
                         [this](const short* block, std::size_t n) { return analyse(block, n); });
}

bool OggEncoder::Stream::finish() {
  if (!state || failed) return false;
  // The empty check matters because a count of 0 would announce the end of the stream. With 5121
  // samples, ten blocks are already analysed and one sample is left for here.
  bool ok = pending.empty() || analyse(pending.data(), pending.size());
  pending.clear();
  // After the end was announced every block has been written; whatever the
  // stream still holds goes out as a last page.
  if (ok && !state->endOfStream) ok = analyse(nullptr, 0);
  ok = ok && writePages(true);
  close();
  return ok;
}

}  // namespace orvane

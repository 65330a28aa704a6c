/*
 * Keeps the most recent audio of one or more taps in rings and writes each tap's ring to its own
 * file on request. Blocks arrive through the node's process, which hands them to the main tap, or
 * directly through a further tap's process; either way the tap adapts to the block's format, keeps
 * it, then copies input to output. A dump claims the single dump slot, raises the pause flag, and
 * visits the taps in turn, each waiting out its current block before its ring is read. The pause
 * flag and each tap's block counter are what keep the two sides apart, so their order matters.
 */
#include "AudioGraphNodes/DiagnosticRecorder/DiagnosticRecorderNode.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "Codecs/AudioEncoder.h"
#include "FileSystem/HostPath.h"
#include "FileSystem/ReplacingFileWriter.h"
#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kDump = "dump";
const std::string kFilePath = "filePath";
const std::string kMainTapName = "recording";

// How long a dump waits for a tap's block in progress to end. A block takes
// microseconds; this only bounds a tap whose thread has stalled.
constexpr auto kBlockWait = std::chrono::seconds(2);

// Runs inside the constructor's initializer list, so a bad length throws before the main tap
// allocates its store.
unsigned checkedSampleSeconds(unsigned sampleSeconds) {
  if (sampleSeconds < DiagnosticRecorderNode::minSampleSeconds ||
      sampleSeconds > DiagnosticRecorderNode::maxSampleSeconds)
    throw std::invalid_argument("[DiagnosticRecorderNode] sampleSeconds must be between " +
                                std::to_string(DiagnosticRecorderNode::minSampleSeconds) + " and " +
                                std::to_string(DiagnosticRecorderNode::maxSampleSeconds) + ".");
  return sampleSeconds;
}

bool isKeepable(std::uint32_t rate, std::uint32_t channels) {
  return rate > 0 && rate <= DiagnosticRecorderNode::maxSampleRate && channels >= 1 &&
         channels <= DiagnosticRecorderNode::maxNumberOfChannels;
}

// The shared negotiation of the node and its taps: a set format must be one
// a tap can keep.
bool matchKeepableFormats(AudioBusFormat& input, AudioBusFormat& output) {
  constexpr const char* tag = "DiagnosticRecorderNode";
  if (!refusal::matchInputAndOutput(tag, input, output)) return false;
  // An unset format passes, since there is nothing to judge yet; a later block is still checked
  // through adaptTo.
  if (!input.isSet() || isKeepable(input.sampleRate, input.numberOfChannels)) return true;
  return refusal::refuse(tag, "It keeps at most %u channel%s at up to %u Hz, not %u channel%s at %u Hz",
                         static_cast<unsigned>(DiagnosticRecorderNode::maxNumberOfChannels),
                         refusal::plural(DiagnosticRecorderNode::maxNumberOfChannels),
                         static_cast<unsigned>(DiagnosticRecorderNode::maxSampleRate),
                         static_cast<unsigned>(input.numberOfChannels), refusal::plural(input.numberOfChannels),
                         static_cast<unsigned>(input.sampleRate));
}

}  // namespace

// ---------------------------------------------------------------------------
// Node

DiagnosticRecorderNode::DiagnosticRecorderNode(unsigned sampleSeconds)
    : sampleSeconds(checkedSampleSeconds(sampleSeconds)) {
  // Created first, so the main tap is also the first one a dump writes.
  mainTap = createTap(kMainTapName);
  registerAction(kDump, getNodeTypeInfo().getAction(kDump), [this](const OZAnyMap& params) -> Result<OZAny> {
    std::string basePath = params.hasKey(kFilePath) ? params.get<std::string>(kFilePath) : std::string();
    if (basePath.empty()) basePath = "/tmp/" + (getObjectID().empty() ? std::string("oz_recorder") : getObjectID());
    if (const Result<void> checked = filesystem::checkHostPath(kFilePath, basePath); checked.isError()) {
      return checked.toAny();
    }
    // The result covers all taps, so a failing extra tap turns the whole action into an error even
    // when the main file was written. The error text gains a suffix only for failures of the file
    // writing itself.
    if (!dump(basePath, Codec::WAV, false)) {
      return makeError<OZAny>("dump failed or already in progress" + (dumpError.empty() ? "" : ": " + dumpError));
    }
    const std::string path = basePath + "_" + kMainTapName + ".wav";
    Logger::info("[DiagnosticRecorderNode] Dumped recording to: " + path);
    return makeSuccess<OZAny>(OZAny(path));
  });
}

DiagnosticRecorderNode::~DiagnosticRecorderNode() = default;

NodeTypeInfo DiagnosticRecorderNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "DiagnosticRecorder",
      .displayName = "DiagnosticRecorder",
      .description = "Pass-through node that records audio to a ring buffer for diagnostic dumps.",
      .categories = {NODE_CATEGORY_UTILITY},
      .configuration = {},
      .properties = {},
      .actions = OZAnyMap{{kDump, OZAnyMap{{ACTION_FIELD_NAME, kDump},
                                           {ACTION_FIELD_DESCRIPTION,
                                            "Write buffered audio to a WAV file. Pass 'filePath' (without extension) "
                                            "or leave empty to use /tmp."}}}},
      .events = {},
  };
}

// The returned pointer stays valid as more taps are added: the vector may move its unique_ptrs,
// but not the taps they own.
DiagnosticRecorderNode::TapNode* DiagnosticRecorderNode::createTap(const std::string& name) {
  taps.push_back(std::make_unique<TapNode>(name, *this));
  return taps.back().get();
}

bool DiagnosticRecorderNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  return matchKeepableFormats(inputFormat, outputFormat);
}

bool DiagnosticRecorderNode::process(AudioBus& input, AudioBus& output) {
  // The node's own negotiation does not reach the main tap, so this tap learns a new format from
  // the block itself, by the comparison in TapNode::process.
  mainTap->process(input, output);
  return true;
}

bool DiagnosticRecorderNode::dump(const std::string& basePath, Codec codec, bool) {
  // Every file's name is checked before any tap is paused or written: the
  // system would write the text before a NUL instead.
  const std::string logPrefix = "[DiagnosticRecorderNode] ";
  if (filesystem::refusesHostPath(logPrefix, "dump path", basePath)) return false;
  for (const std::unique_ptr<TapNode>& tap : taps) {
    if (filesystem::refusesHostPath(logPrefix, "tap name", tap->getName())) return false;
  }
  bool idle = false;
  // The exchange lets one caller in. A refused caller returns here without touching the pause flag
  // or the running dump's error text.
  if (!dumpInProgress.compare_exchange_strong(idle, true)) return false;
  paused.store(true);
  dumpError.clear();
  bool written = true;
  for (const std::unique_ptr<TapNode>& tap : taps) {
    // The tap's dump stands left of the &&, so it runs even after an earlier tap has failed. With
    // the operands swapped, the first failure would skip the remaining files.
    written = tap->dump(basePath, codec) && written;
    if (!tap->getWriteError().empty()) dumpError += (dumpError.empty() ? "" : ", ") + tap->getWriteError();
  }
  // Cleared before dumpInProgress: in the other order a new dump could start and set the pause,
  // only for this one to lift it while that dump reads the rings.
  paused.store(false);
  dumpInProgress.store(false);
  return written;
}

// ---------------------------------------------------------------------------
// Tap

// Marks a block (or negotiation) of the tap as in progress for its lifetime.
class DiagnosticRecorderNode::TapNode::BlockScope {
 public:
  explicit BlockScope(std::atomic<std::uint32_t>& sequence) : sequence(sequence) { advance(); }
  ~BlockScope() { advance(); }
  BlockScope(const BlockScope&) = delete;
  BlockScope& operator=(const BlockScope&) = delete;

 private:
  // A separate load and store is enough because one thread writes the counter. It starts at 0, so
  // construction makes it odd and destruction even again; wrap-around keeps the parity.
  void advance() { sequence.store(sequence.load(std::memory_order_relaxed) + 1); }
  std::atomic<std::uint32_t>& sequence;
};

// For 30 seconds the capacity is 30 x 48000 = 1440000 frames, in 1440001 slots per channel. Both
// rings lie over the same store, so only the active one holds meaningful audio, and switching
// between them requires a clear.
DiagnosticRecorderNode::TapNode::TapNode(const std::string& name, const DiagnosticRecorderNode& owner)
    : name(name),
      owner(owner),
      // Bounded by maxSampleSeconds, so it fits 32 bits; computed in 64 all the same.
      capacityFrames(static_cast<std::uint32_t>(std::uint64_t{owner.sampleSeconds} * maxSampleRate)),
      // A ring of n frames runs over n + 1 slots per channel.
      store(maxNumberOfChannels, capacityFrames + 1),
      monoRing(capacityFrames, 1, false, store),
      stereoRing(capacityFrames, 2, false, store),
      activeRing(&stereoRing) {}

DiagnosticRecorderNode::TapNode::~TapNode() = default;

bool DiagnosticRecorderNode::TapNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  if (!matchKeepableFormats(inputFormat, outputFormat)) return false;
  // Must be opened before `paused` is read. Otherwise a dump could find the counter even and start
  // reading while this call, having seen no pause, empties the ring.
  const BlockScope scope(blockSequence);
  // A format change that arrives during a pause is not lost: the stored rate and channel count
  // stay old, so the next recorded block sees the difference and adapts.
  if (!owner.paused.load() && inputFormat.isSet() &&
      (inputFormat.sampleRate != sampleRate.load() || inputFormat.numberOfChannels != numberOfChannels.load()))
    adaptTo(inputFormat.sampleRate, inputFormat.numberOfChannels);
  return true;
}

bool DiagnosticRecorderNode::TapNode::process(AudioBus& input, AudioBus& output) {
  if (const AudioBuffer<float>* block = input.getBuffer()) {
    const BlockScope scope(blockSequence);
    if (!owner.paused.load()) {
      if (block->getSampleRate() != sampleRate.load() || block->getNumberOfChannels() != numberOfChannels.load())
        adaptTo(block->getSampleRate(), block->getNumberOfChannels());
      keep(*block);
    }
  }
  // Outside the scope, so a dump waits only for the recording part of a block. It also runs while
  // paused and when the input has no buffer.
  copyBusSamples(input, output, ShapeMismatch::clear);
  return true;
}

// The rate and count are stored even for a format that cannot be kept, so following blocks of that
// format compare equal and do not adapt again. The null ring then makes keep() skip them. Clearing
// also drops what the other ring left in the shared store.
void DiagnosticRecorderNode::TapNode::adaptTo(std::uint32_t rate, std::uint32_t channels) {
  sampleRate.store(rate);
  numberOfChannels.store(channels);
  activeRing = !isKeepable(rate, channels) ? nullptr : channels == 1 ? &monoRing : &stereoRing;
  if (activeRing != nullptr) activeRing->clear();
}

void DiagnosticRecorderNode::TapNode::keep(const AudioBuffer<float>& block) {
  // The copy below works on one plane per channel. A single interleaved channel has the same
  // layout as a plane, so only interleaved blocks of several channels are skipped.
  if (activeRing == nullptr || (block.getIsInterleaved() && block.getNumberOfChannels() > 1)) return;
  // The ring holds sampleSeconds at the block's rate; at 48000 Hz that is
  // its whole capacity.
  const auto limit = static_cast<std::uint32_t>(std::uint64_t{owner.sampleSeconds} * block.getSampleRate());
  const std::uint32_t frames = block.getNumberOfFrames();
  // With 1 second at 8000 Hz the limit is 8000, so a block of 10000 frames is kept from frame 2000
  // on.
  if (frames >= limit) {
    // The block alone fills the window: keep its last `limit` frames.
    activeRing->discard(activeRing->getAvailableFramesToConsume());
    // Two entries suffice: a non-null active ring means adaptTo accepted this channel count.
    float* tail[maxNumberOfChannels];
    for (std::uint32_t c = 0; c < block.getNumberOfChannels(); ++c)
      tail[c] = const_cast<float*>(block.getReadPointer(c)) + (frames - limit);
    activeRing->produce(AudioBuffer<float>(block.getNumberOfChannels(), limit, false, block.getSampleRate(), tail),
                        limit);
    return;
  }
  const std::uint32_t kept = activeRing->getAvailableFramesToConsume();
  // Makes room before producing. With a limit of 48000, 47900 frames kept and a block of 480, it
  // discards 380, leaving 47520 + 480 = 48000.
  if (kept + frames > limit) activeRing->discard(kept + frames - limit);
  activeRing->produce(block, frames);
}

// Relies on `paused` being set beforehand. An even counter means no block is inside its scope; any
// change from an odd value means the block that might have missed the flag has ended, and later
// ones see the pause and leave the ring alone.
bool DiagnosticRecorderNode::TapNode::waitForBlockToEnd() const {
  const std::uint32_t sequence = blockSequence.load();
  if (sequence % 2 == 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + kBlockWait;
  while (blockSequence.load() == sequence) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

bool DiagnosticRecorderNode::TapNode::dump(const std::string& basePath, Codec codec) {
  writeError.clear();
  if (!owner.dumpInProgress.load()) return false;
  // On a timeout the block may still be writing, so the ring is not read at all.
  if (!waitForBlockToEnd()) return false;

  AudioRingBuffer<float>* ring = activeRing;
  const std::uint32_t frames = ring != nullptr ? ring->getAvailableFramesToConsume() : 0;
  // Covers both a format that cannot be kept and a ring without audio; no file is created, and
  // writeError stays empty.
  if (frames == 0) return false;
  const std::uint32_t channels = ring->getNumberOfChannels();
  std::vector<float> samples(static_cast<std::size_t>(channels) * frames);
  // The planes lie one after the other in `samples`. For mono the second pointer is just the end
  // of the vector and is not used, as the buffer has one channel.
  float* planes[maxNumberOfChannels] = {samples.data(), samples.data() + frames};
  AudioBuffer<float> kept(channels, frames, false, sampleRate.load(), planes);
  ring->read(kept, frames);

  const std::vector<std::uint8_t> bytes = AudioEncoder::encode(kept, codec);
  if (bytes.empty()) return false;
  std::string path = basePath;
  if (!name.empty()) path.append("_").append(name);
  path.append(".").append(fileExtensionFromCodec(codec));
  filesystem::ReplacingFileWriter writer(path);
  // The steps stop at the first failure, and the writer's error then tells which file failed and
  // why; the owner collects it into dumpError.
  if (!writer.open() || !writer.write(bytes.data(), bytes.size()) || !writer.commit()) {
    writeError = writer.getError();
    Logger::error("[DiagnosticRecorderNode] Could not save output file. " + writeError);
    return false;
  }
  return true;
}

}  // namespace orvane

#include "AudioGraphNodes/Recorder/RecorderNode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "Codecs/AudioEncoder.h"
#include "Conversion/SampleConversion.h"
#include "FileSystem/HostPath.h"
#include "FileSystem/ReplacingFileWriter.h"
#include "Logging/Logger.h"
#include "SDK/Orvane.h"
#include "SDK/OrvaneSDK.h"
#include "Schema/SchemaConstants.h"

// Hand-over between the threads
// -----------------------------
// The audio thread is the ring's only producer and the writer the only
// consumer. Everything else either belongs to one side or is reset by the
// control thread while both sides are provably idle:
//  - `recording` gates the audio side. consume() raises `blockInFlight`
//    before it reads `recording` and lowers it after its last ring access;
//    stop() clears `recording` and then waits for `blockInFlight` to fall
//    (both sequentially consistent, so either the block sees the flag clear
//    or stop sees the block in flight). After that wait no block touches the
//    ring until the next start.
//  - The writer thread waits on its own mutex and condition variable for one
//    second at a time and drains the ring after each wait; the wait checks
//    `stopRequested`, which stop sets under the mutex, so a notification
//    sent before the wait began is not lost. stop asks it to end
//    only once no block can reach the ring any more: it drains the ring a
//    last time, flushes and resets its converter, and ends; stop joins it
//    before reading the file back.
//  - A new input rate is not applied by the audio thread: it queues a record
//    "from ring position P on, the rate is R" before the first frame at that
//    rate. The writer converts up to P at the old rate, then flushes and
//    resets the converter itself. The writer reads the ring's fill level
//    before the record queue, so it never takes frames past a record it has
//    not seen.
//  - start() resets the ring, the record queue and both sides' counters
//    while no block is in flight and no writer runs, then sets `recording`,
//    whose store publishes those resets to the audio thread.
//  - setIsRealtime() may replace the ring, the scratch buffers and the
//    converter (`buffers`) with the real-time sizes. It does so only while
//    not recording, when no block touches them (consume() reaches them only
//    after it has seen `recording` set), and the next start's store of
//    `recording` publishes the new ones to the audio thread as it does the
//    resets.

namespace orvane {

Counter RecorderNode::counter;

namespace {

const std::string kOutputFilePath = "outputFilePath";
const std::string kIsRealTime = "isRealTime";
const std::string kIsRecording = "isRecording";
const std::string kStart = "start";
const std::string kStop = "stop";

// Frames of interleaved input deinterleaved per step on the audio thread.
constexpr std::uint32_t deinterleaveFrames = 1024;
// The converter as built for the recorder: stereo at most, and in real-time
// use an input queue of 2 x 96000 samples.
constexpr std::uint32_t converterChannels = 2;
constexpr std::uint32_t realtimeConverterFrames = 96000;
// Samples of the raw file read back and encoded per step of stop(), and the
// bytes read back before their space is given back by a stop that ends the
// take whatever happens.
constexpr std::size_t readBackSamples = 64 * 1024;
constexpr std::uint64_t releaseBytes = RecorderNode::readBackReleaseBytes;
// Names tried after the first when each is held by a recorder of another
// process (see start()).
constexpr int temporaryNameAttempts = 100;
// Frames the converter may keep queued between calls, with room to spare:
// the offline sizes leave this much beyond one block.
constexpr std::uint32_t converterSlack = 64;

// Both bounds are checked before any buffer is sized from them.
std::uint32_t checkedChannels(unsigned numberOfChannels, unsigned sampleRate) {
  if (sampleRate > RecorderNode::maxRecordingSampleRate)
    throw std::invalid_argument("[RecorderNode] The recording sample rate must be at most " +
                                std::to_string(RecorderNode::maxRecordingSampleRate) + " Hz.");
  if (numberOfChannels == 0 || numberOfChannels > RecorderNode::maxNumberOfChannels)
    throw std::invalid_argument("[RecorderNode] The number of recorded channels must be between 1 and " +
                                std::to_string(RecorderNode::maxNumberOfChannels) + ".");
  return numberOfChannels;
}

// Frames that hold one block of `blockFrames` at `blockRate` and its
// conversion to `recordingRate`, so each block is converted in one call as it
// is with the real-time sizes; never more than those sizes.
std::uint32_t offlineCapacity(unsigned recordingRate, std::uint32_t blockFrames, std::uint32_t blockRate) {
  if (blockFrames == 0 || blockFrames > RecorderNode::bufferFrames)
    throw std::invalid_argument("[RecorderNode] The block size must be between 1 and " +
                                std::to_string(RecorderNode::bufferFrames) + " frames.");
  const double ratio =
      recordingRate != 0 && blockRate != 0 ? std::max(1.0, static_cast<double>(recordingRate) / blockRate) : 1.0;
  const double frames = std::ceil((blockFrames + converterSlack) * ratio) + converterSlack;
  return frames >= RecorderNode::bufferFrames ? RecorderNode::bufferFrames : static_cast<std::uint32_t>(frames);
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string nextTemporaryFileName() {
  return "tmp_recording_" + std::to_string(::getpid()) + "_" + std::to_string(RecorderNode::counter.getNext());
}

}  // namespace

// ---------------------------------------------------------------------------
// Rate change records

bool RecorderNode::RateChangeQueue::push(const RateChange& change) {
  const std::uint32_t next = pushed.load();
  if (next - popped.load() == capacity) return false;
  slots[next % capacity] = change;
  pushed.store(next + 1);
  return true;
}

const RecorderNode::RateChange* RecorderNode::RateChangeQueue::front() const {
  const std::uint32_t oldest = popped.load();
  return oldest == pushed.load() ? nullptr : &slots[oldest % capacity];
}

void RecorderNode::RateChangeQueue::pop() { popped.store(popped.load() + 1); }

void RecorderNode::RateChangeQueue::clear() {
  pushed.store(0);
  popped.store(0);
}

// ---------------------------------------------------------------------------
// Construction

RecorderNode::Settings RecorderNode::readSettings(const OZAnyMap& config) {
  const unsigned channels = OZAnyMap::get<unsigned int>(config, "numberOfRecordedChannels", 1u);
  const unsigned rate = OZAnyMap::get<unsigned int>(config, "recordingSampleRate", 44100u);
  return Settings{rate, channels};
}

RecorderNode::RecorderNode(unsigned recordingSampleRate, unsigned numberOfChannels)
    : RecorderNode(recordingSampleRate, numberOfChannels, bufferFrames, realtimeConverterFrames, true) {}

RecorderNode::RecorderNode(unsigned recordingSampleRate, unsigned numberOfChannels, std::uint32_t maxBlockFrames,
                           std::uint32_t blockSampleRate)
    : RecorderNode(recordingSampleRate, numberOfChannels,
                   offlineCapacity(recordingSampleRate, maxBlockFrames, blockSampleRate),
                   std::min(realtimeConverterFrames, offlineCapacity(recordingSampleRate, maxBlockFrames, blockSampleRate)),
                   false) {}

RecorderNode::RecorderNode(unsigned recordingSampleRate, unsigned numberOfChannels, std::uint32_t capacityFrames,
                           std::uint32_t converterFrames, bool realtime)
    : numberOfChannels(checkedChannels(numberOfChannels, recordingSampleRate)),
      temporaryFileName(nextTemporaryFileName()),
      temporaryFilePath(joinPath(OrvaneSDK::getTemporaryDirectoryPath(), temporaryFileName)),
      buffers(std::make_unique<Buffers>(this->numberOfChannels, capacityFrames, converterFrames)),
      deinterleaveScratch(this->numberOfChannels, deinterleaveFrames),
      recordingSampleRate(recordingSampleRate),
      realtime(realtime) {}

RecorderNode::Buffers::Buffers(std::uint32_t numberOfChannels, std::uint32_t capacityFrames,
                               std::uint32_t converterFrames)
    : capacityFrames(capacityFrames),
      converterFrames(converterFrames),
      ring(capacityFrames, numberOfChannels, false),
      channelScratch(numberOfChannels, capacityFrames),
      interleavedScratch(numberOfChannels, capacityFrames),
      resampledScratch(numberOfChannels, capacityFrames),
      resampler(converterChannels, converterFrames) {}

RecorderNode::RecorderNode(Settings settings) : RecorderNode(settings.recordingSampleRate, settings.numberOfChannels) {
  outputFilePath = "@output/recording.wav";
  registerSchema();
}

RecorderNode::RecorderNode(const OZAnyMap& config) : RecorderNode(readSettings(config)) {}

void RecorderNode::registerSchema() {
  const NodeTypeInfo typeInfo = getNodeTypeInfo();
  registerProperty(kOutputFilePath, typeInfo.getProperty(kOutputFilePath),
                   OZAny(OZAny::FallibleGetter([this] { return makeSuccess<OZAny>(OZAny(outputFilePath)); })),
                   OZAny(OZAny::FallibleSetter([this](const OZAny& value) -> Result<void> {
                     std::string path = OZAny::convert<std::string>(value);
                     const Result<void> checked = filesystem::checkHostPath(kOutputFilePath, path);
                     if (checked.isError()) return checked;
                     outputFilePath = std::move(path);
                     return {};
                   })));
  registerAction(kStart, typeInfo.getAction(kStart), [this](const OZAnyMap&) {
    start();
    return makeSuccess<OZAny>(OZAny(true));
  });
  registerAction(kStop, typeInfo.getAction(kStop), [this](const OZAnyMap&) {
    // An unresolvable path is used as it stands.
    std::string path = outputFilePath;
    const Result<OZAny> resolved = Orvane::callAction("orvane", "resolveFilePath", OZAnyMap{{"path", outputFilePath}});
    if (resolved.isSuccess()) {
      try {
        path = OZAny::convert<std::string>(resolved.value());
      } catch (const std::exception&) {
      }
    }
    const bool saved = stop(path, Codec::WAV);
    // An output that could not be written is an error the host must hear
    // (a FIFO or a link at the path, a full disk); "nothing to save" stays
    // the plain false it always was.
    if (!saved && !outputError.empty()) return makeError<OZAny>("Could not save the recording: " + outputError);
    return makeSuccess<OZAny>(OZAny(saved));
  });
}

RecorderNode::~RecorderNode() {
  recording.store(false);
  waitForBlockToFinish();
  stopWriterThread();
  // A take being recorded or kept from a failed save goes with the node.
  temporaryFile.discard();
}

NodeTypeInfo RecorderNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Recorder",
      .displayName = "Recorder",
      .description = "Records the incoming audio data to a file.",
      .categories = {NODE_CATEGORY_UTILITY, NODE_CATEGORY_AUDIO_PROCESSING},
      .configuration = {},
      .properties = OZAnyMap{{kOutputFilePath,
                              OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_STRING},
                                       {PROPERTY_FIELD_READ_ONLY, false},
                                       {PROPERTY_FIELD_DEFAULT_VALUE, "@output/recording.wav"},
                                       {PROPERTY_FIELD_DESCRIPTION, "The output file path for the recording."}}}},
      .actions = OZAnyMap{{kStart, OZAnyMap{{ACTION_FIELD_DESCRIPTION, "Starts the recording."}}},
                          {kStop, OZAnyMap{{ACTION_FIELD_DESCRIPTION, "Stops the recording."}}}},
      .events = {},
  };
}

// ---------------------------------------------------------------------------
// Audio side

bool RecorderNode::setBusFormat(AudioBusFormat& format) {
  std::uint32_t expected = 0;
  if (format.sampleRate != 0) recordingSampleRate.compare_exchange_strong(expected, format.sampleRate);
  // The reasons are printed on the stack: negotiation runs on the audio thread.
  if (format.numberOfChannels != numberOfChannels)
    return refusal::refuse("RecorderNode", "It records %u channel%s, not %u", static_cast<unsigned>(numberOfChannels),
                           refusal::plural(numberOfChannels), static_cast<unsigned>(format.numberOfChannels));
  const std::uint32_t target = recordingSampleRate.load();
  if (numberOfChannels > converterChannels && format.sampleRate != 0 && format.sampleRate != target)
    return refusal::refuse("RecorderNode",
                           "Cannot record %u channels at %u Hz to %u Hz: at most 2 channels can be resampled",
                           static_cast<unsigned>(numberOfChannels), static_cast<unsigned>(format.sampleRate),
                           static_cast<unsigned>(target));
  return true;
}

bool RecorderNode::consume(AudioBus& bus) {
  const AudioBuffer<float>* block = bus.getBuffer();
  if (block == nullptr) return true;
  if (block->getSampleRate() != inputSampleRate.load(std::memory_order_relaxed))
    inputSampleRate.store(block->getSampleRate());

  blockInFlight.store(true);
  if (recording.load()) {
    if (realtime.load())
      queueBlock(*block);
    else
      writeBlock(*block);
  }
  blockInFlight.store(false);
  return true;
}

void RecorderNode::writeBlock(const AudioBuffer<float>& block) {
  // Offline, this thread is the writer too: the block goes to the file at
  // once, as the ring would hand it over, without passing through the ring.
  const std::uint32_t frames = block.getNumberOfFrames();
  if (block.getNumberOfChannels() != numberOfChannels || frames > buffers->capacityFrames) {
    droppedBlocks.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (block.getSampleRate() != writerInputRate) switchInputRate(block.getSampleRate());
  const float* interleaved = block.getReadPointer(0);
  if (numberOfChannels > 1 && !block.getIsInterleaved()) {
    float* scratch = buffers->interleavedScratch.getBuffer();
    conversion::interleave<float>(block.getReadPointer(), scratch, numberOfChannels, frames);
    interleaved = scratch;
  }
  convertAndWrite(interleaved, frames);
}

void RecorderNode::queueBlock(const AudioBuffer<float>& block) {
  const std::uint32_t rate = block.getSampleRate();
  if (rate != queuedRate) {
    // Without room for the record the block cannot be placed in time; the
    // record is tried again with the next block.
    if (!rateChanges.push(RateChange{producedFrames, rate})) {
      droppedBlocks.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    queuedRate = rate;
  }
  const std::uint32_t frames = block.getNumberOfFrames();
  if (block.getNumberOfChannels() != numberOfChannels || buffers->ring.getAvailableFramesToProduce() < frames) {
    droppedBlocks.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (block.getIsInterleaved())
    produceInterleaved(block);
  else
    buffers->ring.produce(block, frames);
  producedFrames += frames;
}

void RecorderNode::produceInterleaved(const AudioBuffer<float>& block) {
  const float* source = block.getReadPointer(0);
  float** planes = deinterleaveScratch.getBuffers();
  for (std::uint32_t done = 0; done < block.getNumberOfFrames();) {
    const std::uint32_t step = std::min(deinterleaveFrames, block.getNumberOfFrames() - done);
    for (std::uint32_t f = 0; f < step; ++f)
      for (std::uint32_t c = 0; c < numberOfChannels; ++c)
        planes[c][f] = source[static_cast<std::size_t>(done + f) * numberOfChannels + c];
    const AudioBuffer<float> view(numberOfChannels, step, false, block.getSampleRate(), planes);
    buffers->ring.produce(view, step);
    done += step;
  }
}

// ---------------------------------------------------------------------------
// Writer side

void RecorderNode::recorderThreadProcess() {
  std::unique_lock<std::mutex> lock(wakeMutex);
  // Each writer serves one take from its start (the ring was emptied
  // before), so it first sleeps: blocks gather for a second, then go to the
  // file in one pass.
  for (;;) {
    const bool stopping = wakeUp.wait_for(lock, std::chrono::seconds(1), [this] { return stopRequested.load(); });
    appendDataToTemporaryFile(stopping);
    if (stopping) return;
  }
}

void RecorderNode::appendDataToTemporaryFile(bool endOfInput) {
  Buffers& sized = *buffers;
  for (;;) {
    // Fill level first, then the records: frames we can see were queued
    // after any record that precedes them.
    std::uint32_t frames = sized.ring.getAvailableFramesToConsume();
    if (const RateChange* change = rateChanges.front()) {
      if (change->position == consumedFrames) {
        switchInputRate(change->rate);
        rateChanges.pop();
        continue;
      }
      frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, change->position - consumedFrames));
    }
    if (frames == 0) break;

    AudioBuffer<float> planes(numberOfChannels, frames, false, writerInputRate, sized.channelScratch.getBuffers());
    sized.ring.consume(planes, frames);
    consumedFrames += frames;

    const float* interleaved = sized.channelScratch.getBuffer();
    if (numberOfChannels > 1) {
      conversion::interleave<float>(sized.channelScratch.getBuffers(), sized.interleavedScratch.getBuffer(),
                                    numberOfChannels, frames);
      interleaved = sized.interleavedScratch.getBuffer();
    }
    convertAndWrite(interleaved, frames);
  }
  if (endOfInput) {
    // The take ends here for good: what the converter still holds is its
    // tail, and the next take starts with a converter of its own.
    flushConverter();
    sized.resampler.reset();
  }
}

void RecorderNode::switchInputRate(std::uint32_t rate) {
  // What the converter still holds belongs to the old rate.
  flushConverter();
  buffers->resampler.reset();
  writerInputRate = rate;
  if (fileSampleRate == 0) fileSampleRate = recordingSampleRate.load();
  if (fileSampleRate == 0) fileSampleRate = rate;
}

void RecorderNode::convertAndWrite(const float* interleaved, std::uint32_t frames) {
  const std::uint32_t in = writerInputRate;
  const std::uint32_t out = fileSampleRate;
  if (in == 0 || out == 0 || in == out) {
    writeToTemporaryFile(interleaved, frames);
    return;
  }
  if (numberOfChannels > converterChannels) {
    unconvertedFrames += frames;
    return;
  }
  // The converter takes at most converterQueueSamples of queued input and the
  // resampled scratch holds capacityFrames frames, so each step feeds only
  // what both accept. The output limit counts what is still queued, so the
  // queue stays a few frames long however many steps there are.
  Buffers& sized = *buffers;
  const std::uint32_t channels = numberOfChannels;
  const std::uint64_t converterQueueSamples = static_cast<std::uint64_t>(converterChannels) * sized.converterFrames;
  const std::uint64_t inputForFullScratch = static_cast<std::uint64_t>(sized.capacityFrames) * in / out;
  while (frames > 0) {
    const std::uint64_t queued = sized.resampler.getNumberOfBufferedFrames() / channels;
    const std::uint64_t room = (converterQueueSamples - std::min<std::uint64_t>(queued * channels, converterQueueSamples)) / channels;
    const std::uint64_t budget = inputForFullScratch > queued + 1 ? inputForFullScratch - queued - 1 : 0;
    const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>({frames, room, budget}));
    const auto limit =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(sized.capacityFrames, (step + queued) * out / in));
    const unsigned made = sized.resampler.process(interleaved, sized.resampledScratch.getBuffer(), in, out, step, limit,
                                                  channels, false);
    writeToTemporaryFile(sized.resampledScratch.getBuffer(), made);
    if (step == 0 && made == 0) {
      // The converter refuses this ratio; the rest cannot be converted.
      unconvertedFrames += frames;
      return;
    }
    interleaved += static_cast<std::size_t>(step) * channels;
    frames -= step;
  }
}

void RecorderNode::flushConverter() {
  const std::uint32_t in = writerInputRate;
  const std::uint32_t out = fileSampleRate;
  if (in == 0 || out == 0 || in == out || numberOfChannels > converterChannels) return;
  Buffers& sized = *buffers;
  if (sized.resampler.getNumberOfBufferedFrames() == 0) return;
  float* scratch = sized.resampledScratch.getBuffer();
  const unsigned made =
      sized.resampler.process(scratch, scratch, in, out, 0, sized.capacityFrames, numberOfChannels, true);
  writeToTemporaryFile(scratch, made);
}

void RecorderNode::writeToTemporaryFile(const float* interleaved, std::uint32_t frames) {
  // After a failed write nothing more is appended (and logged): the
  // recording can no longer be saved whole, and stop() reports that.
  if (frames == 0 || temporaryFile.hasFailed()) return;
  const std::size_t bytes = static_cast<std::size_t>(frames) * numberOfChannels * sizeof(float);
  if (temporaryFile.append(interleaved, bytes)) {
    if (Logger::isEnabled(LogLevel::trace))
      Logger::trace("[RecorderNode] Successfully written " + std::to_string(bytes) + " bytes to temp file.");
  } else {
    const int error = temporaryFile.getFailureError();
    temporaryFileError.store(error != 0 ? error : EIO);
    Logger::error("[RecorderNode] Could not write " + std::to_string(bytes) + "bytes to temp file.");
  }
}

// ---------------------------------------------------------------------------
// Control side

bool RecorderNode::setIsRealtime(bool isRealtime) {
  if (recording.load()) return false;
  // The writer drains the ring once a second, so a ring sized for one
  // offline block would drop nearly every block between its passes: a
  // recorder built that way takes the real-time sizes before it records in
  // real time. They are made here, on the control thread, and kept should it
  // go back to offline use.
  const Buffers& sized = *buffers;
  if (isRealtime && (sized.capacityFrames < bufferFrames || sized.converterFrames < realtimeConverterFrames))
    buffers = std::make_unique<Buffers>(numberOfChannels, bufferFrames, realtimeConverterFrames);
  realtime.store(isRealtime);
  return true;
}

void RecorderNode::start() {
  if (recording.load()) return;
  // The name holds the process id and a counter, so a recorder of another
  // process can come to the same name: one in another PID namespace (a
  // container sharing the temporary directory) whose id is ours, of this
  // user or another, still recording or left behind by a crash. Its take is
  // not ours to empty; the next free name is taken instead.
  const std::string directory = temporaryFilePath.substr(0, temporaryFilePath.size() - temporaryFileName.size());
  // A take kept from a failed save stays until the new recording's file is
  // open, so that a start that cannot begin changes nothing. The new file
  // never takes the kept one's name: where the file system cannot mark a
  // file in use, opening it again would empty the kept take.
  RecorderTemporaryFile kept;
  const std::string keptName = temporaryFileName;
  const std::string keptPath = temporaryFilePath;
  if (temporaryFile.isOpen()) {
    kept.swap(temporaryFile);
    temporaryFileName = nextTemporaryFileName();
    temporaryFilePath = directory + temporaryFileName;
  }
  const std::string firstPath = temporaryFilePath;
  try {
    for (int attempt = 0; !temporaryFile.open(temporaryFilePath); ++attempt) {
      if (attempt == temporaryNameAttempts) {
        throw std::runtime_error("[RecorderNode] No free temporary file: " + firstPath + " and the " +
                                 std::to_string(temporaryNameAttempts) +
                                 " names after it are held by other processes or users.");
      }
      temporaryFileName = nextTemporaryFileName();
      temporaryFilePath = directory + temporaryFileName;
    }
  } catch (...) {
    if (kept.isOpen()) {
      temporaryFile.swap(kept);
      temporaryFileName = keptName;
      temporaryFilePath = keptPath;
    }
    throw;
  }
  // The new recording replaces the kept take, and with it what the last
  // stop said: its error described a take that is gone now (or one that
  // ended with that stop). A start that throws above keeps both.
  if (kept.isOpen()) removeKeptTake(kept);
  outputError.clear();

  // No block is in flight (stop waited for it) and no writer runs.
  buffers->ring.clear();
  rateChanges.clear();
  buffers->resampler.reset();
  producedFrames = 0;
  queuedRate = 0;
  consumedFrames = 0;
  writerInputRate = 0;
  fileSampleRate = recordingSampleRate.load();
  unconvertedFrames = 0;
  droppedBlocks.store(0);
  temporaryFileError.store(0);
  stopRequested.store(false);

  if (realtime.load()) {
    try {
      writerThread = std::thread([this] { recorderThreadProcess(); });
    } catch (...) {
      temporaryFile.discard();
      throw;
    }
  }
  recording.store(true);
}

void RecorderNode::waitForBlockToFinish() const {
  while (blockInFlight.load()) std::this_thread::yield();
}

void RecorderNode::stopWriterThread() {
  if (!writerThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(wakeMutex);
    stopRequested.store(true);
  }
  wakeUp.notify_one();
  writerThread.join();
}

void RecorderNode::endTake() {
  // No block reaches the ring or the file after this wait.
  recording.store(false);
  waitForBlockToFinish();
  // The writer drains the ring and writes the converter's tail before it
  // ends; offline, blocks were written as they came and this thread writes
  // the tail.
  if (writerThread.joinable())
    stopWriterThread();
  else
    appendDataToTemporaryFile(true);
  // The take is complete: what the raw file buffers goes to disk now, and
  // nothing more is appended to it.
  if (!temporaryFile.finish()) {
    const int error = temporaryFile.getFailureError();
    temporaryFileError.store(error != 0 ? error : EIO);
  }
  if (const std::uint64_t dropped = droppedBlocks.load())
    Logger::warning("[RecorderNode] " + std::to_string(dropped) + " blocks were dropped because the writer fell behind.");
  if (unconvertedFrames > 0)
    Logger::warning("[RecorderNode] " + std::to_string(unconvertedFrames) +
                    " frames could not be converted to the recording sample rate.");
}

std::uint64_t RecorderNode::takeFrames(const RecorderTemporaryFile& take) const {
  // Whole frames only, counted in integers: a trailing partial frame is
  // left out rather than read past.
  return take.size() / (static_cast<std::uint64_t>(numberOfChannels) * sizeof(float));
}

std::uint32_t RecorderNode::takeSampleRate() const {
  return fileSampleRate != 0 ? fileSampleRate : inputSampleRate.load();
}

void RecorderNode::removeKeptTake(RecorderTemporaryFile& kept) {
  const std::uint64_t frames = takeFrames(kept);
  const std::uint32_t rate = takeSampleRate();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", rate != 0 ? static_cast<double>(frames) / rate : 0.0);
  Logger::info(std::string("[RecorderNode] A new recording begins: the take kept from a failed save (") + seconds +
               " s, " + std::to_string(frames) + " frames) is removed.");
  kept.discard();
}

std::string RecorderNode::unwritableRecordingError(const std::string& path, int error) {
  return path + " (its recording could not be written to the temporary file: " + std::strerror(error) + ")";
}

bool RecorderNode::saveFailed(const std::string& error, bool endsTake) {
  if (endsTake) {
    temporaryFile.discard();
    outputError = error;
  } else {
    outputError = error + "; the take is kept for the next stop";
  }
  Logger::error("[RecorderNode] Could not save recording to " + outputError);
  return false;
}

bool RecorderNode::stop(const std::string& path, Codec codec, FailedSave onFailure) {
  outputError.clear();
  // The recording ends here, whatever comes of its save.
  if (recording.load()) endTake();
  // The system would write the text before the NUL.
  const bool refused = filesystem::refusesHostPath("[RecorderNode] ", "output path", path);
  const std::string shownPath = refused ? filesystem::escapeNul(path) : path;
  // Neither a recording nor a take kept from a failed save: nothing to save.
  if (!temporaryFile.isOpen()) return false;
  if (temporaryFile.hasFailed()) {
    // The take has a hole and cannot be saved whole, now or later.
    const int error = temporaryFileError.load();
    outputError = unwritableRecordingError(shownPath, error);
    Logger::error("[RecorderNode] The recording is incomplete: its temporary file could not be written (" +
                  std::string(std::strerror(error)) + ").");
    temporaryFile.discard();
    Logger::error("[RecorderNode] Could not save recording to " + shownPath);
    return false;
  }
  if (takeFrames(temporaryFile) == 0) {
    temporaryFile.discard();
    Logger::error("[RecorderNode] Could not save recording to " + shownPath);
    return false;
  }

  const bool endsTake = onFailure == FailedSave::endsTake;
  if (refused) return saveFailed(shownPath + ": a path cannot hold a NUL character", endsTake);
  filesystem::ReplacingFileWriter output(path);
  if (!output.open()) return saveFailed(output.getError(), endsTake);
  // A take removed whatever happens is read back for the last time: its
  // space is given back as it is read, so that the disk never holds the
  // raw take and its output whole side by side.
  if (!saveFile(output, codec, endsTake)) {
    // The partial output goes first, so that its space is free again before
    // anything else needs it (on a full disk the take shares it).
    output.abandon();
    return saveFailed(outputError, endsTake);
  }
  // The take is saved: its space goes back now rather than when the
  // recorder goes.
  temporaryFile.discard();
  Logger::info("[RecorderNode] Successfully saved recording to " + path);
  return true;
}

bool RecorderNode::saveFile(filesystem::ReplacingFileWriter& output, Codec codec, bool releaseAsRead) {
  // Every early return leaves the output unwritten: the writer's destructor
  // removes what it began beside the target.
  const std::uint64_t frameBytes = static_cast<std::uint64_t>(numberOfChannels) * sizeof(float);
  const std::uint64_t frames = takeFrames(temporaryFile);

  // The writer's reason where it has one (it names the path), else what
  // failed here.
  const auto failed = [&](const std::string& otherwise) {
    outputError = output.getError();
    if (outputError.empty()) outputError = output.getTargetPath() + ": " + otherwise;
    Logger::error("[RecorderNode] Could not save output file. " + outputError);
    return false;
  };
  const std::uint32_t rate = takeSampleRate();
  AudioEncoder::Stream encoder(codec, numberOfChannels, rate, frames,
                               [&output](const std::uint8_t* bytes, std::size_t size) { return output.write(bytes, size); });
  if (!encoder.isOpen()) {
    return failed("the " + fileExtensionFromCodec(codec) + " encoder refused " + std::to_string(frames) +
                  " frames of " + std::to_string(numberOfChannels) + " channels at " + std::to_string(rate) + " Hz");
  }
  const std::uint64_t framesPerStep = std::max<std::uint64_t>(1, readBackSamples / numberOfChannels);
  std::vector<float> samples(static_cast<std::size_t>(framesPerStep * numberOfChannels));
  std::uint64_t released = 0;
  for (std::uint64_t done = 0; done < frames; done += framesPerStep) {
    const std::uint64_t count = std::min(framesPerStep, frames - done);
    if (!temporaryFile.read(done * frameBytes, samples.data(), static_cast<std::size_t>(count * frameBytes)))
      return failed("its recording could not be read back from the temporary file");
    if (!encoder.write(samples.data(), count)) return failed("encoding failed");
    // What was read back is not needed again: its pages go back as the
    // output's pages arrive, rather than all at once when the file is removed.
    const std::uint64_t read = (done + count) * frameBytes;
    if (releaseAsRead && read - released >= releaseBytes) {
      temporaryFile.release(released, read - released);
      released = read;
    }
  }
  if (!encoder.finish()) return failed("encoding failed");
  if (!output.commit()) return failed("it could not be committed");
  return true;
}

Result<void> RecorderNode::setValue(const std::string& key, const OZAny& value) {
  if (key == kIsRealTime) {
    if (!setIsRealtime(OZAny::convert<bool>(value)))
      return makeError<void>("[RecorderNode] isRealTime cannot be changed while recording.");
    getChanges().note();  // as Node::setValue notes the keys it sets
    return {};
  }
  return SingleBusAudioSinkNode::setValue(key, value);
}

Result<OZAny> RecorderNode::getValue(const std::string& key) {
  if (key == kIsRealTime) return makeSuccess<OZAny>(OZAny(getIsRealtime()));
  if (key == kIsRecording) return makeSuccess<OZAny>(OZAny(getIsRecording()));
  return SingleBusAudioSinkNode::getValue(key);
}

}  // namespace orvane

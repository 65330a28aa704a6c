#include "AudioEngine/AudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioGraph/AudioGraph.h"
#include "Logging/Logger.h"
#include "Logging/ReservedText.h"

namespace orvane {

namespace {

/// Identifiers shift when the default device or the device set changes, so
/// two descriptions name the same device when their names agree; only
/// without a name does the identifier decide.
bool sameDevice(const SystemAudioDevice& a, const SystemAudioDevice& b) {
  if (!a.name.empty() && !b.name.empty()) return a.name == b.name;
  return a.id == b.id;
}

void clearChannels(float** channels, unsigned count, unsigned frames) {
  if (channels == nullptr) return;
  for (unsigned c = 0; c < count; ++c) {
    if (channels[c] != nullptr) std::memset(channels[c], 0, sizeof(float) * frames);
  }
}

}  // namespace

AudioEngine::AudioEngine(AudioIO::AudioAPI api, const StreamParameters& params)
    : primary(std::make_unique<AudioIO>(api, params, &AudioEngine::audioProcessingCallback, this)) {
  firstBlockRefusal.reserve(firstBlockRefusalCapacity);
}

AudioEngine::~AudioEngine() {
  if (running.load()) stop();
  {
    std::lock_guard<std::mutex> lock(outputsMutex);
    for (auto& output : outputs) stopSecondaryOutput(output.get());
    outputs.clear();
  }
  delete feedList.exchange(nullptr);  // the primary stream is stopped: no feed runs
  primary.reset();
}

Result<void> AudioEngine::start(AudioGraph* newGraph, const StreamParameters& params) {
  if (running.exchange(true)) return makeError<void>("Start is called but the engine is already running");
  if (newGraph == nullptr) {
    running.store(false);
    return makeError<void>("Could not start audio engine: no audio graph given");
  }
  streamParameters = params;
  graph = newGraph;

  const Result<void> graphStart = graph->start();
  if (graphStart.isError()) {
    running.store(false);
    return graphStart;
  }
  firstBlock.store(FirstBlock::pending);
  refusals.reset();
  takenShape = BlockShape();
  const AudioIO::Error code =
      primary->start(graph->isInputNodeConnected(), graph->isOutputNodeConnected(), streamParameters);
  if (code != AudioIO::noError) {
    running.store(false);
    (void)graph->stop();
    return makeError<void>("Could not start audio engine: " + AudioIO::getErrorString(code));
  }
  // A graph that refuses the stream's first block for a reason no later
  // event can lift (bus counts the stream cannot give, blocks beyond its
  // buffers, formats a node was built for, a node that threw) would refuse
  // every block: the host hears it here, with the graph's reason, and the
  // engine does not run on in silence. A refusal that waits for something
  // outside the graph (a pipe made after the start) lets the engine run: the
  // stream thread has logged it, and the graph takes up the first block it
  // accepts.
  if (awaitFirstBlock() == FirstBlock::refusedForGood) {
    running.store(false);
    primary->stop();
    (void)graph->stop();
    std::string text = "Could not start audio engine: the audio graph refused its first block";
    if (!firstBlockRefusal.empty()) text += ": " + firstBlockRefusal;
    return makeError<void>(text + ".");
  }
  // The rate the stream actually runs at: secondary outputs convert from it.
  primaryRate = primary->getSampleRate();

  std::vector<uint32_t> onPrimaryDevice;
  {
    std::lock_guard<std::mutex> lock(outputsMutex);
    for (auto& output : outputs) {
      if (isPrimaryOutputDevice(output->getDevice())) {
        onPrimaryDevice.push_back(output->getId());
        continue;
      }
      if (output->isRunning()) continue;
      const Result<void> started = startSecondaryOutput(output.get());
      if (started.isError()) {
        Logger::warning("[AudioEngine] Failed to start secondary output " + std::to_string(output->getId()) + ": " +
                        started.error());
      }
    }
  }
  for (uint32_t id : onPrimaryDevice) (void)removeSecondaryOutput(id);
  return {};
}

Result<void> AudioEngine::stop() {
  if (!running.exchange(false)) return makeError<void>("Stop is called but the engine is not running");
  {
    std::lock_guard<std::mutex> lock(outputsMutex);
    // Every stream starts playing out what its device still queues at once,
    // so the play-outs overlap instead of adding up; each stop below then
    // waits for its own.
    for (auto& output : outputs)
      if (output->isRunning() && output->getAudioIO() != nullptr) output->getAudioIO()->beginStop();
    primary->beginStop();
    for (auto& output : outputs) stopSecondaryOutput(output.get());
  }
  primary->stop();
  const Result<void> graphStop = graph->stop();
  if (graphStop.isError()) return makeError<void>("Could not stop audio graph: " + graphStop.error());
  return {};
}

std::vector<SystemAudioDevice> AudioEngine::getAudioDevices() { return primary->getAudioDevices(); }

std::vector<SystemAudioDevice> AudioEngine::getInputDevices() { return primary->getInputDevices(); }

std::vector<SystemAudioDevice> AudioEngine::getOutputDevices() { return primary->getOutputDevices(); }

std::optional<SystemAudioDevice> AudioEngine::getCurrentInputDevice() const { return primary->getCurrentInputDevice(); }

std::optional<SystemAudioDevice> AudioEngine::getCurrentOutputDevice() const {
  return primary->getCurrentOutputDevice();
}

bool AudioEngine::isPrimaryOutputDevice(const SystemAudioDevice& device) const {
  const std::optional<SystemAudioDevice> current = primary->getCurrentOutputDevice();
  return current && sameDevice(*current, device);
}

uint32_t AudioEngine::ringCapacityFrames(uint32_t primaryRate, uint32_t deviceRate, uint32_t preferredBufferSize) {
  const uint64_t rate = std::min<uint64_t>(std::max(primaryRate != 0 ? primaryRate : 48000u,
                                                    deviceRate != 0 ? deviceRate : 48000u),
                                           maxSizingRate);
  if (preferredBufferSize == 0) return static_cast<uint32_t>(rate);  // one second at the higher rate
  // A ring of one block drops frames whenever the two device clocks drift
  // against each other; several blocks and some milliseconds absorb that.
  const uint64_t frames =
      std::max(uint64_t{preferredBufferSize} * minRingBlocks, rate * minRingMilliseconds / 1000);
  return static_cast<uint32_t>(std::min<uint64_t>(frames, maxSizingRate));
}

SecondaryOutput::Buffering AudioEngine::secondaryBuffering(const StreamTiming& primary, const StreamTiming& device,
                                                           uint32_t preferredBufferSize) {
  const uint64_t deviceRate = std::min<uint64_t>(device.sampleRate != 0 ? device.sampleRate : 48000u, maxSizingRate);
  const uint64_t primaryRate =
      std::min<uint64_t>(primary.sampleRate != 0 ? primary.sampleRate : deviceRate, maxSizingRate);
  const auto burst = [](const StreamTiming& stream, uint64_t rate) -> uint64_t {
    const uint64_t block = std::min<uint64_t>(stream.blockFrames, maxSizingRate);
    if (stream.latencyFrames != 0) {
      return std::max<uint64_t>(std::min<uint64_t>(stream.latencyFrames, maxSizingRate), block);
    }
    return std::max<uint64_t>(block, (rate * unreportedBurstMilliseconds + 999) / 1000);
  };
  const uint64_t consumer = burst(device, deviceRate);
  const uint64_t producer = (burst(primary, primaryRate) * deviceRate + primaryRate - 1) / primaryRate;
  const uint64_t prime = std::max(consumer + producer, 2 * std::min<uint64_t>(device.blockFrames, maxSizingRate));
  // The fill swings around the prime level by up to a burst of each side
  // (and their jitter) depending on the phase playback started at.
  const uint64_t capacity = std::min<uint64_t>(
      std::max<uint64_t>(2 * prime, ringCapacityFrames(primary.sampleRate, device.sampleRate, preferredBufferSize)),
      maxSizingRate);
  SecondaryOutput::Buffering buffering;
  buffering.ringCapacityFrames = static_cast<uint32_t>(capacity);
  // Bounded: room for a primary burst stays free above the prime level.
  buffering.primeFrames = static_cast<uint32_t>(std::min(prime, capacity - std::min(producer, capacity / 2)));
  return buffering;
}

Result<uint32_t> AudioEngine::addSecondaryOutput(const SecondaryOutputConfig& config) {
  const SystemAudioDevice& device = config.device;
  if (!device.isValid() || !device.isOutputDevice()) return makeError<uint32_t>("Invalid output device specified");
  if (isPrimaryOutputDevice(device)) return makeError<uint32_t>("Device is already used as primary output");

  // A host-given count is capped at what the device has and refused beyond
  // what a stream can carry, before anything is allocated.
  uint32_t channels = config.numberOfChannels == 0 ? device.outputChannels : config.numberOfChannels;
  channels = std::min(channels, device.outputChannels);
  if (channels > AudioIO::maxChannels) {
    return makeError<uint32_t>(AudioIO::getErrorString(AudioIO::invalidParameter));
  }

  std::lock_guard<std::mutex> lock(outputsMutex);
  for (const auto& output : outputs) {
    if (sameDevice(output->getDevice(), device)) {
      return makeError<uint32_t>("Device is already used as secondary output");
    }
  }
  const uint32_t id = nextOutputId.fetch_add(1);
  const uint32_t capacity =
      ringCapacityFrames(primaryRate, device.preferredSampleRate, streamParameters.preferredBufferSize);
  outputs.push_back(std::make_unique<SecondaryOutput>(id, device, channels, capacity));
  SecondaryOutput* output = outputs.back().get();
  publishFeedList();
  if (running.load()) {
    const Result<void> started = startSecondaryOutput(output);
    if (started.isError()) {
      Logger::warning("[AudioEngine] Failed to start secondary output " + std::to_string(id) + ": " + started.error());
    }
  }
  Logger::info("[AudioEngine] Added secondary output " + std::to_string(id) + " for device: " + device.name);
  return makeSuccess<uint32_t>(id);
}

Result<void> AudioEngine::removeSecondaryOutput(uint32_t id) {
  std::unique_ptr<SecondaryOutput> removed;
  {
    std::lock_guard<std::mutex> lock(outputsMutex);
    auto found = std::find_if(outputs.begin(), outputs.end(), [id](const auto& output) { return output->getId() == id; });
    if (found == outputs.end()) {
      return makeError<void>("Secondary output with ID " + std::to_string(id) + " not found");
    }
    stopSecondaryOutput(found->get());
    removed = std::move(*found);
    outputs.erase(found);
    publishFeedList();  // returns once no feed can still see the output
  }
  removed.reset();
  Logger::info("[AudioEngine] Removed secondary output " + std::to_string(id));
  return {};
}

void AudioEngine::clearSecondaryOutputs() {
  std::vector<std::unique_ptr<SecondaryOutput>> removed;
  {
    std::lock_guard<std::mutex> lock(outputsMutex);
    for (auto& output : outputs) stopSecondaryOutput(output.get());
    removed.swap(outputs);
    publishFeedList();
  }
  removed.clear();
  Logger::info("[AudioEngine] Cleared all secondary outputs");
}

std::vector<SystemAudioDevice> AudioEngine::getSecondaryOutputs() {
  std::lock_guard<std::mutex> lock(outputsMutex);
  std::vector<SystemAudioDevice> devices;
  for (const auto& output : outputs) devices.push_back(output->getDevice());
  return devices;
}

bool AudioEngine::isSecondaryOutputRunning(uint32_t id) {
  std::lock_guard<std::mutex> lock(outputsMutex);
  for (const auto& output : outputs) {
    if (output->getId() == id) return output->isRunning();
  }
  return false;
}

std::optional<SecondaryOutputStatus> AudioEngine::getSecondaryOutputStatus(uint32_t id) {
  std::lock_guard<std::mutex> lock(outputsMutex);
  for (const auto& output : outputs) {
    if (output->getId() != id) continue;
    SecondaryOutputStatus status;
    status.deviceRate = output->getDeviceRate();
    status.ringCapacityFrames = output->getRingCapacityFrames();
    status.primeFrames = output->getPrimeFrames();
    status.queuedFrames = output->getQueuedFrames();
    status.overflows = output->getOverflowCount();
    status.underruns = output->getUnderrunCount();
    return status;
  }
  return std::nullopt;
}

Result<void> AudioEngine::startSecondaryOutput(SecondaryOutput* output) {
  if (output->isRunning()) return {};
  StreamParameters parameters;
  parameters.selectedOutputDevice = output->getDevice();
  parameters.numberOfOutputChannels = output->getNumberOfChannels();
  auto io = std::make_unique<AudioIO>(primary->getAPI(), parameters, &AudioEngine::secondaryOutputCallback, output);
  const AudioIO::Error code = io->start(false, true, parameters);
  if (code != AudioIO::noError) return makeError<void>("Failed to start secondary AudioIO: " + AudioIO::getErrorString(code));

  // The rate the device stream opened at (its preferred rate unless that
  // did not open).
  uint32_t deviceRate = io->getSampleRate();
  if (deviceRate == 0) {
    if (auto current = io->getCurrentOutputDevice()) deviceRate = current->preferredSampleRate;
  }
  // Sized from both streams as they opened, before the output runs.
  const SecondaryOutput::Buffering buffering = secondaryBuffering(
      {primaryRate, primary->getBufferFrames(), primary->getStreamLatency()},
      {deviceRate, io->getBufferFrames(), io->getStreamLatency()}, streamParameters.preferredBufferSize);
  output->setAudioIO(std::move(io));
  const Result<void> began = output->beginPlayback(primaryRate, deviceRate, buffering);
  if (began.isError()) {
    output->setAudioIO(nullptr);
    return began;
  }
  const std::string id = std::to_string(output->getId());
  if (output->isResampling()) {
    Logger::info("[AudioEngine] Secondary output " + id + " resampling from " + std::to_string(primaryRate) + " to " +
                 std::to_string(deviceRate));
  }
  Logger::info("[AudioEngine] Secondary output " + id + " plays from " + std::to_string(buffering.primeFrames) +
               " queued frames of a ring of " + std::to_string(buffering.ringCapacityFrames));
  Logger::info("[AudioEngine] Started secondary output " + id + " on device: " + output->getDevice().name);
  return {};
}

void AudioEngine::stopSecondaryOutput(SecondaryOutput* output) {
  if (!output->isRunning()) return;
  output->endPlayback();
  waitForFeedToFinish();    // the feed may be inside this output's ring
  output->setAudioIO(nullptr);  // stops the device stream: render is done too
  output->reset();
  Logger::info("[AudioEngine] Stopped secondary output " + std::to_string(output->getId()));
}

void AudioEngine::publishFeedList() {
  auto* next = new FeedList;
  for (const auto& output : outputs) next->outputs.push_back(output.get());
  FeedList* previous = feedList.exchange(next);
  waitForFeedToFinish();
  delete previous;
}

std::chrono::milliseconds AudioEngine::firstBlockWait() const {
  const std::chrono::milliseconds wait(firstBlockWaitMilliseconds);
  const AudioGraphResampler* resampler = graph->getResampler();
  if (resampler == nullptr || resampler->getGraphSampleRate() <= 0 || resampler->getBufferSize() <= 0) return wait;
  // The stream's first blocks fill the graph's first block of its own; with
  // an output side, that block's output reaches the stream only once the
  // output has primed, one graph block plus one stream block later (see
  // AudioGraphResampler). Two of each bound the stream time that takes, so
  // the wait sees the block whatever its length. Finite: a graph block is
  // at most 48000 frames, and so is a stream block the graph takes (the
  // size taken for a stream that does not report its block, with 8000 Hz
  // for one that does not report its rate).
  const double graphBlock = static_cast<double>(resampler->getBufferSize()) / resampler->getGraphSampleRate();
  const std::uint32_t rate = primary->getSampleRate();
  const std::uint32_t frames = primary->getBufferFrames();
  const double streamBlock =
      static_cast<double>(frames != 0 ? frames : AudioGraphResampler::maxNumberOfFrames) / (rate != 0 ? rate : 8000);
  return wait + std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(2000.0 * (graphBlock + streamBlock))));
}

AudioEngine::FirstBlock AudioEngine::awaitFirstBlock() {
  const auto deadline = std::chrono::steady_clock::now() + firstBlockWait();
  FirstBlock outcome = firstBlock.load();
  while (outcome == FirstBlock::pending && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    outcome = firstBlock.load();
  }
  // No longer awaited: a first block that comes later is the stream
  // thread's to report. A failed exchange reads the outcome that just came.
  if (outcome == FirstBlock::pending && firstBlock.compare_exchange_strong(outcome, FirstBlock::unawaited)) {
    return FirstBlock::unawaited;
  }
  return outcome;
}

void AudioEngine::waitForFeedToFinish() const {
  // A feed that starts from now on sees the current list and flags; only one
  // already in progress (odd sequence) can hold older ones.
  const uint64_t sequence = feedSequence.load();
  if ((sequence & 1) == 0) return;
  while (feedSequence.load() == sequence) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

bool AudioEngine::process(float** inputs, unsigned numberOfInputChannels, float** outputs,
                          unsigned numberOfOutputChannels, unsigned frames, unsigned sampleRate) noexcept {
  const bool hasOutputs = numberOfOutputChannels != 0 && outputs != nullptr && outputs[0] != nullptr;
  if (!running.load() || graph == nullptr || frames == 0 ||
      firstBlock.load(std::memory_order_relaxed) == FirstBlock::refusedForGood) {
    // Stopping: the device keeps asking for a few blocks; they stay silent.
    // So do those that come between a first block refused for good and the
    // start that fails with its reason, which the graph is not asked for:
    // nothing but the start tells that refusal.
    if (hasOutputs) clearChannels(outputs, numberOfOutputChannels, frames);
    return false;
  }
  const bool inputConnected = graph->isInputNodeConnected();
  const bool outputConnected = graph->isOutputNodeConnected();
  const bool giveInput = inputConnected && numberOfInputChannels != 0 && inputs != nullptr;
  const bool giveOutput = outputConnected && hasOutputs;
  const BlockShape shape{giveInput ? numberOfInputChannels : 0, giveOutput ? numberOfOutputChannels : 0, frames,
                         sampleRate};
  if (refusals.holds(*graph, shape == refusedShape)) {
    // Nothing the graph's answer depends on has changed since it refused:
    // asking again would only negotiate and build its texts once more.
    if (hasOutputs) clearChannels(outputs, numberOfOutputChannels, frames);
    return false;
  }
  // Read before the graph is asked: a change noted while it negotiates
  // moves the count past this, and the next block asks again. A graph that
  // took a block of this very shape negotiates nothing for this one, so
  // only a block of another shape, or one after a refusal, may be refused
  // for an answer that holds (AudioGraph::getBlockRefusalRepeats): only
  // then is the count read first.
  const bool mayBeHeld = refusals.refusing() || !(shape == takenShape);
  const uint64_t changes = mayBeHeld ? changeCount() : 0;
  bool processed = false;
  bool refused = false;
  {
    // While the graph refuses, what it and its nodes log when asked again
    // repeats or restates the reason the engine's own line gives: kept from
    // the log until the graph takes a block (its refusal is still recorded).
    std::optional<LogSilence> silence;
    if (refusals.refusing()) silence.emplace();
    try {
      std::optional<AudioBuffer<float>> input;
      std::optional<AudioBuffer<float>> output;
      if (giveInput) input.emplace(numberOfInputChannels, frames, false, sampleRate, inputs);
      if (giveOutput) output.emplace(numberOfOutputChannels, frames, false, sampleRate, outputs);
      if (input || output) {
        processed = graph->processBuffer(input ? &*input : nullptr, output ? &*output : nullptr);
        refused = !processed;
      }
    } catch (...) {
      processed = false;
    }
  }
  if (refused) refusedShape = shape;
  else if (processed) takenShape = shape;
  noteBlockOutcome(refused, processed, refused && !mayBeHeld ? changeCount() : changes);
  if (hasOutputs && (!outputConnected || !processed)) clearChannels(outputs, numberOfOutputChannels, frames);
  return processed;
}

void AudioEngine::noteBlockOutcome(bool refused, bool processed, uint64_t changes) noexcept {
  const bool first = firstBlock.load(std::memory_order_relaxed) == FirstBlock::pending;
  const auto publish = [this](FirstBlock outcome) {
    FirstBlock expected = FirstBlock::pending;
    return firstBlock.compare_exchange_strong(expected, outcome);
  };
  if (!refused) {
    // A graph with a rate of its own runs its first block of its own only
    // once the stream's input fills one, and one of its own blocks that
    // fails reaches the stream's answer only with the block that gets its
    // output: until its first was taken, a block it took says nothing of
    // how that one went (AudioGraph::getFirstOwnBlock).
    if (first && (!processed || graph->getFirstOwnBlock() == AudioGraph::FirstOwnBlock::taken))
      publish(FirstBlock::ran);
    refusals.noteTaken();
    return;
  }
  if (!first || refusals.refusing()) {
    refusals.noteRefused(*graph, changes);
    return;
  }
  const bool lasting = graph->getBlockRefusalKind() == AudioGraph::BlockRefusalKind::lasting;
  // Copied within its reserved room before the outcome is published; start
  // reads it only once it saw the outcome.
  firstBlockRefusal.assign(fitting(firstBlockRefusal, graph->getBlockRefusal()));
  // A lasting refusal is the start's error, unless the start stopped waiting.
  if (lasting && publish(FirstBlock::refusedForGood)) {
    refusals.noteRefused(*graph, changes, true);
    return;
  }
  refusals.noteRefused(*graph, changes);
  // Published after the line: a start the refusal lets pass returns with
  // the reason in the log.
  if (!lasting) publish(FirstBlock::refusedForNow);
}

uint64_t AudioEngine::changeCount() const noexcept { return graph->getChangeCount(); }

void AudioEngine::feedSecondaryOutputs(float** outputs, unsigned numberOfOutputChannels, unsigned frames,
                                       unsigned sampleRate) noexcept {
  feedSequence.fetch_add(1);  // odd: inside
  if (const FeedList* list = feedList.load()) {
    for (SecondaryOutput* output : list->outputs) output->feed(outputs, numberOfOutputChannels, frames, sampleRate);
  }
  feedSequence.fetch_add(1);
}

void AudioEngine::audioProcessingCallback(float** inputs, unsigned nIn, float** outputs, unsigned nOut,
                                          unsigned frames, unsigned sampleRate, void* engine) {
  auto* self = static_cast<AudioEngine*>(engine);
  self->process(inputs, nIn, outputs, nOut, frames, sampleRate);
  if (nOut != 0 && outputs != nullptr) self->feedSecondaryOutputs(outputs, nOut, frames, sampleRate);
}

void AudioEngine::secondaryOutputCallback(float** /*inputs*/, unsigned /*nIn*/, float** outputs, unsigned nOut,
                                          unsigned frames, unsigned /*sampleRate*/, void* output) {
  static_cast<SecondaryOutput*>(output)->render(outputs, nOut, frames);
}

}  // namespace orvane

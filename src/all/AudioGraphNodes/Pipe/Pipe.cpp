#include "AudioGraphNodes/Pipe/Pipe.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace orvane {

// The process-wide registry of pipes by name and of the readers whose
// resolved pointers follow it. Control side only; every operation holds the
// mutex, and every change of names ends by re-resolving the readers.
class PipeRegistry {
 public:
  static PipeRegistry& instance() {
    static PipeRegistry registry;
    return registry;
  }

  void add(Pipe& pipe) {
    std::lock_guard<std::mutex> lock(mutex);
    pipes[pipe.name] = &pipe;
    resolveAll();
  }

  void remove(Pipe& pipe) {
    std::lock_guard<std::mutex> lock(mutex);
    eraseIfOwn(pipe);
    resolveAll();
    waitForBlocksInProgress();
  }

  bool rename(Pipe& pipe, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    if (pipes.count(name) != 0) return false;
    eraseIfOwn(pipe);
    pipe.name = name;
    pipes[name] = &pipe;
    resolveAll();
    return true;
  }

  std::string nameOf(const Pipe& pipe) {
    std::lock_guard<std::mutex> lock(mutex);
    return pipe.name;
  }

  Pipe* find(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    return lookup(name);
  }

  void addReader(PipeReader& reader) {
    std::lock_guard<std::mutex> lock(mutex);
    readers.insert(&reader);
  }

  void removeReader(PipeReader& reader) {
    std::lock_guard<std::mutex> lock(mutex);
    readers.erase(&reader);
  }

  void setReaderID(PipeReader& reader, const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex);
    reader.pipeID = id;
    reader.idSet.store(!id.empty());
    reader.resolved.store(lookup(id));
  }

  std::string readerID(const PipeReader& reader) {
    std::lock_guard<std::mutex> lock(mutex);
    return reader.pipeID;
  }

 private:
  Pipe* lookup(const std::string& name) const {
    if (name.empty()) return nullptr;
    const auto found = pipes.find(name);
    return found == pipes.end() ? nullptr : found->second;
  }

  // A pipe whose name was taken over by a newer pipe no longer owns the
  // entry and must not remove the newer one's.
  void eraseIfOwn(const Pipe& pipe) {
    const auto found = pipes.find(pipe.name);
    if (found != pipes.end() && found->second == &pipe) pipes.erase(found);
  }

  void resolveAll() {
    for (PipeReader* reader : readers) reader->resolved.store(lookup(reader->pipeID));
  }

  // After resolveAll no new block can find the removed pipe; a block that
  // found it before is still in progress (odd sequence number). Waiting for
  // each such number to change waits out at most one block per reader. The
  // mutex stays held: a reader in progress cannot be destroyed meanwhile (a
  // reader goes only when its blocks are over), and blocks never take it.
  void waitForBlocksInProgress() {
    for (PipeReader* reader : readers) {
      const std::uint32_t sequence = reader->blockSequence.load();
      if (sequence % 2 == 0) continue;
      while (reader->blockSequence.load() == sequence) std::this_thread::yield();
    }
  }

  std::mutex mutex;
  std::map<std::string, Pipe*> pipes;
  std::set<PipeReader*> readers;
};

// ---------------------------------------------------------------------------
// Reader

PipeReader::PipeReader() { PipeRegistry::instance().addReader(*this); }

PipeReader::~PipeReader() { PipeRegistry::instance().removeReader(*this); }

void PipeReader::setPipeID(const std::string& id) { PipeRegistry::instance().setReaderID(*this, id); }

std::string PipeReader::getPipeID() const { return PipeRegistry::instance().readerID(*this); }

PipeReader::Block::Block(PipeReader& reader) : reader(reader) {
  reader.blockSequence.store(reader.blockSequence.load(std::memory_order_relaxed) + 1);
  pipe = reader.resolved.load();
}

PipeReader::Block::~Block() {
  reader.blockSequence.store(reader.blockSequence.load(std::memory_order_relaxed) + 1);
}

// ---------------------------------------------------------------------------
// Pipe

Counter Pipe::pipeCounter;

Pipe::Pipe() : name(getNextPipeID()) { PipeRegistry::instance().add(*this); }

Pipe::~Pipe() { PipeRegistry::instance().remove(*this); }

std::string Pipe::getName() const { return PipeRegistry::instance().nameOf(*this); }

bool Pipe::setName(const std::string& newName) { return PipeRegistry::instance().rename(*this, newName); }

Pipe* Pipe::getPipeByID(const std::string& id) { return PipeRegistry::instance().find(id); }

std::string Pipe::getNextPipeID() { return "pipe" + std::to_string(pipeCounter.getNext()); }

bool Pipe::setBusFormat(const AudioBusFormat& format) {
  if (format.sampleRate != sampleRate || format.numberOfChannels != numberOfChannels) hasData = false;
  sampleRate = format.sampleRate;
  numberOfChannels = format.numberOfChannels;
  return true;
}

bool Pipe::fits(const AudioBuffer<float>* buffer) const {
  if (buffer == nullptr) return false;
  if (buffer->getSampleRate() != sampleRate || buffer->getNumberOfChannels() != numberOfChannels) return false;
  if (buffer->getNumberOfFrames() > maxNumberOfFrames) return false;
  if (numberOfChannels == 1) return true;
  return numberOfChannels == 2 && !buffer->getIsInterleaved();
}

bool Pipe::consume(const AudioBus& bus) {
  const AudioBuffer<float>* buffer = bus.getBuffer();
  if (!fits(buffer)) return false;
  const std::size_t bytes = static_cast<std::size_t>(buffer->getNumberOfFrames()) * sizeof(float);
  for (std::uint32_t c = 0; c < numberOfChannels; ++c)
    std::memcpy(store.getBuffers()[c], buffer->getReadPointer(c), bytes);
  hasData = true;
  return true;
}

bool Pipe::produce(const AudioBus& bus) {
  AudioBuffer<float>* buffer = bus.getBuffer();
  if (!fits(buffer) || !hasData) return false;
  const std::size_t bytes = static_cast<std::size_t>(buffer->getNumberOfFrames()) * sizeof(float);
  for (std::uint32_t c = 0; c < numberOfChannels; ++c)
    std::memcpy(buffer->getWritePointer(c), store.getBuffers()[c], bytes);
  hasData = false;
  return true;
}

}  // namespace orvane

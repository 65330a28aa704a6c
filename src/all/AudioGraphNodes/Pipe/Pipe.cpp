#include "AudioGraphNodes/Pipe/Pipe.h"

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "AudioGraph/GraphChanges.h"

namespace orvane {

// The process-wide registry of pipes by name and of the readers whose
// resolved pointers follow it. Control side only; every operation holds the
// mutex. Readers are indexed by the identifier they read, so creating,
// renaming or destroying a pipe re-resolves only the readers of the names it
// takes or leaves: the cost of a change does not grow with the number of
// pipes and readers elsewhere.
class PipeRegistry {
 public:
  static PipeRegistry& instance() {
    static PipeRegistry registry;
    return registry;
  }

  // Every change of what a name resolves to is noted in the changes of the
  // readers of that name (and of no others) once they point at the new
  // pipe: a graph refusing its blocks for want of a pipe is then asked
  // again, and finds it, while pipes under other names cost it nothing.
  void add(Pipe& pipe) {
    std::lock_guard<std::mutex> lock(mutex);
    pipes[pipe.name] = &pipe;
    resolveReadersOf(pipe.name);
  }

  void remove(Pipe& pipe) {
    std::lock_guard<std::mutex> lock(mutex);
    if (eraseIfOwn(pipe)) resolveReadersOf(pipe.name);
  }

  bool rename(Pipe& pipe, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    if (pipes.count(name) != 0) return false;
    if (eraseIfOwn(pipe)) resolveReadersOf(pipe.name);
    pipe.name = name;
    pipes[name] = &pipe;
    resolveReadersOf(name);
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

  // A reader starts without identifier, so it is indexed only once it has one.
  void removeReader(PipeReader& reader) {
    std::lock_guard<std::mutex> lock(mutex);
    unindex(reader);
  }

  void setReaderID(PipeReader& reader, const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex);
    unindex(reader);
    reader.pipeID = id;
    reader.idSet.store(!id.empty());
    if (!id.empty()) readersByID[id].insert(&reader);
    point(reader, lookup(id));
    noteChange(reader);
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
  // entry and must not remove the newer one's. True when it did own it.
  bool eraseIfOwn(const Pipe& pipe) {
    const auto found = pipes.find(pipe.name);
    if (found == pipes.end() || found->second != &pipe) return false;
    pipes.erase(found);
    return true;
  }

  void unindex(PipeReader& reader) {
    const auto group = readersByID.find(reader.pipeID);
    if (group == readersByID.end()) return;
    group->second.erase(&reader);
    if (group->second.empty()) readersByID.erase(group);
  }

  void resolveReadersOf(const std::string& name) {
    const auto group = readersByID.find(name);
    if (group == readersByID.end()) return;
    Pipe* pipe = lookup(name);
    for (PipeReader* reader : group->second) {
      point(*reader, pipe);
      noteChange(*reader);
    }
  }

  static void noteChange(PipeReader& reader) {
    if (reader.changes != nullptr) reader.changes->note();
  }

  // Points the reader at `pipe`. A block of the reader that found the pipe
  // it pointed at before may still be using it; once the new pointer is
  // stored no new block can find the old pipe, and waiting for the block in
  // progress (odd sequence number) to end waits out at most one block. So a
  // pipe that no reader points at is used by no block, and a destructor that
  // has unregistered its pipe (re-pointing that name's readers here) may free
  // it at once, whichever readers pointed at it before a rename, a newer
  // pipe taking its name, or an identifier change. The exchange and the
  // block's sequence number are sequentially consistent: either a block loads
  // the new pointer or this sees that block in progress. The mutex stays
  // held: a reader in progress cannot be destroyed meanwhile (a reader goes
  // only when its blocks are over), and blocks never take it.
  static void point(PipeReader& reader, Pipe* pipe) {
    Pipe* previous = reader.resolved.exchange(pipe);
    if (previous == nullptr || previous == pipe) return;
    const std::uint32_t sequence = reader.blockSequence.load();
    if (sequence % 2 == 0) return;
    while (reader.blockSequence.load() == sequence) std::this_thread::yield();
  }

  std::mutex mutex;
  std::map<std::string, Pipe*> pipes;
  std::unordered_map<std::string, std::unordered_set<PipeReader*>> readersByID;
};

// ---------------------------------------------------------------------------
// Reader

PipeReader::PipeReader() = default;

PipeReader::PipeReader(GraphChanges& changes) : changes(&changes) {}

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

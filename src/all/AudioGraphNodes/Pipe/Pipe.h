#pragma once
// A named pipe that carries one block of audio from a pipe sink node to the
// pipe sources that name it, without an audio connection between them, so a
// graph can feed audio back (or pass it to another graph) without a cycle.
//
//   PipeSinkNode sink(config);                  // owns "pipe1"
//   PipeSourceNode source(config);
//   source.setValue("pipeID", "pipe1");         // reads sink's blocks
//
// A source that runs before the sink in a block reads what the sink wrote
// in the previous block: one block of delay. One block is held at a time:
// a second write replaces it, a second read finds nothing. Mono and stereo
// are carried, up to 48000 frames; a format change on either side drops the
// held block.
//
// Registry: every pipe is registered process-wide under its name (generated
// "pipe1", "pipe2", ... from one counter; a pipe may be renamed). The
// registry is used on the control side only and guarded by a mutex there.
// A reading end (PipeReader, held by each pipe source) does not look the
// pipe up per block: it holds the resolved pipe in an atomic pointer, which
// the registry updates whenever a pipe is created, renamed or destroyed and
// whenever the reader's identifier changes. The registry indexes readers by
// the identifier they read, so such a change touches only the readers of
// the names it concerns: building or tearing down many pipes costs in
// proportion to their number. Each change is noted in the changes of the
// readers it touches (a pipe source's own, see GraphChanges.h) once they
// point at the new pipe, so that a graph refusing its blocks for want of a
// pipe is asked again, and one waiting for another name is not.
//
// Hand-over between the threads
// -----------------------------
// The block data (format, held block, has-data flag) belongs to the
// processing thread that runs the sink and its sources, which must be one
// thread, as when both are in one graph or in graphs processed by the same
// engine thread. What crosses threads is only the pipe's lifetime:
//  - A reader's block raises its sequence number to odd before it loads the
//    resolved pointer and lowers it to even after its last use of the pipe.
//  - Whenever the registry points a reader away from a pipe (the pipe is
//    destroyed or renamed, a newer pipe takes its name, the reader's
//    identifier changes), it stores the new pointer and then, when the
//    reader's sequence number is odd, waits until it changes. All of these
//    accesses are sequentially consistent, so either a block loads the new
//    pointer or the registry sees that block in progress and waits it out.
//    A block therefore only ever uses the pipe its reader points at, and a
//    pipe's destructor (control thread), which unregisters the pipe and so
//    points that name's readers away from it, leaves no block using it.
//  - A new pipe is complete before it is registered and published to the
//    readers, so a block that finds it sees it whole.
//
// Threads: construction, destruction, naming and the registry on control
// threads; setBusFormat, consume and produce on the processing thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "AudioData.h"
#include "AudioGraph/AudioBus/AudioBus.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormat.h"
#include "AudioGraph/GraphChanges.h"
#include "Object/Counter.h"

namespace orvane {

class Pipe;

/// The reading end of a pipe, held by a pipe source: the identifier it reads
/// and the pipe registered under it.
class PipeReader {
 public:
  /// Identifier empty, no pipe; its changes are noted nowhere.
  PipeReader();
  /// As above; every change of the identifier or of the pipe registered
  /// under it is noted in `changes` (its pipe source's), which must outlive
  /// the reader.
  explicit PipeReader(GraphChanges& changes);
  /// Unregisters it. No block of the reader may be running.
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  /// Control thread: stores the identifier (unchecked) and resolves it.
  void setPipeID(const std::string& id);
  std::string getPipeID() const;
  /// Any thread: the identifier is not empty.
  bool hasPipeID() const { return idSet.load(); }

  /// Processing thread: the pipe registered under the identifier, valid
  /// until the block ends; null when there is none.
  class Block {
   public:
    explicit Block(PipeReader& reader);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Pipe* getPipe() const { return pipe; }

   private:
    PipeReader& reader;
    Pipe* pipe;
  };

 private:
  friend class Pipe;
  friend class PipeRegistry;

  GraphChanges* changes = nullptr;
  std::string pipeID;  // control side, under the registry's mutex
  std::atomic<bool> idSet{false};
  std::atomic<Pipe*> resolved{nullptr};
  // Odd while a block is in progress; written by the processing thread only.
  std::atomic<std::uint32_t> blockSequence{0};
};

class Pipe {
 public:
  /// The most frames one block may carry.
  static constexpr std::uint32_t maxNumberOfFrames = 48000;

  /// Numbers the generated names of the process: the first pipe is "pipe1".
  static Counter pipeCounter;

  /// Control thread. Takes the next generated name, 48000 Hz stereo and an
  /// empty, zeroed store, then registers under its name (replacing whatever
  /// the registry held under it).
  Pipe();
  /// Control thread. Removes its registry entry (only when the entry is this
  /// pipe) and waits out any block of that name's readers that may still use
  /// it.
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  std::string getName() const;
  /// False, changing nothing, when the registry already holds `name` (this
  /// pipe's own name included); otherwise the pipe is registered under the
  /// new name only.
  bool setName(const std::string& name);

  /// Control thread: the pipe registered under `id`, or null.
  static Pipe* getPipeByID(const std::string& id);
  /// "pipe" + the counter's next value.
  static std::string getNextPipeID();

  /// Processing thread. Takes the format's sample rate and channel count;
  /// when either differs from before, the held block is dropped. True.
  bool setBusFormat(const AudioBusFormat& format);
  /// Processing thread. Stores the bus's block; false, storing nothing, for
  /// a bus without buffer, another rate or channel count than the pipe's,
  /// more than maxNumberOfFrames frames, or an interleaved stereo buffer.
  bool consume(const AudioBus& bus);
  /// Processing thread. Writes the held block into the bus and drops it;
  /// false, leaving the bus as it was, under the conditions of consume or
  /// without a held block.
  bool produce(const AudioBus& bus);

  std::uint32_t getSampleRate() const { return sampleRate; }
  std::uint32_t getNumberOfChannels() const { return numberOfChannels; }

 private:
  friend class PipeRegistry;

  bool fits(const AudioBuffer<float>* buffer) const;

  std::string name;  // under the registry's mutex
  std::uint32_t sampleRate = 48000;
  std::uint32_t numberOfChannels = 2;
  bool hasData = false;
  buffer::AudioData<float> store{2, maxNumberOfFrames};
};

}  // namespace orvane

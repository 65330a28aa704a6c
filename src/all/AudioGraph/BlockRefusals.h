#pragma once
// What a caller that hands a graph its blocks keeps about the blocks the
// graph refuses: whether the next block may leave the graph unasked, and
// the lines that tell the log. The real-time engine's stream thread keeps
// one for its graph and each subgraph node one for its inner graph, so a
// graph that waits costs whatever runs it the same: nothing.
//
// Asking again. While the graph refuses with its answer to the block's
// formats (AudioGraph::getBlockRefusalRepeats), a block of the same shape
// leaves it unasked until its change count (AudioGraph::getChangeCount, as
// read before it was asked) has moved: nothing its answer depends on is
// different, and asking would negotiate formats and build the refusal's
// texts on every block. The caller tells whether a block has the refused
// one's shape, and plays silence for a block left unasked.
//
//   if (refusals.holds(graph, shape == refusedShape)) return silence();
//   const std::uint64_t seen = graph.getChangeCount();
//   if (graph.process(in, out)) {
//     refusals.noteTaken();
//   } else {
//     refusedShape = shape;
//     refusals.noteRefused(graph, seen);
//   }
//
// Lines. When the graph starts refusing, one warning gives its reason
// ("[<tag>] <subject> refuses its blocks, which play silence until it takes
// one: <why>."), once more with each new reason it gives when asked again
// (at most one such line a second; a reason held back is logged once the
// second has passed, so the log ends with the reason that stands), and when
// it takes a block again, one info line ("[<tag>] <subject> takes its
// blocks after refusing <n>."). A graph that keeps switching between the
// two (a node that throws now and then) has its first kFreeRefusalLines
// refusals since reset logged, then at most one a second; a "takes" line
// follows only a refusal logged, and counts every block refused since the
// last such line.
// What the graph and its nodes log when asked again while it refuses
// repeats or restates the reason: the caller keeps it from the log
// (LogSilence while refusing()). The lines are built in storage reserved at
// construction, so none of this allocates.
//
// Threads: the thread that hands the graph its blocks; reset while no block
// runs.

#include <cstddef>
#include <cstdint>
#include <string>

#include "AudioEngine/StreamWarningLimiter.h"

namespace orvane {

class AudioGraph;

class BlockRefusals {
 public:
  /// Switches to refusing logged before the once-a-second limit applies.
  static constexpr unsigned kFreeRefusalLines = 3;
  /// Room of the reason kept; a longer one is cut.
  static constexpr std::size_t kReasonCapacity = 2048;

  /// Every line begins "[<tag>] <subject>" (literals): "[AudioEngine] The
  /// audio graph", "[SubgraphSourceNode] Its inner graph". Reserves the room
  /// of the lines.
  BlockRefusals(const char* tag, const char* subject);

  /// Nothing refused yet: the first refusal is logged, the line limits
  /// start over.
  void reset() noexcept;
  /// The graph refused the last block it was asked for (or left unasked).
  bool refusing() const noexcept { return graphRefusing; }
  /// Before a block: true where the graph may be left unasked: it refused
  /// the last block with an answer that holds, this block has that block's
  /// shape (`sameShape`) and the graph's change count has not moved since
  /// (read only then). Such a block counts as refused, and a reason held
  /// back is logged once its second has passed.
  bool holds(const AudioGraph& graph, bool sameShape) noexcept;
  /// After asking: the graph took the block.
  void noteTaken() noexcept;
  /// After asking: the graph refused the block; `changesBefore` is its
  /// change count read before it was asked. With `toldElsewhere` a refusal
  /// that starts the graph refusing gets no line: the caller reports it
  /// (a start that fails with it).
  void noteRefused(const AudioGraph& graph, std::uint64_t changesBefore, bool toldElsewhere = false) noexcept;

 private:
  /// Whether a switch to refusing may be logged: the first
  /// kFreeRefusalLines since reset, then one per interval.
  bool admitRefusalLine() noexcept;
  /// The warning for the graph's new reason, or for a refusal held back,
  /// unless one was logged within the last interval (it then stays pending).
  void logNewReason(const AudioGraph& graph) noexcept;
  /// The refusal warning for `refusal`, which becomes the reason logged.
  void logRefusal(const std::string& refusal) noexcept;
  /// Starts `line` with "[<tag>] <subject>".
  void beginLine() noexcept;
  /// Logs `line` as a warning or an info line; a destination that throws
  /// loses it.
  void logLine(bool warning) noexcept;

  const char* const tag;
  const char* const subject;
  bool graphRefusing = false;
  /// The last refusal holds until something changes, and the change count
  /// read before it.
  bool refusalHeld = false;
  std::uint64_t refusedAtChange = 0;
  /// Blocks refused since the last "takes" line.
  std::uint64_t refusedBlocks = 0;
  /// The reason the last warning gave (reserved), whether a newer one waits
  /// for its warning, and the limit of those warnings.
  std::string loggedRefusal;
  bool newReasonPending = false;
  StreamWarningLimiter newReasonWarnings;
  /// Whether the current refusal was logged, and the limit of the lines
  /// that tell a switch to refusing.
  bool refusalLogged = false;
  unsigned freeRefusalLines = kFreeRefusalLines;
  StreamWarningLimiter refusalWarnings;
  /// The text of the lines, reserved at construction.
  std::string line;
};

}  // namespace orvane

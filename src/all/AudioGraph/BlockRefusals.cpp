#include "AudioGraph/BlockRefusals.h"

#include <charconv>
#include <string_view>

#include "AudioGraph/AudioGraph.h"
#include "Logging/Logger.h"
#include "Logging/ReservedText.h"

namespace orvane {

namespace {

// Room of the lines beside the reason they quote.
constexpr std::size_t kLineRoom = 160;

}  // namespace

BlockRefusals::BlockRefusals(const char* tag, const char* subject) : tag(tag), subject(subject) {
  loggedRefusal.reserve(kReasonCapacity);
  line.reserve(kReasonCapacity + kLineRoom);
}

void BlockRefusals::reset() noexcept {
  graphRefusing = false;
  refusalHeld = false;
  refusedAtChange = 0;
  refusedBlocks = 0;
  loggedRefusal.clear();
  newReasonPending = false;
  newReasonWarnings.reset();
  refusalLogged = false;
  freeRefusalLines = kFreeRefusalLines;
  refusalWarnings.reset();
}

bool BlockRefusals::holds(const AudioGraph& graph, bool sameShape) noexcept {
  if (!graphRefusing || !refusalHeld || !sameShape || graph.getChangeCount() != refusedAtChange) return false;
  ++refusedBlocks;
  if (newReasonPending) logNewReason(graph);
  return true;
}

void BlockRefusals::noteTaken() noexcept {
  if (!graphRefusing) return;
  graphRefusing = false;
  loggedRefusal.clear();
  newReasonPending = false;
  // A refusal held back from the log holds back this line too; the next
  // one told counts every block refused since the last.
  if (!refusalLogged) return;
  refusalLogged = false;
  char count[24];
  const auto end = std::to_chars(count, count + sizeof count, refusedBlocks).ptr;
  refusedBlocks = 0;
  beginLine();
  appendWithin(line, " takes its blocks after refusing ");
  appendWithin(line, std::string_view(count, static_cast<std::size_t>(end - count)));
  appendWithin(line, ".");
  logLine(false);
}

void BlockRefusals::noteRefused(const AudioGraph& graph, std::uint64_t changesBefore, bool toldElsewhere) noexcept {
  refusalHeld = graph.getBlockRefusalRepeats();
  refusedAtChange = changesBefore;
  ++refusedBlocks;
  if (graphRefusing) {
    // Asked again and refused again: only a new reason is told, and at most
    // once per interval, so that reasons flipping back and forth (two pipes
    // made and removed by turns) cost a line a second at most. A new reason
    // held back is told once the interval has passed, so the log ends with
    // the reason that stands. A refusal held back is told the same way.
    newReasonPending = !refusalLogged || fitting(loggedRefusal, graph.getBlockRefusal()) != loggedRefusal;
    if (newReasonPending) logNewReason(graph);
    return;
  }
  graphRefusing = true;
  if (toldElsewhere) return;
  // A graph that switches between refusing and taking blocks (a node that
  // throws now and then) would log a pair of lines each time: a few are
  // told, then at most one a second (the first refusal always is); a
  // refusal held back is told if it still stands once the second has passed.
  newReasonPending = !admitRefusalLine();
  if (!newReasonPending) logRefusal(graph.getBlockRefusal());
}

bool BlockRefusals::admitRefusalLine() noexcept {
  const bool admitted = refusalWarnings.admit();  // the interval runs from the first line
  if (freeRefusalLines == 0) return admitted;
  --freeRefusalLines;
  return true;
}

void BlockRefusals::logNewReason(const AudioGraph& graph) noexcept {
  if (!(refusalLogged ? newReasonWarnings.admit() : admitRefusalLine())) return;
  newReasonPending = false;
  logRefusal(graph.getBlockRefusal());
}

void BlockRefusals::logRefusal(const std::string& refusal) noexcept {
  loggedRefusal.assign(fitting(loggedRefusal, refusal));
  refusalLogged = true;
  beginLine();
  appendWithin(line, " refuses its blocks, which play silence until it takes one");
  if (!refusal.empty()) {
    appendWithin(line, ": ");
    appendWithin(line, refusal);
  }
  appendWithin(line, ".");
  logLine(true);
}

void BlockRefusals::beginLine() noexcept {
  keepWithin(line, "[");
  appendWithin(line, tag);
  appendWithin(line, "] ");
  appendWithin(line, subject);
}

void BlockRefusals::logLine(bool warning) noexcept {
  try {
    if (warning) Logger::warning(line);
    else Logger::info(line);
  } catch (...) {
    // A destination that throws loses the line; the block goes on.
  }
}

}  // namespace orvane

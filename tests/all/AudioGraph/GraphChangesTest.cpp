// What moves a graph's change count (the count a real-time engine waits on
// while the graph refuses): changes of the graph, of its nodes and of what
// they run or host, whichever path makes them; and what does not: other
// graphs, pipes under names none of its sources reads, values refused.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/AudioPlayer/AudioPlayerNode.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/Mixer/MixerNode.h"
#include "AudioGraphNodes/Pipe/PipeNodes.h"
#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "AudioGraphNodes/ResampledSource/ResampledSourceNode.h"
#include "AudioGraphNodes/Subgraph/SubgraphNodes.h"
#include "AudioGraphNodes/SynchronizedAudioPlayer/SynchronizedAudioPlayerNode.h"
#include "AudioGraphNodes/Timeline/TimelineNode.h"
#include "AudioGraphNodes/Timeline/TimelineQuantizedTriggerNode.h"
#include "InitializedSDKTest.h"

using namespace orvane;

namespace {

using GraphChangesTest = orvane::test::InitializedSDKTest;

// Adds the node to the graph and wires its output 0 to the given input bus of the graph's
// "outputNode". A failed ASSERT_TRUE returns from this helper only, so the calling test records
// the failure but carries on with its next line.
void toOutput(AudioGraph& graph, AudioNode& node, unsigned bus = 0) {
  ASSERT_TRUE(graph.addNode(node, false).isSuccess());
  ASSERT_TRUE(graph.connect(node, 0u, *graph.getAudioNodeByID("outputNode"), bus).isSuccess());
}

}  // namespace

// The steps run in order on one set of graphs:
//
//   inner (borrowed, its owner starts and stops it): innerReader ──► output
//   outer: sub (runs inner) ──┐
//          rs (hosts hosted) ─┼─► mixer ──► output
//          reader ────────────┘
//   other: otherReader, otherGain
//
// The outer graph also holds, unconnected, nodes that set keys of their own.
TEST_F(GraphChangesTest, AGraphCountsWhatItsNodesRunOrHostAndNothingElse) {
  // Declared at the top of the test because the steps below hold references to it and to its
  // reader until the last one has run.
  AudioGraph inner("inner", OZAnyMap());
  PipeSourceNode innerReader{OZAnyMap()};
  toOutput(inner, innerReader);
  // Running before the steps begin, so that the later step in which its owner stops it has a
  // running graph to stop.
  ASSERT_TRUE(inner.start().isSuccess());

  // Unrelated to the outer graph at first, then handed to the subgraph node late in the list. The
  // same setValue on otherGain is therefore expected not to count early on and to count after the
  // switch.
  AudioGraph other("other", OZAnyMap());
  PipeSourceNode otherReader{OZAnyMap()};
  GainNode otherGain{OZAnyMap()};
  toOutput(other, otherReader);
  // Never connected to anything, so when its change does count, belonging to the graph is enough
  // and a path to the output is not needed.
  ASSERT_TRUE(other.addNode(otherGain, false).isSuccess());

  SubgraphSourceNode sub{OZAnyMap()};
  // The inner graph here, and the hosted node below, are attached before their nodes join the
  // outer graph. The steps on innerReader and hosted thus also check that links made earlier still
  // lead to a graph joined later.
  ASSERT_TRUE(sub.setAudioGraph(&inner));
  PipeSourceNode hosted{OZAnyMap()}, nextHosted{OZAnyMap()};
  ResampledSourceNode rs(OZAnyMap{{"sampleRate", 24000}});
  ASSERT_TRUE(rs.setSourceNode(&hosted));
  PipeSourceNode reader{OZAnyMap()};
  MixerNode mixer(OZAnyMap{{"numberOfInputs", 3}});
  AudioGraph outer("outer", OZAnyMap());
  toOutput(outer, mixer);
  unsigned bus = 0;
  // Post-increment gives sub input 0, rs input 1 and reader input 2, which uses up the three
  // inputs the mixer was made with.
  for (AudioNode* node : std::vector<AudioNode*>{&sub, &rs, &reader}) {
    ASSERT_TRUE(outer.addNode(*node, false).isSuccess());
    ASSERT_TRUE(outer.connect(*node, 0u, mixer, bus++).isSuccess());
  }
  // These five are added but not connected. Each has one step that sets one of its own keys.
  TimelineNode timeline{OZAnyMap()};
  TimelineQuantizedTriggerNode trigger{OZAnyMap()};
  AudioPlayerNode player{OZAnyMap()};
  SynchronizedAudioPlayerNode synchronized{OZAnyMap()};
  RecorderNode recorder(44100, 2);
  for (Node* node : std::vector<Node*>{&timeline, &trigger, &player, &synchronized, &recorder})
    ASSERT_TRUE(outer.addNode(*node, false).isSuccess());
  ASSERT_TRUE(outer.start().isSuccess());

  // Keeps the pipes alive from one step to the next. The steps use the back of the list as "that
  // pipe", so the order of making matters: "o", then "a" (later renamed to "b"), then "b2", then
  // "c", which pop_back drops.
  std::vector<std::unique_ptr<Pipe>> pipes;
  const auto makePipe = [&](const std::string& name) {
    pipes.push_back(std::make_unique<Pipe>());
    ASSERT_TRUE(pipes.back()->setName(name));
  };
  // One change and whether it should move the outer graph's count. How far the count moves is left
  // open.
  struct Step {
    const char* what;
    std::function<void()> change;
    bool counts;
  };
  // Building the list runs nothing: the lambdas capture by reference and act only when the loop
  // below calls them. Many steps rely on the state left by earlier ones, so moving or removing one
  // can change what later ones test.
  const std::vector<Step> steps{
      {"a value set on a node of another graph", [&] { ASSERT_TRUE(otherGain.setValue("gain", 0.5f).isSuccess()); },
       false},
      {"a value a node of the graph refuses", [&] { ASSERT_TRUE(reader.setValue("noSuchKey", 1).isError()); }, false},
      {"another graph's pipe source given an identifier", [&] { otherReader.setPipeID("o"); }, false},
      {"a pipe made under that identifier", [&] { makePipe("o"); }, false},
      {"a pipe made, renamed and dropped under names none of its sources reads",
       [&] {
         // Made, named twice and destroyed at the end of the lambda, so all of it falls between
         // the two readings of the count. Neither name matches an identifier given to a source in
         // this test.
         Pipe passing;
         ASSERT_TRUE(passing.setName("elsewhere"));
         ASSERT_TRUE(passing.setName("further"));
       },
       false},
      {"its pipe source given an identifier by setPipeID", [&] { reader.setPipeID("a"); }, true},
      {"a pipe made under it", [&] { makePipe("a"); }, true},
      {"that pipe renamed away", [&] { ASSERT_TRUE(pipes.back()->setName("b")); }, true},
      {"the inner graph's pipe source given an identifier by setPipeID", [&] { innerReader.setPipeID("b2"); }, true},
      {"a pipe made under it", [&] { makePipe("b2"); }, true},
      {"the hosted pipe source given an identifier by setPipeID", [&] { hosted.setPipeID("c"); }, true},
      {"a pipe made under it", [&] { makePipe("c"); }, true},
      {"that pipe dropped", [&] { pipes.pop_back(); }, true},
      {"the resampled source given a rate by its setter", [&] { rs.setInternalSampleRate(16000); }, true},
      {"a timeline's \"bpm\"", [&] { ASSERT_TRUE(timeline.setValue("bpm", 100).isSuccess()); }, true},
      {"a trigger's \"quantization\"", [&] { ASSERT_TRUE(trigger.setValue("quantization", 0.5).isSuccess()); },
       true},
      {"a player's \"isLoopingEnabled\"", [&] { ASSERT_TRUE(player.setValue("isLoopingEnabled", true).isSuccess()); },
       true},
      {"a synchronised player's \"repeat\"", [&] { ASSERT_TRUE(synchronized.setValue("repeat", true).isSuccess()); },
       true},
      {"a recorder's \"isRealTime\"", [&] { ASSERT_TRUE(recorder.setValue("isRealTime", false).isSuccess()); },
       true},
      {"the inner graph stopped by its owner", [&] { ASSERT_TRUE(inner.stop().isSuccess()); }, true},
      {"the inner graph started again", [&] { ASSERT_TRUE(inner.start().isSuccess()); }, true},
      {"the outer graph stopped", [&] { ASSERT_TRUE(outer.stop().isSuccess()); }, true},
      {"the subgraph node given another graph", [&] { ASSERT_TRUE(sub.setAudioGraph(&other)); }, true},
      {"a value set on a node of the graph it runs now",
       [&] { ASSERT_TRUE(otherGain.setValue("gain", 0.25f).isSuccess()); }, true},
      {"a value set on a node of the graph it ran before",
       [&] { ASSERT_TRUE(innerReader.setValue("title", std::string("x")).isSuccess()); }, false},
      {"the resampled source given another node", [&] { ASSERT_TRUE(rs.setSourceNode(&nextHosted)); }, true},
      {"the node it hosts now given an identifier", [&] { nextHosted.setPipeID("d"); }, true},
      {"the node it hosted before given one", [&] { hosted.setPipeID("e"); }, false},
      {"the pipe source taken out of the graph", [&] { ASSERT_TRUE(outer.removeNode(reader).isSuccess()); }, false},
      {"and given an identifier", [&] { reader.setPipeID("f"); }, false},
  };
  // A failed assertion inside a step ends only that step's lambda; the count is still compared and
  // the remaining steps still run.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Read afresh for each step, so what earlier steps added does not matter.
    const std::uint64_t before = outer.getChangeCount();
    step.change();
    EXPECT_EQ(outer.getChangeCount() != before, step.counts);
  }
}

// A borrowed graph or hosted node that goes before the node that ran or
// hosted it takes its links along: replacing it later touches nothing gone,
// and the node's changes still reach its graph.
TEST_F(GraphChangesTest, ABorrowedGraphOrHostedNodeGoneFirstLeavesNoLinkBehind) {
  // Both nodes are declared outside the block below, so they outlive the first graph and the first
  // hosted node they are given.
  SubgraphSourceNode sub{OZAnyMap()};
  ResampledSourceNode rs(OZAnyMap{{"sampleRate", 24000}});
  AudioGraph outer("outer", OZAnyMap());
  toOutput(outer, sub);
  ASSERT_TRUE(outer.addNode(rs, false).isSuccess());
  {
    // Both are destroyed at the closing brace, while sub and rs still belong to the outer graph.
    AudioGraph gone("gone", OZAnyMap());
    PipeSourceNode goneHosted{OZAnyMap()};
    ASSERT_TRUE(sub.setAudioGraph(&gone));
    ASSERT_TRUE(rs.setSourceNode(&goneHosted));
  }
  AudioGraph next("next", OZAnyMap());
  PipeSourceNode nextHosted{OZAnyMap()};
  // Replacing is the moment when a link kept to the destroyed graph or node would be followed.
  ASSERT_TRUE(sub.setAudioGraph(&next));
  ASSERT_TRUE(rs.setSourceNode(&nextHosted));
  // Taken after the replacements, so only the two changes that follow are measured.
  const std::uint64_t before = outer.getChangeCount();
  ASSERT_TRUE(next.setValue("objectID", std::string("renamed")).isSuccess());
  nextHosted.setPipeID("n");
  // An exact difference, unlike the test above: one for the value set on the new graph and one for
  // the new hosted node's identifier. A count of 7 must become 9; a lost link would give less, and
  // a change reported twice would give more.
  EXPECT_EQ(outer.getChangeCount(), before + 2);
}

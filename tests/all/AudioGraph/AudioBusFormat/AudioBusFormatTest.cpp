/*
 * Checks the rules by which stream formats are compared, filled in and reported, for single
 * formats and for lists of them. Matching works in place: a set format is copied over unset ones,
 * and two different set formats make the match fail with nothing changed. The tables therefore
 * state both the returned flag and the contents expected afterwards. The remaining tests cover the
 * state queries, the text form, and the checks on index and count.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraph/AudioBusFormat/AudioBusFormat.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"

using orvane::AudioBusFormat;
using orvane::AudioBusFormatArray;
using orvane::AudioBusFormatList;
using orvane::AudioBusFormatVector;

namespace {

const AudioBusFormat unset;
const AudioBusFormat f48(48000, 2, 512);
const AudioBusFormat f44(44100, 2, 512);

}  // namespace

TEST(AudioBusFormatTest, SetOnlyWhenAllFieldsNonZeroAndPrintsFields) {
  EXPECT_TRUE(f48.isSet());
  // A single zero field is enough to make the whole format count as unset.
  EXPECT_FALSE(AudioBusFormat(48000, 0, 512).isSet());
  EXPECT_FALSE(unset.isSet());
  EXPECT_EQ(f48.toString(), "(sampleRate: 48000, numberOfChannels: 2, numberOfFrames: 512)");
  AudioBusFormat f = f48;
  f.reset();
  EXPECT_EQ(f, unset);
  EXPECT_NE(f48, f44);
}

TEST(AudioBusFormatTest, MatchingTwoFormats) {
  struct Case {
    AudioBusFormat a, b;
    bool matches;
    AudioBusFormat expectedA, expectedB;
  };
  const AudioBusFormat partial(48000, 0, 512);
  const AudioBusFormat other(44100, 2, 256);
  // In the fifth case (48000, 0, 512) is replaced as a whole by (44100, 2, 256); its non-zero
  // fields are not kept. In the last case neither side is set, so the match succeeds but there is
  // nothing to copy, and the partly filled format stays as it was.
  for (const Case& c : {
           Case{f48, unset, true, f48, f48},
           Case{unset, f48, true, f48, f48},
           Case{f48, f44, false, f48, f44},
           Case{f48, f48, true, f48, f48},
           Case{partial, other, true, other, other},  // a partly filled format counts as unset
           Case{unset, partial, true, unset, partial},
       }) {
    // Matching writes to its arguments, so it is run on copies and the table entry stays intact
    // for the failure message.
    AudioBusFormat a = c.a, b = c.b;
    EXPECT_EQ(AudioBusFormat::matchBusFormats(a, b), c.matches) << c.a.toString() << c.b.toString();
    EXPECT_EQ(a, c.expectedA);
    EXPECT_EQ(b, c.expectedB);
  }
}

TEST(AudioBusFormatListTest, MatchingListsAsOneTable) {
  using Formats = std::vector<AudioBusFormat>;
  struct Case {
    const char* name;
    Formats inputs;
    Formats outputs;  // empty with oneList: the one-list form on inputs
    bool oneList;
    bool matches;
    Formats expectedInputs, expectedOutputs;
  };
  // The two forms differ when no entry is set: one list reports a match, a pair of lists does not.
  // On disagreement even the unset entries stay unset, as in {f48, unset, f44}, so a failed match
  // never leaves a half-filled list.
  const Case cases[] = {
      {"one list, all unset", {unset, unset}, {}, true, true, {unset, unset}, {}},
      {"one list, empty", {}, {}, true, true, {}, {}},
      {"one list, fills unset", {unset, f48, unset}, {}, true, true, {f48, f48, f48}, {}},
      {"one list, disagreement", {f48, unset, f44}, {}, true, false, {f48, unset, f44}, {}},
      {"one list, partly set entry overwritten", {AudioBusFormat(1, 0, 0), f48}, {}, true, true, {f48, f48}, {}},
      {"two lists, all unset", {unset}, {unset}, false, false, {unset}, {unset}},
      {"two lists, both empty", {}, {}, false, false, {}, {}},
      {"two lists, input sets all", {f48, unset}, {unset}, false, true, {f48, f48}, {f48}},
      {"two lists, output sets all", {unset}, {unset, f44}, false, true, {f44}, {f44, f44}},
      {"two lists, disagreement", {f48}, {unset, f44}, false, false, {f48}, {unset, f44}},
      {"two lists, agreement", {f48}, {f48}, false, true, {f48}, {f48}},
  };
  for (const Case& c : cases) {
    AudioBusFormatVector inputs(c.inputs);
    AudioBusFormatVector outputs(c.outputs);
    const bool matched =
        c.oneList ? AudioBusFormatList::matchBusFormats(inputs) : AudioBusFormatList::matchBusFormats(inputs, outputs);
    EXPECT_EQ(matched, c.matches) << c.name;
    EXPECT_EQ(inputs, AudioBusFormatVector(c.expectedInputs)) << c.name << inputs.toString();
    EXPECT_EQ(outputs, AudioBusFormatVector(c.expectedOutputs)) << c.name << outputs.toString();
  }
}

TEST(AudioBusFormatListTest, StateQueriesAndText) {
  AudioBusFormatVector two(2);
  const std::string unsetText = unset.toString();
  EXPECT_EQ(two.toString(), "[" + unsetText + ", " + unsetText + "]");
  EXPECT_EQ(AudioBusFormatVector(0u).toString(), "[]");
  EXPECT_FALSE(two.isSet());
  EXPECT_FALSE(two.isPartlySet());
  two.getBusFormat(1) = f48;
  EXPECT_TRUE(two.isPartlySet());
  EXPECT_FALSE(two.isSet());
  // The entries now differ in sample rate, yet the list counts as set: the query asks whether the
  // entries are filled, not whether they agree.
  two.getBusFormat(0) = f44;
  EXPECT_TRUE(two.isSet());
  two.reset();
  EXPECT_EQ(two, AudioBusFormatVector(2));
  // An empty list has no unset entry and so counts as set, but not as partly set.
  EXPECT_TRUE(AudioBusFormatArray<0>().isSet());
  EXPECT_FALSE(AudioBusFormatArray<0>().isPartlySet());
  // Lists of unequal length differ even when all their entries are unset.
  EXPECT_NE(AudioBusFormatVector(1), AudioBusFormatVector(2));
}

TEST(AudioBusFormatListTest, IndexAndAssignmentChecks) {
  AudioBusFormatArray<2> array;
  AudioBusFormatVector vector(std::vector<AudioBusFormat>{f48, f44});
  try {
    array.getBusFormat(2);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "busIndex < busFormats.size()");
  }
  EXPECT_THROW(vector.getBusFormat(2), std::out_of_range);

  // Assigning through the base reference lets a fixed array take the contents of a vector,
  // provided both hold the same number of formats.
  AudioBusFormatList& asList = array;
  asList = vector;  // through the interface: count-checked copy
  EXPECT_EQ(array.getBusFormat(1), f44);

  AudioBusFormatVector one(1);
  try {
    asList = one;
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "getNumberOfBuses() == other.getNumberOfBuses()");
  }
  EXPECT_EQ(array.getBusFormat(0), f48);  // unchanged by the refusal
}

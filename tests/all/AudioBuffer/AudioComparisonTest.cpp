/*
 * Checks two comparisons: compareAudioData, which forgives a small share of differing samples and
 * logs its findings, and compareBuffers, which holds each sample to an epsilon. Equal vectors pass
 * first, then too short ones fail, both without a log line. For longer ones the last 48000 common
 * samples are left out and up to 1% of the rest may differ. The fixture records the log, so that
 * the counts can be checked along with the verdict.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "AudioBuffer/AudioComparison.h"
#include "RecordingLogDestination.h"

using namespace orvane;

namespace {

struct AudioComparisonTest : LogRecordingTest {
  // Rates and channel counts differ on purpose: identical samples still pass, so only the samples
  // decide.
  bool compare(const std::vector<float>& a, const std::vector<float>& b) {
    return compareAudioData(a, 48000, 2, b, 44100, 1);
  }
};

// 148000 samples, of which the first `count` (spread over the first 100000)
// differ from the reference by 0.002.
std::vector<float> withDifferences(const std::vector<float>& reference, std::size_t count, std::size_t start = 0,
                                   std::size_t step = 97) {
  std::vector<float> changed = reference;
  // The caller must keep start + (count - 1) * step inside the vector. With 1001 changes the last
  // one lands at 1000 * 97 = 97000, within the compared part.
  for (std::size_t k = 0; k < count; ++k) changed[start + k * step] += 0.002f;
  return changed;
}

}  // namespace

TEST_F(AudioComparisonTest, IdenticalOrTooShortVectorsDecideWithoutLogging) {
  EXPECT_TRUE(compare({}, {}));
  EXPECT_TRUE(compare({0.5f, -0.25f}, {0.5f, -0.25f}));
  EXPECT_FALSE(compare(std::vector<float>(47999, 0.0f), std::vector<float>(47999, 0.1f)));
  EXPECT_FALSE(compare({}, {0.0f}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(compare({nan}, {nan}));  // NaN never equals, and one sample is too short to compare
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(AudioComparisonTest, UpToOnePercentMayDiffer) {
  const std::vector<float> reference(148000, 0.1f);
  struct Case {
    std::size_t count;
    bool same;
  };
  // 148000 - 48000 leaves 100000 compared samples, of which 1% is 1000: that many still pass, one
  // more fails.
  for (const Case& c : {Case{999, true}, Case{1000, true}, Case{1001, false}}) {
    log.lines.clear();
    EXPECT_EQ(compare(reference, withDifferences(reference, c.count)), c.same) << c.count;
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].first, LogLevel::debug);
    EXPECT_EQ(log.lines[0].second, "samples not matched size1: 148000 size2: 148000");
    EXPECT_EQ(log.lines[1].first, LogLevel::error);  // logged also when the comparison passes
  }
  // The log is cleared at the start of each pass, so these lines belong to the 1001 case. Its
  // share of 1.001% is printed as 1%.
  EXPECT_EQ(log.lines[1].second, "1001 values different, 1%, maxDiff: 0.002, firstDiff: 0, lastDiff: 97000, fail: 1");
}

TEST_F(AudioComparisonTest, TheLast48000CommonSamplesNeverCount) {
  const std::vector<float> reference(148000, 0.0f);
  std::vector<float> tailOnly = reference;
  for (std::size_t i = 100000; i < tailOnly.size(); ++i) tailOnly[i] = 1.0f;
  EXPECT_TRUE(compare(reference, tailOnly));
  EXPECT_EQ(log.lines.back().second, "0 values different, 0%, maxDiff: 0, firstDiff: -1, lastDiff: -1, fail: 0");

  // Lengths differ: the common length decides what is compared.
  std::vector<float> longer(150000, 0.0f);
  // The last compared index, as the common length is 148000; one difference in 100000 is forgiven.
  longer[99999] = 0.5f;
  EXPECT_TRUE(compare(reference, longer));
  EXPECT_EQ(log.lines[log.lines.size() - 2].second, "samples not matched size1: 148000 size2: 150000");
}

TEST_F(AudioComparisonTest, NothingLeftAfterTheTailReportsZeroPercent) {
  std::vector<float> a(48000, 0.0f), b(48000, 0.5f);
  EXPECT_TRUE(compare(a, b));
  // maxDiff stays at -1 because no sample was compared, whereas equal samples give 0. The
  // percentage must be 0 although there is nothing to divide by.
  EXPECT_EQ(log.lines.back().second, "0 values different, 0%, maxDiff: -1, firstDiff: -1, lastDiff: -1, fail: 0");
}

TEST(CompareBuffersTest, EpsilonPerType) {
  const float half[] = {0.5f}, nearHalf[] = {0.5000002f}, one[] = {1.0f};
  // The values are about 1.8e-7 apart, more than the float epsilon of 1.19e-7. Both argument
  // orders must fail, so the sign of the difference cannot matter.
  EXPECT_FALSE(compareBuffers(half, nearHalf, 1));
  EXPECT_FALSE(compareBuffers(nearHalf, half, 1));
  EXPECT_TRUE(compareBuffers(one, one, 1));
  EXPECT_TRUE(compareBuffers(half, nearHalf, 0));
  const float close[] = {1.0f + 1.1920929e-7f};
  // Exactly one epsilon apart, which still counts as equal.
  EXPECT_TRUE(compareBuffers(one, close, 1));
  const float nan[] = {std::numeric_limits<float>::quiet_NaN()};
  EXPECT_FALSE(compareBuffers(nan, nan, 1));

  // 32767 - (-1) is 32768, which would wrap to -32768 in a short and look small, so the difference
  // has to be taken in a wider type.
  const short loud[] = {32767, 5}, quiet[] = {-1, 5};
  EXPECT_FALSE(compareBuffers(loud, quiet, 1));
  EXPECT_TRUE(compareBuffers(loud + 1, quiet + 1, 1));
}

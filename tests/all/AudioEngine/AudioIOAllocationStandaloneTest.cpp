// No heap allocation on the stream thread once it runs: the counting
// allocation functions count every allocation made on the thread that runs our
// stream callback, from the start of its first block to the start of its
// 101st.
// With no log destination set, warnings cost no allocation either.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "AllocationCounting.h"
#include "AudioEngine/AudioIO.h"
#include "PulseTestSupport.h"

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Blocks counted: everything the stream thread does from the start of the
// first to the start of this one.
constexpr unsigned int countedBlocks = 100;

struct Probe {
  std::atomic<unsigned int> blocks{0};
  double phase = 0.0;
};

void process(float** inputs, unsigned int nIn, float** outputs, unsigned int nOut, unsigned int frames,
             unsigned int rate, void* user) {
  auto& probe = *static_cast<Probe*>(user);
  const unsigned int block = probe.blocks.load();
  if (block == 0) {
    test::AllocationCount::countOnThisThread();  // from here on, this thread's allocations count
    test::AllocationCount::allocations.store(0);
  }
  // Until the next block starts: the thread's own end, after stop, is not a
  // block (the C library loads its unwinder then).
  if (block == countedBlocks) test::AllocationCount::stopCountingOnThisThread();
  float sum = 0.0f;
  for (unsigned int c = 0; c < nIn; ++c) sum += inputs[c][0];
  for (unsigned int i = 0; i < frames; ++i) {
    const float value = 0.0f * sum * static_cast<float>(std::sin(probe.phase));  // silence: a shared sink
    probe.phase += 1000.0 / rate;
    for (unsigned int c = 0; c < nOut; ++c) outputs[c][i] = value;
  }
  probe.blocks.fetch_add(1);
}

}  // namespace

TEST(AudioIOAllocation, StreamThreadDoesNotAllocateAfterTheFirstBlock) {
  ORVANE_REQUIRE_PULSE_SERVER();
  // The sound server's client library allocates in the writes the stream
  // thread makes after our callback has returned: its calls are kept apart.
  test::AllocationCount::setAsideCallersIn("libpulse");
  Probe probe;
  AudioIO io(AudioIO::pulseAudioApi, StreamParameters(), &process, &probe);
  StreamParameters parameters;
  if (auto sink = pulsetest::findByName(io.getOutputDevices(), pulsetest::sink44k)) {
    parameters.selectedOutputDevice = *sink;
  }
  parameters.numberOfInputChannels = 2;   // one filler behind the mono sine source
  parameters.numberOfOutputChannels = 4;  // two fillers behind the stereo sink
  ASSERT_EQ(io.start(true, true, parameters), AudioIO::noError);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (probe.blocks.load() <= countedBlocks && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  io.stop();
  EXPECT_GT(probe.blocks.load(), countedBlocks);
  EXPECT_EQ(test::AllocationCount::allocations.load(), 0);
  RecordProperty("clientLibraryAllocations", std::to_string(test::AllocationCount::setAside.load()));
}

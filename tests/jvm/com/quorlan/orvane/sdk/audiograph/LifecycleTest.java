package com.quorlan.orvane.sdk.audiograph;

import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorlan.orvane.sdk.OrvaneSDK;
import com.quorlan.orvane.sdk.ducking.SimpleDuckingCompressor;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;

/**
 * Objects made and closed 10^5 times, in alternating orders, leave resident memory flat: every
 * record, global reference and native object is freed. The JVM of this class runs with a fixed,
 * pre-touched heap, so only native memory can make it grow. Under AddressSanitizer, whose
 * allocator keeps freed memory, the cycles check the closing orders for memory errors, and
 * 10^4 of them do.
 */
class LifecycleTest {
  static final boolean SANITIZED = !"none".equals(System.getProperty("orvane.test.sanitizer", "none"));
  static final int WARM_UP = SANITIZED ? 0 : 10_000;
  static final int CYCLES = SANITIZED ? 10_000 : 100_000;

  static long residentKiB() throws IOException {
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }
    throw new IllegalStateException("no VmRSS");
  }

  static void cycle(int i) {
    AudioData data = new AudioData(2, 64);
    AudioBuffer buffer = new AudioBuffer(2, 64, (i & 1) == 0, 48000, data);
    AudioBus bus = new AudioBus(buffer);
    AudioBusList list = AudioBusList.withAudioBus(bus);
    AudioBus listBus = list.getBus(0);
    AudioBuffer busBuffer = listBus.getBuffer();
    SimpleDuckingCompressor compressor = new SimpleDuckingCompressor();
    busBuffer.setSample(1, 63, 0.5f);
    if ((i & 1) == 0) {
      // Owners first: everything stays alive through what borrows it.
      data.close();
      buffer.close();
      bus.close();
      list.close();
      listBus.close();
      compressor.close();
      busBuffer.close();
    } else {
      busBuffer.close();
      listBus.close();
      list.close();
      bus.close();
      buffer.close();
      data.close();
      compressor.close();
    }
    if (i % 10 == 0) {
      AudioGraph graph = new AudioGraph(1, 64);
      AudioNode input = graph.getInputNode();
      assertTrue(graph.connectSourceNodeToSinkNode(input, graph.getOutputNode()));
      graph.close();
    }
  }

  @Test
  void initAndCloseCyclesKeepResidentMemoryFlat() throws IOException {
    OrvaneSDK.initialize("{\"tempDirPath\": \"" + Files.createTempDirectory("orvane-jvm") + "\"}");
    for (int i = 0; i < WARM_UP; ++i) cycle(i);
    System.gc();
    long before = residentKiB();
    for (int i = 0; i < CYCLES; ++i) cycle(i);
    System.gc();
    long growth = residentKiB() - before;
    System.out.println("Resident memory growth over " + CYCLES + " cycles: " + growth + " KiB");
    // A leak of one record per cycle would be several megabytes; the slack is for the JIT's code.
    if (!SANITIZED) assertTrue(growth < 4096, "resident memory grew by " + growth + " KiB");
  }
}

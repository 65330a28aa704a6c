package com.quorlan.orvane.sdk.audiograph;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorlan.orvane.sdk.OrvaneSDK;
import com.quorlan.orvane.sdk.audiograph.nodes.Gain;
import com.quorlan.orvane.sdk.audiograph.nodes.Passthrough;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.file.Files;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Graphs built from JSON and by hand, run block by block from Java. */
class GraphTest {
  static final String GAIN = "com/quorlan/orvane/sdk/audiograph/nodes/Gain";
  static final String PASSTHROUGH = "com/quorlan/orvane/sdk/audiograph/nodes/Passthrough";
  static final String NOT_BOUND = "Native object is not initialized or already closed.";

  static String gainGraph(String id, float gain, int frames) {
    return "{\"maxNumberOfChannels\": 2, \"maxNumberOfFrames\": " + frames + ","
        + " \"nodes\": [{\"id\": \"" + id + "\", \"type\": \"Orvane.Gain\", \"config\": {\"gain\": " + gain + "}}],"
        + " \"connections\": [{\"sourceNode\": \"inputNode\", \"destinationNode\": \"" + id + "\"},"
        + " {\"sourceNode\": \"" + id + "\", \"destinationNode\": \"outputNode\"}]}";
  }

  static final String UNCONNECTED = "{\"nodes\": [{\"id\": \"gain\", \"type\": \"Orvane.Gain\", \"config\": {\"gain\": 0.25}},"
      + " {\"id\": \"through\", \"type\": \"Orvane.Passthrough\"}]}";

  @BeforeAll
  static void initialize() throws Exception {
    OrvaneSDK.initialize("{\"tempDirPath\": \"" + Files.createTempDirectory("orvane-jvm") + "\"}");
  }

  static float[] signal(int n, float phase) {
    float[] values = new float[n];
    for (int i = 0; i < n; ++i) values[i] = (float) Math.sin(0.05 * i + phase) * 0.9f;
    return values;
  }

  @Test
  void graphFromJsonProcessesJavaArraysAndDirectBuffersSampleBySample() {
    try (AudioGraph graph = new AudioGraph(gainGraph("gain", 0.5f, 256));
        AudioData inData = new AudioData(1, 256);
        AudioData outData = new AudioData(1, 256);
        AudioBuffer in = new AudioBuffer(1, 256, false, 48000, inData);
        AudioBuffer out = new AudioBuffer(1, 256, false, 48000, outData)) {
      assertTrue(graph.start());
      float[] block = signal(256, 0.0f);
      assertEquals(256, in.copyFromFloatArray(block, 256));
      assertTrue(graph.processBuffer(in, out));
      for (int f = 0; f < 256; ++f) assertEquals(block[f] * 0.5f, out.getSample(0, f), "array block, frame " + f);

      float[] next = signal(256, 1.0f);
      FloatBuffer direct = ByteBuffer.allocateDirect(4 * 256).order(ByteOrder.nativeOrder()).asFloatBuffer();
      direct.put(next);
      assertEquals(256, in.copyFromFloatBuffer(direct.rewind(), 256));
      assertTrue(graph.processBuffer(in, out));
      for (int f = 0; f < 256; ++f) assertEquals(next[f] * 0.5f, out.getSample(0, f), "buffer block, frame " + f);
      graph.stop();
    }
  }

  @Test
  void stereoBlocksRunThroughBusListsFromParsedGraphs() {
    AudioGraph graph = AudioGraphFactory.Companion.parseJSON("{\"config\": " + gainGraph("gain", 2.0f, 512) + "}");
    assertNotNull(graph);
    assertEquals(512, graph.getMaxNumberOfFrames(), "parseJSON unwraps \"config\"");
    try (graph;
        AudioData inData = new AudioData(2, 128);
        AudioData outData = new AudioData(2, 128);
        AudioBuffer in = new AudioBuffer(2, 128, true, 48000, inData);
        AudioBuffer out = new AudioBuffer(2, 128, true, 48000, outData);
        AudioBus inBus = new AudioBus(in);
        AudioBus outBus = new AudioBus(out);
        AudioBusList inputs = AudioBusList.withAudioBus(inBus);
        AudioBusList outputs = AudioBusList.withAudioBus(outBus)) {
      float[] samples = signal(256, 0.5f);
      ByteBuffer bytes = ByteBuffer.allocate(4 * 256).order(ByteOrder.nativeOrder());
      for (float s : samples) bytes.putFloat(s * 0.4f);
      assertEquals(256, in.copyFromByteArray(bytes.array(), 1024, AudioBuffer.PCM_FLOAT32));
      assertFalse(graph.process(inputs, outputs), "a stopped graph refuses blocks");
      assertTrue(graph.start());
      assertFalse(graph.start(), "started twice");
      assertTrue(graph.process(inputs, outputs));
      for (int i = 0; i < 256; ++i) {
        assertEquals(samples[i] * 0.4f * 2.0f, out.getSample(i % 2, i / 2), "sample " + i);
      }
      graph.stop();
      graph.stop();
    }
    assertNull(AudioGraphFactory.Companion.parseJSON("not json"));
    assertNull(AudioGraphFactory.Companion.parseJSON("{\"nodes\": [{\"type\": \"Orvane.NoSuchNode\"}]}"));
    assertNull(AudioGraphFactory.Companion.parseJSON(null));
  }

  @Test
  void sizesOfEmptyAndConfiguredGraphs() {
    try (AudioGraph byDefault = AudioGraph.create();
        AudioGraph channels = new AudioGraph(4);
        AudioGraph frames = new AudioGraph(1, 1024);
        AudioGraph all = new AudioGraph(2, 2048, 44100, 256);
        AudioGraph configured = new AudioGraph("{\"maxNumberOfFrames\": 1024}");
        AudioGraph wrapped = new AudioGraph("{\"config\": {\"maxNumberOfFrames\": 1024}}")) {
      assertEquals(2, byDefault.getMaxNumberOfChannels());
      assertEquals(48000, byDefault.getMaxNumberOfFrames());
      assertEquals(4, channels.getMaxNumberOfChannels());
      assertEquals(1024, frames.getMaxNumberOfFrames());
      assertEquals(2048, all.getMaxNumberOfFrames());
      assertEquals(1024, configured.getMaxNumberOfFrames());
      assertEquals(3000, wrapped.getMaxNumberOfFrames(), "the constructor does not unwrap \"config\"");
    }
    assertThrows(RuntimeException.class, () -> new AudioGraph("{not json"));
    assertThrows(RuntimeException.class, () -> new AudioGraph("{\"nodes\": [{\"type\": \"Orvane.NoSuchNode\"}]}"));
    assertEquals("maxNumberOfFrames", assertThrows(IllegalArgumentException.class,
        () -> new AudioGraph(2, 48001)).getMessage().replaceAll(".*(maxNumberOfFrames).*", "$1"));
  }

  @Test
  void graphBuiltByHandFromItsNodeObjects() {
    try (AudioGraph graph = new AudioGraph(UNCONNECTED);
        AudioData inData = new AudioData(1, 64);
        AudioData outData = new AudioData(1, 64);
        AudioBuffer in = new AudioBuffer(1, 64, false, 48000, inData);
        AudioBuffer out = new AudioBuffer(1, 64, false, 48000, outData)) {
      AudioNode input = graph.getInputNode();
      AudioNode output = graph.getOutputNode();
      assertEquals("Orvane.GraphInput", input.getType());
      assertEquals("outputNode (Orvane.GraphOutput)", output.getDisplayName());

      List<AudioNode> nodes = graph.getNodes(PASSTHROUGH, GAIN);
      assertEquals(2, nodes.size());
      Gain gain = assertInstanceOf(Gain.class, nodes.get(0));
      Passthrough through = assertInstanceOf(Passthrough.class, nodes.get(1));
      assertEquals("gain (Orvane.Gain)", gain.getDisplayName());
      assertEquals("Orvane.Passthrough", through.getType());

      assertTrue(graph.connectSourceNodeToProcessorNode(input, through));
      assertTrue(graph.connectProcessorNodeToProcessorNode(through, gain));
      assertTrue(graph.connectProcessorNodeToSinkNode(gain, output));
      assertFalse(graph.connectSourceNodeToSinkNode(input, output), "the output bus is taken");
      assertFalse(graph.addNode(gain), "already added");

      float[] block = signal(64, 2.0f);
      in.copyFromFloatArray(block, 64);
      assertTrue(graph.start());
      assertTrue(graph.processBuffer(in, out));
      for (int f = 0; f < 64; ++f) assertEquals(block[f] * 0.25f, out.getSample(0, f));
      assertFalse(graph.processBuffer(null, out), "the connected input node needs its bus");
      graph.stop();

      assertTrue(graph.removeNode(gain));
      assertEquals(NOT_BOUND, assertThrows(IllegalStateException.class, gain::getType).getMessage(),
          "the removed node's objects are unbound");
      assertEquals(1, graph.getNodes(PASSTHROUGH).size());
      assertFalse(graph.removeNode(input), "the graph's own nodes stay");
      for (AudioNode node : nodes) node.close();
    }
  }

  @Test
  void nodeObjectsNeedAClassForEveryNode() {
    try (AudioGraph empty = AudioGraph.create(); AudioGraph graph = new AudioGraph(UNCONNECTED)) {
      assertTrue(empty.getNodes().isEmpty());
      assertEquals("Could not generate JVM node for: Orvane.Gain",
          assertThrows(IllegalArgumentException.class, () -> graph.getNodes(PASSTHROUGH, "Gain")).getMessage(),
          "a class path without \"/\" never matches");
      String notANode = "com/quorlan/orvane/sdk/audiograph/notnodes/Gain";
      assertEquals("Class is not an AudioNode: " + notANode,
          assertThrows(IllegalArgumentException.class, () -> graph.getNodes(notANode, PASSTHROUGH)).getMessage());
      assertThrows(NoClassDefFoundError.class, () -> graph.getNodes("no/such/Gain", PASSTHROUGH));
    }
  }

  @Test
  void nodesOfOneGraphAreNotAddedToAnother() {
    try (AudioGraph owner = new AudioGraph(UNCONNECTED); AudioGraph other = AudioGraph.create()) {
      List<AudioNode> nodes = owner.getNodes(GAIN, PASSTHROUGH);
      assertEquals("Node belongs to another audio graph.",
          assertThrows(IllegalArgumentException.class, () -> other.addNode(nodes.get(0))).getMessage());
      assertFalse(other.removeNode(nodes.get(0)));
      assertFalse(other.connectSourceNodeToProcessorNode(other.getInputNode(), nodes.get(1)));
      for (AudioNode node : nodes) node.close();
    }
  }

  @Test
  void nodeObjectsKeepTheirGraphAfterItIsClosed() {
    AudioGraph graph = new AudioGraph(UNCONNECTED);
    List<AudioNode> nodes = graph.getNodes(GAIN, PASSTHROUGH);
    AudioNode input = graph.getInputNode();
    graph.close();
    graph.close();
    assertEquals(NOT_BOUND, assertThrows(IllegalStateException.class, graph::start).getMessage());
    assertEquals(NOT_BOUND, assertThrows(IllegalStateException.class, input::getType).getMessage(),
        "closing the graph closes its input and output node objects");
    assertEquals("gain (Orvane.Gain)", nodes.get(0).getDisplayName(), "the graph lives while node objects do");
    nodes.get(0).close();
    assertEquals("through (Orvane.Passthrough)", nodes.get(1).getDisplayName());
    nodes.get(1).close();
    nodes.get(1).close();
  }

  @Test
  void textBeyondTheBasicPlaneCrossesBothWays() {
    String id = "g\u00e4in-\uD83C\uDFB5-\uD834\uDD1E";
    try (AudioGraph graph = new AudioGraph(gainGraph(id, 1.0f, 64))) {
      List<AudioNode> nodes = graph.getNodes(GAIN);
      assertEquals(id + " (Orvane.Gain)", nodes.get(0).getDisplayName());
      nodes.get(0).close();
    }
  }
}

package com.quorlan.orvane.sdk.audiograph;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.quorlan.orvane.sdk.OrvaneSDK;
import com.quorlan.orvane.sdk.conversion.FloatToShortInt;
import com.quorlan.orvane.sdk.conversion.LinearToULaw;
import com.quorlan.orvane.sdk.conversion.ULawToLinear;
import com.quorlan.orvane.sdk.ducking.SimpleDuckingCompressor;
import com.quorlan.orvane.sdk.logger.Logger;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every kind of misuse (null, closed or never bound objects, negative and oversized values,
 * nodes of the wrong kind, a second init) answered by its Java exception, never a crash; the
 * JVM runs with -Xcheck:jni, whose warnings fail the test.
 */
class MisuseTest {
  static final String NOT_BOUND = "Native object is not initialized or already closed.";
  static final String ALREADY_BOUND = "Native object is already initialized.";
  static final Class<IllegalArgumentException> IAE = IllegalArgumentException.class;
  static final Class<IllegalStateException> ISE = IllegalStateException.class;

  static {
    try {
      OrvaneSDK.initialize("{\"tempDirPath\": \"" + Files.createTempDirectory("orvane-jvm") + "\"}");
    } catch (java.io.IOException e) {
      throw new IllegalStateException(e);
    }
  }

  static List<Arguments> cases = new ArrayList<>();

  static void add(String name, Class<? extends Throwable> type, String message, Executable call) {
    cases.add(Arguments.of(name, type, message, call));
  }

  /** Calls a private init native again through reflection. */
  static Executable reinit(Object object, String name, Class<?>[] types, Object... args) {
    return () -> {
      Method method = object.getClass().getDeclaredMethod(name, types);
      method.setAccessible(true);
      try {
        method.invoke(object, args);
      } catch (InvocationTargetException e) {
        throw e.getCause();
      }
    };
  }

  static Stream<Arguments> cases() {
    cases.clear();
    AudioData data = new AudioData(2, 8);
    AudioBuffer buffer = new AudioBuffer(2, 8, false, 48000, data);
    AudioBus bus = new AudioBus(buffer);
    AudioBusList list = AudioBusList.withAudioBus(bus);
    AudioGraph graph = new AudioGraph("{\"nodes\": [{\"id\": \"gain\", \"type\": \"Orvane.Gain\"}]}");
    AudioNode input = graph.getInputNode();
    AudioNode output = graph.getOutputNode();
    AudioNode gain = graph.getNodes("com/quorlan/orvane/sdk/audiograph/nodes/Gain").get(0);

    AudioData closedData = new AudioData(1, 1);
    closedData.close();
    AudioBuffer closedBuffer = new AudioBuffer(1, 1, false, 0, data);
    closedBuffer.close();
    AudioBus closedBus = new AudioBus(buffer);
    closedBus.close();
    AudioBusList closedList = AudioBusList.withNumberOfBuses(1);
    closedList.close();
    AudioGraph closedGraph = AudioGraph.create();
    AudioNode closedNode = closedGraph.getInputNode();
    closedGraph.close();
    SimpleDuckingCompressor compressor = new SimpleDuckingCompressor();
    float[] floats = new float[8];

    // Java nulls.
    add("AudioBuffer over null data", IAE, "audioData must not be null.", () -> new AudioBuffer(1, 1, false, 0, null));
    add("AudioBus over null", IAE, "buffer must not be null.", () -> new AudioBus(null));
    add("list of a null bus", IAE, "bus must not be null.", () -> AudioBusList.withAudioBus(null));
    add("setBuffer(null)", IAE, "buffer must not be null.", () -> bus.setBuffer(null));
    add("copy from a null array", IAE, "array must not be null.", () -> buffer.copyFromFloatArray(null, 1));
    add("copy from a null FloatBuffer", IAE, "buffer must not be null.", () -> buffer.copyFromFloatBuffer(null, 1));
    add("bytes in a null encoding", IAE, "encoding must not be null.", () -> buffer.getByteArray(null));
    add("copy from null bytes", IAE, "array must not be null.", () -> buffer.copyFromByteArray(null, 0, "PCM_INT16"));
    add("process(null, list)", IAE, "inputs must not be null.", () -> graph.process(null, list));
    add("process(list, null)", IAE, "outputs must not be null.", () -> graph.process(list, null));
    add("connect a null source", IAE, "source must not be null.",
        () -> graph.connectSourceNodeToProcessorNode(null, gain));
    add("connect to a null sink", IAE, "sink must not be null.", () -> graph.connectProcessorNodeToSinkNode(gain, null));
    add("add a null node", IAE, "node must not be null.", () -> graph.addNode(null));
    add("remove a null node", IAE, "node must not be null.", () -> graph.removeNode(null));
    add("getNodes(null)", IAE, "classNames must not be null.", () -> graph.getNodes((String[]) null));
    add("graph from a null text", IAE, "config must not be null.", () -> new AudioGraph((String) null));
    add("convert a null array", IAE, "floats must not be null.", () -> FloatToShortInt.convertArray(null, new short[1]));
    add("convert into a null array", IAE, "shorts must not be null.", () -> FloatToShortInt.convertArray(floats, null));
    add("encode a null buffer", IAE, "buffer must not be null.", () -> LinearToULaw.convertAudioBuffer(null, new byte[1], -1));
    add("decode into a null buffer", IAE, "buffer must not be null.",
        () -> ULawToLinear.convertToAudioBuffer(new byte[1], null, -1));
    add("log null", IAE, "message must not be null.", () -> Logger.info(null));
    add("null temporary directory", IAE, "path must not be null.", () -> OrvaneSDK.setTemporaryDirectoryPath(null));
    add("initialise with null", IAE, "config must not be null.", () -> OrvaneSDK.initialize(null));

    // Closed and never bound objects.
    add("closed buffer", ISE, NOT_BOUND, () -> closedBuffer.getSample(0, 0));
    add("buffer over closed data", ISE, NOT_BOUND, () -> new AudioBuffer(1, 1, false, 0, closedData));
    add("closed bus", ISE, NOT_BOUND, closedBus::getBuffer);
    add("bus over a closed buffer", ISE, NOT_BOUND, () -> new AudioBus(closedBuffer));
    add("closed list", ISE, NOT_BOUND, () -> closedList.getBus(0));
    add("process a closed list", ISE, NOT_BOUND, () -> graph.process(closedList, list));
    add("closed graph", ISE, NOT_BOUND, closedGraph::start);
    add("closed node", ISE, NOT_BOUND, closedNode::getType);
    add("connect a closed node", ISE, NOT_BOUND, () -> graph.connectSourceNodeToSinkNode(closedNode, output));
    add("encode a closed buffer", ISE, NOT_BOUND, () -> LinearToULaw.convertAudioBuffer(closedBuffer, new byte[1], -1));
    add("unbound buffer", ISE, NOT_BOUND, () -> new AudioBuffer().getNumberOfFrames());
    add("unbound bus", ISE, NOT_BOUND, () -> new AudioBus().getBuffer());
    add("unbound graph", ISE, NOT_BOUND, () -> new AudioGraph().start());
    add("processBuffer of an unbound buffer", ISE, NOT_BOUND, () -> graph.processBuffer(new AudioBuffer(), null));

    // Negative and oversized values, refused before anything is allocated or copied.
    add("negative channels", IAE, "numberOfChannels must be positive.", () -> new AudioData(-1, 8));
    add("no frames", IAE, "numberOfFrames must be positive.", () -> new AudioData(1, 0));
    add("store beyond a Java array", IAE, "AudioData is too large: its samples must fit in a Java byte array.",
        () -> new AudioData(2, Integer.MAX_VALUE));
    add("view wider than its data", IAE, "AudioBuffer does not fit its AudioData.",
        () -> new AudioBuffer(3, 8, false, 0, data));
    add("view longer than its data", IAE, "AudioBuffer does not fit its AudioData.",
        () -> new AudioBuffer(1, 9, false, 0, data));
    add("negative sample rate", IAE, "sampleRate must not be negative.", () -> new AudioBuffer(1, 8, false, -1, data));
    add("negative channel", IAE, "channel < getNumberOfChannels()", () -> buffer.getSample(-1, 0));
    add("channel past the view", IAE, "channel < getNumberOfChannels()", () -> buffer.setSample(2, 0, 1.0f));
    add("frame past the view", IAE, "frame < getNumberOfFrames()", () -> buffer.getSample(0, 8));
    add("negative frame", IAE, "frame < getNumberOfFrames()", () -> buffer.setSample(0, Integer.MIN_VALUE, 1.0f));
    add("frames past the data", IAE, "numberOfFrames must not exceed the frames of the AudioData.",
        () -> buffer.setNumberOfFrames(9));
    add("zero frames", IAE, "numberOfFrames must be positive.", () -> buffer.setNumberOfFrames(0));
    add("set a negative rate", IAE, "sampleRate must not be negative.", () -> buffer.setSampleRate(-48000));
    add("copy a negative count", IAE, "numberOfSamples must not be negative.", () -> buffer.copyFromFloatArray(floats, -1));
    add("copy negative bytes", IAE, "numberOfBytes must not be negative.",
        () -> buffer.copyFromByteArray(new byte[4], -4, "PCM_FLOAT32"));
    add("negative bus count", IAE, "numberOfBuses must be between 0 and 64.", () -> AudioBusList.withNumberOfBuses(-1));
    add("too many buses", IAE, "numberOfBuses must be between 0 and 64.", () -> AudioBusList.withNumberOfBuses(65));
    add("negative bus index", IAE, "busIndex < getNumberOfBuses()", () -> list.getBus(-1));
    add("negative graph channels", IAE, "Graph sizes must not be negative.", () -> new AudioGraph(-1));
    add("negative graph frames", IAE, "Graph sizes must not be negative.", () -> new AudioGraph(2, -5));
    add("negative graph rate", IAE, "Graph sizes must not be negative.", () -> new AudioGraph(2, 512, -1, 512));
    add("too many graph channels", IAE, null, () -> new AudioGraph(1000));
    add("negative mu-law count", IAE, "count must be -1 or not negative.",
        () -> ULawToLinear.convertToAudioBuffer(new byte[4], buffer, -7));

    // Nodes of the wrong kind.
    add("output as a source", IAE, "Node is not a source node.", () -> graph.connectSourceNodeToProcessorNode(output, gain));
    add("input as a processor", IAE, "Node is not a processor node.", () -> graph.connectProcessorNodeToSinkNode(input, output));
    add("gain as a sink", IAE, "Node is not a sink node.", () -> graph.connectSourceNodeToSinkNode(input, gain));
    add("gain as a source", IAE, "Node is not a source node.", () -> graph.connectSourceNodeToSinkNode(gain, output));

    // A second init of a bound object.
    add("AudioData init twice", ISE, ALREADY_BOUND,
        reinit(data, "init", new Class<?>[] {int.class, int.class}, 1, 1));
    add("AudioBuffer init twice", ISE, ALREADY_BOUND, reinit(buffer, "init",
        new Class<?>[] {int.class, int.class, boolean.class, int.class, AudioData.class}, 1, 1, false, 0, data));
    add("AudioBus init twice", ISE, ALREADY_BOUND, reinit(bus, "init", new Class<?>[] {AudioBuffer.class}, buffer));
    add("AudioBusList init twice", ISE, ALREADY_BOUND,
        reinit(list, "initWithNumberOfBuses", new Class<?>[] {int.class}, 1));
    add("AudioGraph init twice", ISE, ALREADY_BOUND, reinit(graph, "initNative", new Class<?>[] {}));
    add("compressor init twice", ISE, ALREADY_BOUND, reinit(compressor, "init", new Class<?>[] {}));
    add("boundary nodes bound twice", ISE, ALREADY_BOUND, reinit(graph, "initValuesFromNative",
        new Class<?>[] {AudioNode.class, AudioNode.class}, input, output));
    return cases.stream();
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("cases")
  void misuseRaisesItsJavaException(String name, Class<? extends Throwable> type, String message, Executable call) {
    Throwable thrown = assertThrows(type, call, name);
    assertEquals(type, thrown.getClass(), name);
    if (message != null) assertEquals(message, thrown.getMessage(), name);
  }
}
